#pragma once

// One GET over http(s) on a connection of its own, read on the thread it lives on. The socket
// reads at most `readAhead` bytes that were not taken yet: a server that sends faster than the
// reader takes is made to wait, whatever its reply claims. The body stops at `maxBytes` (a
// reply over it ends at once with "larger than N bytes"). Understands what a picture's reply
// needs: a length, chunks, or the connection's end; a redirect is handed back, not followed.
//
//     auto get = std::make_unique<HttpGet>(url, maxBytes, readAhead);
//     get->start([] { /* the body grew */ }, [](const QString &error, const QUrl &redirect) {
//         // once: error empty and redirect empty when the whole body came
//     });
//
// Neither callback runs after stop() or the object's end; both may delete it (deleteLater).
//
// A body held by many gets at once is bounded by setMayHold: before each read the get asks to
// hold what that read may bring; refused, it reads nothing more (the server waits) until
// resume().

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QTcpSocket;

namespace platform {

class HttpGet : public QObject
{
public:
    using Progress = std::function<void()>;
    using Ended = std::function<void(const QString &error, const QUrl &redirect)>;
    // May the body grow to `bytes` in all? Called on the get's thread; must not delete it.
    using MayHold = std::function<bool(qint64 bytes)>;

    HttpGet(const QUrl &url, qint64 maxBytes, qint64 readAhead, QObject *parent = nullptr);
    ~HttpGet() override;

    void start(Progress progress, Ended ended);
    // Drops the connection; nothing more is read or called.
    void stop();
    // Before start().
    void setMayHold(MayHold mayHold) { m_mayHold = std::move(mayHold); }
    // Asks again after a refusal; the reply goes on where it stopped (callbacks may run).
    void resume();
    // Refused more room and reading nothing.
    bool isWaiting() const { return m_waiting; }

    const QByteArray &body() const { return m_body; }
    QByteArray takeBody() { return std::move(m_body); }

private:
    enum class State { Status, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };
    enum class Framing { Length, Chunked, UntilClose };

    void sendRequest();
    void readSocket();
    void closed();
    void socketError();
    // Takes what `data` holds for the current state; false once the get has ended.
    bool consume(QByteArray &data);
    bool headerLine(const QByteArray &line);
    bool bodyStarts();
    bool append(const char *data, qint64 size);
    void finish(const QString &error, const QUrl &redirect = {});

    QUrl m_url;
    qint64 m_maxBytes;
    qint64 m_readAhead;
    QTcpSocket *m_socket = nullptr;
    Progress m_progress;
    Ended m_ended;
    MayHold m_mayHold;
    qint64 m_granted = 0; // what the body may grow to without asking again
    bool m_waiting = false;
    bool m_closedWhileWaiting = false;
    State m_state = State::Status;
    Framing m_framing = Framing::UntilClose;
    QByteArray m_line; // a status, header or chunk-size line not yet whole
    qint64 m_headerBytes = 0;
    int m_status = 0;
    QByteArray m_reason;
    qint64 m_contentLength = -1;
    QList<QByteArray> m_codings; // Transfer-Encoding, in order, lower case
    QByteArray m_location;
    qint64 m_remaining = 0; // of the body (Length) or of the chunk
    QByteArray m_body;
};

} // namespace platform
