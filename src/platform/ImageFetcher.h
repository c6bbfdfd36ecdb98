#pragma once

// Fetches pictures over http(s) for the image loader, on the thread it lives on (the loader's
// network thread), so that no reply's bytes pass through the main thread:
//
//     fetcher->fetch(url, limits, &cancelled, [](const QByteArray &bytes, const QString &error) {
//         ...  // on the fetcher's thread
//     });
//
// Each request is a GET on a connection of its own (HttpGet), read by this thread: the socket
// holds at most kReadAheadBytes that were not taken yet, so the server is made to wait, and a
// reply past its size or its time is cut off at once. Each host gets at most
// kConnectionsPerHost requests at a time; the newest request of a host goes out first when one
// of its connections frees: in a list being scrolled, that is the row in view. A request's time
// counts from fetch(), waiting included. A reply that trickles (fewer than kMinBytesPerSecond
// over a window of the grace period, counted from the body's first byte) gives its connection
// up early; a server slow to start answering is bounded by the deadline alone. While the
// pictures fetched and not yet decoded reach a ceiling (setBacklog), no request goes out, and
// that wait is not counted in their time. What the replies being read hold together is bounded
// by one DownloadBudget: a reply that would pass it stops reading (its server waits) until an
// older one ends; the oldest always goes on, so the replies held are at most the budget and one
// picture's cap. `done` is called exactly once, unless the fetcher is destroyed first, which
// drops every connection and calls nothing.

#include "DownloadBudget.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace platform {

class HttpGet;

class ImageFetcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int kConnectionsPerHost = 4;
    static constexpr int kSlowGraceMs = 1500;
    static constexpr qint64 kMinBytesPerSecond = 2048;
    // How far the socket reads ahead of the fetcher.
    static constexpr qint64 kReadAheadBytes = 1024 * 1024;
    // Redirects followed, never to a less safe scheme.
    static constexpr int kMaxRedirects = 5;
    // What the replies being read may hold together (DownloadBudget).
    static constexpr qint64 kDownloadBudgetBytes = 32 * 1024 * 1024;

    struct Limits
    {
        qint64 maxBytes = 0;
        QDeadlineTimer deadline;
        int timeLimitMs = 0; // for the message when the deadline passes
        // How long a reply may take to show its rate, and the window it is measured over.
        int slowGraceMs = kSlowGraceMs;
    };
    using Done = std::function<void(const QByteArray &bytes, const QString &error)>;

    explicit ImageFetcher(QObject *parent = nullptr);
    ~ImageFetcher() override;

    // `cancelled` (may be null) must outlive the request; when it turns true the request ends
    // with "cancelled" within a tick.
    void fetch(const QUrl &url, const Limits &limits, const std::atomic<bool> *cancelled,
               Done done);
    // Bytes fetched and not yet decoded, kept by the caller; none by default.
    void setBacklog(std::shared_ptr<const std::atomic<qint64>> bytes, qint64 ceiling);
    void setDownloadBudget(qint64 bytes) { m_budget.setCapacity(bytes); }
    const DownloadBudget &downloadBudget() const { return m_budget; }

private:
    struct Transfer
    {
        QUrl url;
        QString host;
        Limits limits;
        const std::atomic<bool> *cancelled = nullptr;
        Done done;
        std::unique_ptr<HttpGet> get; // null while waiting for a connection
        int redirects = 0;
        // The rate window: started at the body's first byte.
        QElapsedTimer window;
        qint64 windowStartBytes = 0;
        bool waited = false; // for room (DownloadBudget) since the window was last started
        // heldMs() when fetched, and how long the request was held back before it went out.
        qint64 heldAtFetch = 0;
        qint64 heldBeforeStart = 0;
    };
    struct Host
    {
        std::deque<quint64> waiting; // oldest first
        int active = 0;
    };

    void start(quint64 id);
    void startWaiting(const QString &host);
    void progressed(quint64 id);
    void ended(quint64 id, const QString &error, const QUrl &redirect);
    void fail(quint64 id, const QString &error);
    void succeed(quint64 id);
    // Removes the transfer, frees its connection and lets the host's next request out.
    std::unique_ptr<Transfer> remove(quint64 id);
    void tick();
    // Lets the replies that waited for room read again, oldest first.
    void resumeWaiting();
    void resumeWaitingSoon();
    bool held() const;
    qint64 heldMs() const;
    void updateHold();
    // Why the transfer ends before its reply does, or empty.
    QString endedEarly(const Transfer &transfer) const;

    std::map<quint64, std::unique_ptr<Transfer>> m_transfers;
    QHash<QString, Host> m_hosts;
    QTimer m_tick;
    quint64 m_nextId = 1;
    std::shared_ptr<const std::atomic<qint64>> m_backlog;
    qint64 m_backlogCeiling = 0;
    // The time requests were held back for the backlog, in all.
    qint64 m_heldMs = 0;
    QElapsedTimer m_heldSince;
    DownloadBudget m_budget{kDownloadBudgetBytes};
    bool m_resumeQueued = false;
};

} // namespace platform
