#include "HttpGet.h"

#include <QTcpSocket>
#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

namespace platform {

namespace {

// The status line and header fields together, or the trailer fields together: more is not a
// reply. Any one line, a chunk's size included, holds at most kMaxLineBytes.
constexpr qint64 kMaxHeaderBytes = 64 * 1024;
constexpr qint64 kMaxLineBytes = 8 * 1024;
// What one read of the socket takes at most.
constexpr qint64 kReadBytes = 64 * 1024;

QString tooLarge(qint64 limit)
{
    return QStringLiteral("larger than %1 bytes").arg(limit);
}

bool isSecure(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// A number as HTTP writes it: digits of the base alone, no sign, prefix or space, and few enough
// that it cannot overflow. -1 when it is not one.
qint64 strictNumber(const QByteArray &text, int base)
{
    if (text.isEmpty() || text.size() > 15)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return -1;
        value = value * base + digit;
    }
    return value;
}

} // namespace

HttpGet::HttpGet(const QUrl &url, qint64 maxBytes, qint64 readAhead, QObject *parent)
    : QObject(parent), m_url(url), m_maxBytes(qMax<qint64>(0, maxBytes)),
      m_readAhead(qMax<qint64>(kReadBytes, readAhead))
{
}

HttpGet::~HttpGet()
{
    stop();
}

void HttpGet::start(Progress progress, Ended ended)
{
    m_progress = std::move(progress);
    m_ended = std::move(ended);
    const bool secure = isSecure(m_url);
    if (!secure && m_url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
        finish(QStringLiteral("not an http(s) address"));
        return;
    }
    const QString host = m_url.host();
    if (host.isEmpty()) {
        finish(QStringLiteral("no host in the address"));
        return;
    }
    const quint16 port = quint16(m_url.port(secure ? 443 : 80));
    if (secure) {
#if QT_CONFIG(ssl)
        if (!QSslSocket::supportsSsl()) {
            finish(QStringLiteral("https is not available on this desk"));
            return;
        }
        auto *socket = new QSslSocket(this);
        m_socket = socket;
        connect(socket, &QSslSocket::encrypted, this, &HttpGet::sendRequest);
#else
        finish(QStringLiteral("https is not available on this desk"));
        return;
#endif
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &HttpGet::sendRequest);
    }
    // Qt stops reading from the network while this much waits: the server waits with it.
    m_socket->setReadBufferSize(m_readAhead);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpGet::readSocket);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpGet::closed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HttpGet::socketError);
#if QT_CONFIG(ssl)
    if (secure) {
        static_cast<QSslSocket *>(m_socket)->connectToHostEncrypted(host, port);
        return;
    }
#endif
    m_socket->connectToHost(host, port);
}

