#pragma once

// Fetches pictures over http(s) for the image loader, on the thread it lives on (the loader's
// network thread), so that no reply's bytes pass through the main thread:
//
//     fetcher->fetch(url, limits, &cancelled, [](const QByteArray &bytes, const QString &error) {
//         ...  // on the fetcher's thread
//     });
//
// Each host gets at most kConnectionsPerHost requests at a time, below what Qt's network
// access opens, so that no request waits where its time cannot be watched. The newest request
// of a host goes out first when one of its connections frees: in a list being scrolled, that is
// the row in view. A request's time counts from fetch(), waiting included; a reply past its
// time or its size is aborted at once and Qt reads no more than a small buffer ahead of it. A
// reply that trickles (after a grace period, fewer than kMinBytesPerSecond) gives its connection
// up early. While the pictures fetched and not yet decoded reach a ceiling (setBacklog), no
// request goes out, and that wait is not counted in their time. `done` is called exactly once,
// unless the fetcher is destroyed first, which aborts every reply and calls nothing.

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

class QNetworkAccessManager;
class QNetworkReply;

namespace platform {

class ImageFetcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int kConnectionsPerHost = 4;
    static constexpr int kSlowGraceMs = 1500;
    static constexpr qint64 kMinBytesPerSecond = 2048;
    // How far Qt reads ahead of the fetcher.
    static constexpr qint64 kReadAheadBytes = 1024 * 1024;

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

private:
    struct Transfer
    {
        QUrl url;
        QString host;
        Limits limits;
        const std::atomic<bool> *cancelled = nullptr;
        Done done;
        QNetworkReply *reply = nullptr; // null while waiting for a connection
        QByteArray body;
        // The rate window: started when the request is on the wire.
        QElapsedTimer window;
        qint64 windowStartBytes = 0;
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
    void take(quint64 id);
    void replyFinished(quint64 id);
    void fail(quint64 id, const QString &error);
    void succeed(quint64 id);
    // Removes the transfer, frees its connection and lets the host's next request out.
    std::unique_ptr<Transfer> remove(quint64 id);
    void tick();
    bool held() const;
    qint64 heldMs() const;
    void updateHold();
    // Why the transfer ends before its reply does, or empty.
    QString endedEarly(const Transfer &transfer) const;

    QNetworkAccessManager *m_network = nullptr;
    std::map<quint64, std::unique_ptr<Transfer>> m_transfers;
    QHash<QString, Host> m_hosts;
    QTimer m_tick;
    quint64 m_nextId = 1;
    std::shared_ptr<const std::atomic<qint64>> m_backlog;
    qint64 m_backlogCeiling = 0;
    // The time requests were held back for the backlog, in all.
    qint64 m_heldMs = 0;
    QElapsedTimer m_heldSince;
};

} // namespace platform