void HttpGet::stop()
{
    m_progress = nullptr;
    m_ended = nullptr;
    m_state = State::Done;
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

void HttpGet::sendRequest()
{
    QUrl authority = m_url;
    authority.setUserInfo({});
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    // One request a connection, no compression: the body read is the picture itself.
    m_socket->write("GET " + target +
                    " HTTP/1.1\r\nHost: " + authority.authority(QUrl::FullyEncoded).toLatin1() +
                    "\r\nAccept: image/*\r\nAccept-Encoding: identity\r\nConnection: close\r\n"
                    "User-Agent: VelmoraDesk\r\n\r\n");
}

void HttpGet::readSocket()
{
    while (m_socket && m_state != State::Done && m_socket->bytesAvailable() > 0) {
        // Room for all one read may bring to the body, before it is taken: what is not read
        // stays with the socket, whose buffer is bounded, and then with the server.
        const qint64 wanted = qMin<qint64>(m_body.size() + kReadBytes, m_maxBytes);
        if (wanted > m_granted) {
            if (m_mayHold && !m_mayHold(wanted)) {
                m_waiting = true;
                return;
            }
            m_granted = wanted;
        }
        m_waiting = false;
        QByteArray data = m_socket->read(kReadBytes);
        if (data.isEmpty())
            break;
        const qsizetype before = m_body.size();
        if (!consume(data))
            return;
        if (m_body.size() != before && m_progress)
            m_progress();
    }
}

bool HttpGet::consume(QByteArray &data)
{
    qsizetype at = 0;
    auto takeLine = [&](QByteArray *line) -> int { // 1: a line, 0: need more, -1: ended
        const qsizetype end = data.indexOf('\n', at);
        const qsizetype take = (end < 0 ? data.size() : end + 1) - at;
        m_line.append(data.constData() + at, take);
        at += take;
        m_headerBytes += take;
        if (m_line.size() > kMaxLineBytes) {
            finish(QStringLiteral("not an http reply (a line too long)"));
            return -1;
        }
        if (m_state != State::ChunkSize && m_state != State::ChunkEnd &&
            m_headerBytes > kMaxHeaderBytes) {
            finish(QStringLiteral("not an http reply (its header fields larger than %1 bytes "
                                  "in all)")
                       .arg(kMaxHeaderBytes));
            return -1;
        }
        if (end < 0)
            return 0;
        // The line without its end, "\r\n" or a bare "\n"; header fields go without the blanks
        // around them too, while a chunk's lines are read as they stand.
        m_line.chop(m_line.endsWith("\r\n") ? 2 : 1);
        const bool exact = m_state == State::ChunkSize || m_state == State::ChunkEnd;
        *line = exact ? m_line : m_line.trimmed();
        m_line.clear();
        return 1;
    };
    while (at < data.size()) {
        QByteArray line;
        switch (m_state) {
        case State::Status:
        case State::Headers:
        case State::ChunkSize:
        case State::ChunkEnd:
        case State::Trailers: {
            const int got = takeLine(&line);
            if (got < 0)
                return false;
            if (got == 0)
                return true;
            if (!headerLine(line))
                return false;
            break;
        }
        case State::Body:
        case State::ChunkData: {
            qint64 n = data.size() - at;
            if (m_framing != Framing::UntilClose)
                n = qMin(n, m_remaining);
            if (!append(data.constData() + at, n))
                return false;
            at += n;
            m_remaining -= n;
            if (m_framing == Framing::Length && m_remaining == 0) {
                finish({});
                return false;
            }
            if (m_framing == Framing::Chunked && m_remaining == 0)
                m_state = State::ChunkEnd;
            break;
        }
        case State::Done:
            return false;
        }
    }
    return m_state != State::Done;
}

bool HttpGet::headerLine(const QByteArray &line)
{
    switch (m_state) {
    case State::Status: {
        if (line.isEmpty())
            return true; // stray line ends before the status
        const QList<QByteArray> parts = line.split(' ');
        const QByteArray code = parts.value(1);
        m_status = code.size() == 3 ? int(strictNumber(code, 10)) : -1;
        if (!line.startsWith("HTTP/1.") || m_status < 0) {
            finish(QStringLiteral("not an http reply"));
            return false;
        }
        m_reason = line.mid(line.indexOf(' ', 9) + 1);
        m_contentLength = -1;
        m_codings.clear();
        m_location.clear();
        m_state = State::Headers;
        return true;
    }
    case State::Headers: {
        if (line.isEmpty())
            return bodyStarts();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return true;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            // The same length twice says nothing new; two lengths leave the body's end unknown.
            const qint64 length = strictNumber(value, 10);
            if (length < 0 || (m_contentLength >= 0 && length != m_contentLength)) {
                finish(QStringLiteral("not an http reply (its length)"));
                return false;
            }
            m_contentLength = length;
        } else if (name == "transfer-encoding") {
            // Every line of it adds to one list, in order.
            for (const QByteArray &coding : value.split(','))
                m_codings.append(coding.trimmed().toLower());
        } else if (name == "location") {
            m_location = value;
        }
        return true;
    }
    case State::ChunkSize: {
        // Hex digits from the line's start, then its end or an extension, which blanks may
        // precede: nothing before the number, nothing inside it.
        const qsizetype extension = line.indexOf(';');
        QByteArray digits = extension < 0 ? line : line.left(extension);
        while (extension >= 0 && (digits.endsWith(' ') || digits.endsWith('\t')))
            digits.chop(1);
        const qint64 size = strictNumber(digits, 16);
        if (size < 0) {
            finish(QStringLiteral("not an http reply (a chunk's size)"));
            return false;
        }
        if (size == 0) {
            m_state = State::Trailers;
            m_headerBytes = 0;
            return true;
        }
        if (size > m_maxBytes - m_body.size()) {
            finish(tooLarge(m_maxBytes));
            return false;
        }
        m_remaining = size;
        m_state = State::ChunkData;
        return true;
    }
    case State::ChunkEnd:
        if (!line.isEmpty()) {
            finish(QStringLiteral("not an http reply (a chunk's end)"));
            return false;
        }
        m_state = State::ChunkSize;
        return true;
    case State::Trailers:
        if (line.isEmpty()) {
            finish({});
            return false;
        }
        return true;
    case State::Body:
    case State::ChunkData:
    case State::Done:
        break;
    }
    return false;
}

bool HttpGet::bodyStarts()
{
    if (m_status >= 100 && m_status < 200) { // an interim answer: the real one follows
        m_state = State::Status;
        m_headerBytes = 0;
        return true;
    }
    if (m_status >= 300 && m_status < 400 && !m_location.isEmpty()) {
        const QUrl target = m_url.resolved(QUrl::fromEncoded(m_location));
        finish({}, target.isValid() ? target : QUrl(QStringLiteral("invalid:")));
        return false;
    }
    if (m_status < 200 || m_status >= 300 || m_status == 204 || m_status == 205) {
        finish(QStringLiteral("the server replied %1 %2")
                   .arg(m_status)
                   .arg(QString::fromLatin1(m_reason).left(80)));
        return false;
    }
    if (!m_codings.isEmpty()) {
        // Asked for the picture as it is: chunks are the one coding read, and only alone.
        if (m_codings != QList<QByteArray>{"chunked"}) {
            finish(QStringLiteral("not an http reply (a transfer coding it cannot read: %1)")
                       .arg(QString::fromLatin1(m_codings.join(", ")).left(80)));
            return false;
        }
        m_framing = Framing::Chunked;
        m_state = State::ChunkSize;
        return true;
    }
    if (m_contentLength >= 0) {
        if (m_contentLength > m_maxBytes) {
            finish(tooLarge(m_maxBytes));
            return false;
        }
        m_framing = Framing::Length;
        m_remaining = m_contentLength;
        m_body.reserve(qsizetype(m_contentLength));
        if (m_contentLength == 0) {
            finish({});
            return false;
        }
        m_state = State::Body;
        return true;
    }
    m_framing = Framing::UntilClose;
    m_state = State::Body;
    return true;
}

bool HttpGet::append(const char *data, qint64 size)
{
    // One byte past the cap tells a reply over it.
    if (size > m_maxBytes - m_body.size()) {
        finish(tooLarge(m_maxBytes));
        return false;
    }
    m_body.append(data, qsizetype(size));
    return true;
}

void HttpGet::resume()
{
    if (!m_waiting || m_state == State::Done)
        return;
    m_waiting = false;
    readSocket();
    if (m_state != State::Done && !m_waiting && m_closedWhileWaiting)
        closed();
}

void HttpGet::closed()
{
    if (m_state == State::Done)
        return;
    // What the socket still holds comes before its end.
    readSocket();
    if (m_state == State::Done)
        return;
    if (m_waiting) {
        // Its end is judged once what it holds is read.
        m_closedWhileWaiting = true;
        return;
    }
    if (m_state == State::Body && m_framing == Framing::UntilClose)
        finish({});
    else
        finish(QStringLiteral("the connection closed before the reply's end"));
}

void HttpGet::socketError()
{
    if (!m_socket || m_state == State::Done)
        return;
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        closed();
        return;
    }
    finish(m_socket->errorString());
}

void HttpGet::finish(const QString &error, const QUrl &redirect)
{
    if (m_state == State::Done && !m_ended)
        return;
    m_state = State::Done;
    Ended ended = std::move(m_ended);
    m_ended = nullptr;
    m_progress = nullptr;
    if (m_socket) {
        // Nothing more is read from this connection.
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (ended)
        ended(error, redirect);
}

} // namespace platform
