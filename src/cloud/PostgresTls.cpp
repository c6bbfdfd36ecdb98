#include "PostgresTls.h"
#include "PostgresConnection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QStringList>

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cloud {

namespace {

bool isLoopbackAddress(const QString &text)
{
    const QByteArray address = text.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, address.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

QStringList hostList(const QString &value)
{
    return value.split(QLatin1Char(','));
}

bool isSocketFolder(const QString &host)
{
    return host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@'));
}

enum class Failure { Other, NoTls, Untrusted, WrongName, NoCaFile, BadCaFile, TlsOther };

// libpq's connection messages are classified by their wording (libpq has no codes for them).
Failure classify(const QString &message)
{
    if (message.contains(QLatin1String("does not support SSL")))
        return Failure::NoTls;
    if (message.contains(QLatin1String("does not match host name")) ||
        message.contains(QLatin1String("host name from server certificate")))
        return Failure::WrongName;
    if (message.contains(QLatin1String("root certificate file")) &&
        message.contains(QLatin1String("does not exist")))
        return Failure::NoCaFile;
    if (message.contains(QLatin1String("root certificate")))
        return Failure::BadCaFile;
    if (message.contains(QLatin1String("certificate verify failed")))
        return Failure::Untrusted;
    if (message.contains(QLatin1String("SSL")))
        return Failure::TlsOther;
    return Failure::Other;
}

// The reason in a libpq connection message: "connection to server at ... failed: <reason>".
// The server's refusal while it cannot take sessions (SQLSTATE 57P03: starting up, shutting down,
// in recovery, not yet accepting connections). libpq keeps a failed connection's SQLSTATE to
// itself, so its message is read; a server speaking another language is then waited for as one
// that turns the desk away.
bool cannotConnectNow(const QString &message)
{
    return message.contains(QLatin1String("FATAL:  the database system is "));
}

QString connectReason(const QString &message)
{
    QString text = message.trimmed().section(QLatin1Char('\n'), 0, 0);
    const int at = text.lastIndexOf(QLatin1String("failed: "));
    if (at >= 0)
        text = text.mid(at + 8);
    if (text.startsWith(QLatin1String("FATAL:")))
        text = text.mid(6).trimmed();
    return text.isEmpty() ? QStringLiteral("no answer") : text;
}

} // namespace

bool isLocalPostgresHost(const QString &host)
{
    QString h = host.trimmed();
    if (h.isEmpty() || isSocketFolder(h))
        return true;
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    if (h.endsWith(QLatin1Char('.')))
        h.chop(1);
    return h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || isLoopbackAddress(h);
}

PostgresTlsPolicy postgresTlsPolicy(const _PQconninfoOption *options,
                                    const QString &rootCertSetting)
{
    QString host, hostaddr, sslMode, rootCert;
    bool service = false;
    PostgresTlsPolicy policy;
    for (const PQconninfoOption *o = options; o && o->keyword; ++o) {
        if (!o->val)
            continue;
        const QByteArray key(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        if (key == "host")
            host = value;
        else if (key == "hostaddr")
            hostaddr = value;
        else if (key == "sslmode")
            sslMode = value.trimmed();
        else if (key == "sslrootcert")
            rootCert = value;
        else if (key == "user")
            policy.user = value;
        else if (key == "service")
            service = !value.isEmpty();
    }
    service = service || !qEnvironmentVariableIsEmpty("PGSERVICE");
    if (host.isEmpty() && hostaddr.isEmpty()) {
        host = qEnvironmentVariable("PGHOST");
        hostaddr = qEnvironmentVariable("PGHOSTADDR");
    }
    if (policy.user.isEmpty())
        policy.user = qEnvironmentVariable("PGUSER");

    // libpq connects to hostaddr when given and checks the certificate against host: a server is
    // this machine only when both say so.
    const QStringList hosts = hostList(host), addresses = hostList(hostaddr);
    bool local = true;
    for (qsizetype i = 0; i < std::max(hosts.size(), addresses.size()); ++i) {
        const QString name = hosts.value(i).trimmed(), address = addresses.value(i).trimmed();
        const bool here = (name.isEmpty() || isLocalPostgresHost(name)) &&
                          (address.isEmpty() || isLoopbackAddress(address));
        if (!here && policy.serverName.isEmpty()) {
            policy.serverName = name.isEmpty() ? address : name;
            policy.offMachine = i;
        }
        local = local && here;
    }

    policy.ownMode = !sslMode.isEmpty();
    policy.optOut = sslMode == QLatin1String("disable");
    if (!local && policy.ownMode && !policy.optOut && sslMode != QLatin1String("verify-full"))
        policy.weakMode = sslMode.toUtf8();
    // PGSSLMODE counts where nothing else names a mode (a service entry may): a weaker one for a
    // server off this machine is refused as the same mode in the address is, rather than quietly
    // overridden and then reported as a missing CA file or a server without TLS.
    const QString envMode = qEnvironmentVariable("PGSSLMODE").trimmed();
    if (!local && !policy.ownMode && !service && !envMode.isEmpty() &&
        envMode != QLatin1String("verify-full"))
        policy.weakMode = envMode.toUtf8() + " (from PGSSLMODE)";
    if (sslMode.isEmpty() && !local)
        policy.sslMode = "verify-full";
    const QString mode = sslMode.isEmpty() ? QString::fromLatin1(policy.sslMode) : sslMode;
    policy.requiresTls = mode == QLatin1String("require") || mode == QLatin1String("verify-ca") ||
                         mode == QLatin1String("verify-full");
    // A CA file makes libpq check certificates even in the weaker modes, which would break a
    // local server with a certificate of its own: it applies where TLS is required only.
    if (policy.requiresTls && rootCert.isEmpty() && !rootCertSetting.isEmpty()) {
        policy.sslRootCert = rootCertSetting.toUtf8();
        rootCert = rootCertSetting;
    }
    if (rootCert.isEmpty())
        rootCert = qEnvironmentVariable("PGSSLROOTCERT");
    if (rootCert.isEmpty())
        rootCert = QDir::homePath() + QStringLiteral("/.postgresql/root.crt");
    policy.rootCertFile = rootCert;
    return policy;
}

namespace {

// The server a connection attempt went to, for messages.
struct Reached
{
    QString server; // host:port/database
    QString name;   // the name its certificate must carry
    QString caFile; // the CA file libpq checks it with
};

QByteArray connectionSetting(pg_conn *conn, const char *keyword)
{
    QByteArray value;
    PQconninfoOption *options = PQconninfo(conn);
    for (PQconninfoOption *o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0 && o->val)
            value = o->val;
    PQconninfoFree(options);
    return value;
}

// What libpq tried last: the address may not show it (a service entry, PGHOST, PGHOSTADDR, a host
// list).
Reached reached(pg_conn *conn, const PostgresTarget &target)
{
    Reached r{target.display,
              target.tls.serverName.isEmpty() ? target.display.section(QLatin1Char(':'), 0, 0)
                                              : target.tls.serverName,
              target.tls.rootCertFile};
    const char *hostText = conn ? PQhost(conn) : nullptr;
    if (!hostText || !*hostText)
        return r;
    const QString host = QString::fromUtf8(hostText);
    const QString address = QString::fromUtf8(PQhostaddr(conn) ? PQhostaddr(conn) : "");
    // A local name sent elsewhere by hostaddr is named by where it went.
    QString shown = host;
    if (isLocalPostgresHost(host) && !address.isEmpty() && !isLoopbackAddress(address))
        shown = address;
    if (shown.contains(QLatin1Char(':')) && !isSocketFolder(shown))
        shown = QLatin1Char('[') + shown + QLatin1Char(']');
    r.server = QStringLiteral("%1:%2/%3")
                   .arg(shown, QString::fromUtf8(PQport(conn)), QString::fromUtf8(PQdb(conn)));
    r.name = host;
    const QByteArray ca = connectionSetting(conn, "sslrootcert");
    r.caFile = ca.isEmpty() ? QDir::homePath() + QStringLiteral("/.postgresql/root.crt")
                            : QString::fromUtf8(ca);
    return r;
}

QString failureMessage(Failure failure, const QString &message, const Reached &at)
{
    const QString &server = at.server;
    const QString &ca = at.caFile;
    switch (failure) {
    case Failure::NoTls:
        return QStringLiteral("The shared store at %1 does not offer an encrypted connection, so "
                              "this desk did not connect to it. Turn on TLS on the server (ssl = "
                              "on in postgresql.conf, hostssl lines in pg_hba.conf; see "
                              "docs/shared-store.md).")
            .arg(server);
    case Failure::Untrusted:
        return QStringLiteral("The shared store at %1 could not prove that it is the clinic's "
                              "server: its certificate is not signed by the certificate "
                              "authority in %2, or it has expired. Put the clinic's CA file on "
                              "this desk and name it with sslrootcert= in the [store] section of "
                              "desk.conf, or give the server a certificate from that CA.")
            .arg(server, ca);
    case Failure::WrongName:
        return QStringLiteral("The certificate of the shared store at %1 is not made out for the "
                              "name %2. Use the server's name as its certificate gives it in the "
                              "store address, or give the server a certificate for %2.")
            .arg(server, at.name);
    case Failure::NoCaFile:
        return QStringLiteral("This desk cannot check the shared store at %1: the certificate "
                              "authority file %2 does not exist. Copy the clinic's CA file there, "
                              "or name it with sslrootcert= in the [store] section of desk.conf.")
            .arg(server, ca);
    case Failure::BadCaFile:
        return QStringLiteral("This desk cannot check the shared store at %1: the certificate "
                              "authority file %2 cannot be read or holds no certificate. Copy the "
                              "clinic's CA file there again.")
            .arg(server, ca);
    case Failure::TlsOther:
        return QStringLiteral("The encrypted connection to the shared store at %1 failed: %2. "
                              "Check the server's certificate and this desk's CA file %3.")
            .arg(server, connectReason(message), ca);
    case Failure::Other:
        break;
    }
    return {};
}

} // namespace

QString weakPostgresModeMessage(const QString &server, const QByteArray &mode)
{
    return QStringLiteral("The shared store at %1 is not on this computer, and the connection to "
                          "it is set to sslmode=%2, which does not check that it is the clinic's "
                          "server, so this desk did not connect to it. Set sslmode=verify-full "
                          "and the clinic's CA file where the server is named (or leave sslmode "
                          "out of the store address); only on a closed network may the store "
                          "address say sslmode=disable (see docs/shared-store.md).")
        .arg(server, QString::fromLatin1(mode));
}

namespace {

// The peer of a connection is this machine: a Unix socket, or loopback reached by a local name.
bool madeToThisMachine(pg_conn *conn)
{
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    const int socket = PQsocket(conn);
    const char *host = PQhost(conn);
    if (socket < 0)
        return false;
    if (::getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &size) != 0) {
        // A peer that already reset the connection has no name left on the socket: the address
        // libpq connected to then tells. Nothing more is sent on a reset connection anyway.
        const char *address = PQhostaddr(conn);
        return errno == ENOTCONN && address && isLoopbackAddress(QString::fromLatin1(address)) &&
               host && isLocalPostgresHost(QString::fromUtf8(host));
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_UNIX)
        return true;
    if (peer.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(&peer)->sin_addr, text,
                    sizeof text);
    else if (peer.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_addr, text,
                    sizeof text);
    return isLoopbackAddress(QString::fromLatin1(text)) && host &&
           isLocalPostgresHost(QString::fromUtf8(host));
}

// Called whenever the socket is connected and libpq is about to speak on it (CONNECTION_MADE:
// before an encryption request or the startup message; later states: before answering the
// server, which is when a password would go). False with the message when it must not.
bool mayGoOn(pg_conn *conn, const PostgresTarget &target, QString *error)
{
    if (target.tls.optOut || madeToThisMachine(conn))
        return true;
    const QByteArray mode = connectionSetting(conn, "sslmode");
    if (mode != "verify-full" || PQgssEncInUse(conn) == 1) {
        *error = weakPostgresModeMessage(reached(conn, target).server,
                                         PQgssEncInUse(conn) == 1
                                             ? QByteArray("verify-full with GSSAPI "
                                                          "encryption instead of TLS")
                                             : mode);
        return false;
    }
    // verify-full: libpq asks for TLS before the startup message and refuses a server that does
    // not verify; once past that step the link must be encrypted.
    const ConnStatusType status = PQstatus(conn);
    const bool encrypting = status == CONNECTION_MADE || status == CONNECTION_SSL_STARTUP ||
                            status == CONNECTION_GSS_STARTUP;
    if (!encrypting && PQsslInUse(conn) != 1) {
        *error = failureMessage(Failure::NoTls, QString(), reached(conn, target));
        return false;
    }
    return true;
}

// libpq's connect_timeout for one server, in ms: at least 2 s as libpq has it, 3 s when unset.
int connectTimeoutMs(pg_conn *conn)
{
    bool ok = false;
    const int seconds = connectionSetting(conn, "connect_timeout").trimmed().toInt(&ok);
    if (!ok || seconds <= 0)
        return 3000;
    return std::clamp(seconds, 2, 600) * 1000;
}

} // namespace

QString describeConnectFailure(pg_conn *conn, const PostgresTarget &target, bool *trustFailure)
{
    const QString message = QString::fromUtf8(PQerrorMessage(conn));
    // With a host list libpq reports each server in turn: the last is the one named.
    const qsizetype last = message.lastIndexOf(QLatin1String("connection to server"));
    const QString own = last > 0 ? message.mid(last) : message;
    const QByteArray mode = connectionSetting(conn, "sslmode");
    const bool requiresTls = mode == "require" || mode == "verify-ca" || mode == "verify-full";
    const Failure failure = requiresTls ? classify(own) : Failure::Other;
    if (trustFailure)
        *trustFailure = failure != Failure::Other;
    const Reached at = reached(conn, target);
    if (failure != Failure::Other)
        return failureMessage(failure, own, at);
    QString reason = connectReason(own);
    // libpq quotes the user name in some refusals; the address's user stays out of messages.
    const QString user = QString::fromUtf8(PQuser(conn) ? PQuser(conn) : "");
    for (const QString &name : {target.tls.user, user})
        if (!name.isEmpty())
            reason.replace(QLatin1Char('"') + name + QLatin1Char('"'),
                           QStringLiteral("named in the store address"));
    return QStringLiteral("The shared store at %1 cannot be reached: %2.").arg(at.server, reason);
}

PostgresLink connectPostgres(const PostgresTarget &target, int stopFd)
{
    std::vector<const char *> keys, values;
    for (std::size_t i = 0; i < target.keywords.size(); ++i) {
        keys.push_back(target.keywords[i].constData());
        values.push_back(target.values[i].constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PostgresLink link;
    link.server = target.display;
    PgConnPtr conn(PQconnectStartParams(keys.data(), values.data(), 1), PQfinish);
    if (!conn) {
        link.error = QStringLiteral("The shared store at %1 cannot be reached: out of memory.")
                         .arg(target.display);
        return link;
    }
    // A server's goodbye on shutdown is expected; outages are reported by the store.
    PQsetNoticeProcessor(
        conn.get(), [](void *, const char *) {}, nullptr);

    const int perServerMs = connectTimeoutMs(conn.get());
    // Bounded as a whole too: libpq moves on through a host list within PQconnectPoll.
    QDeadlineTimer overall(qint64(perServerMs) * 4);
    QDeadlineTimer deadline(perServerMs);
    QByteArray tried; // the server being tried, to give each its own time
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    for (;;) {
        const ConnStatusType status = PQstatus(conn.get());
        if (state == PGRES_POLLING_FAILED || status == CONNECTION_BAD) {
            link.restarting = cannotConnectNow(QString::fromUtf8(PQerrorMessage(conn.get())));
            link.error = describeConnectFailure(conn.get(), target, &link.refused);
            link.server = reached(conn.get(), target).server;
            return link;
        }
        const QByteArray server = QByteArray(PQhost(conn.get())) + '|' + PQhostaddr(conn.get()) +
                                  '|' + PQport(conn.get());
        if (server != tried) {
            tried = server;
            deadline.setRemainingTime(perServerMs);
        }
        // Every state from CONNECTION_MADE on has a connected socket; the states before it have
        // sent nothing. A failed attempt keeps its socket (libpq closes it at PQfinish), refused
        // or not: only a state seen here tells that a server took the connection.
        const bool connected = status != CONNECTION_STARTED && status != CONNECTION_NEEDED;
        link.answered = link.answered || connected;
        if (connected && !mayGoOn(conn.get(), target, &link.error)) {
            link.refused = true;
            link.server = reached(conn.get(), target).server;
            return link;
        }
        if (state == PGRES_POLLING_OK)
            break;
        const qint64 left = std::min(deadline.remainingTime(), overall.remainingTime());
        if (left <= 0) {
            link.server = reached(conn.get(), target).server;
            link.error =
                QStringLiteral("The shared store at %1 cannot be reached: timeout expired.")
                    .arg(link.server);
            return link;
        }
        pollfd fds[2] = {
            {PQsocket(conn.get()), short(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0},
            {stopFd, POLLIN, 0}};
        const int rc = ::poll(fds, stopFd >= 0 ? 2 : 1, int(left));
        if (rc < 0 && errno != EINTR) {
            link.error = QStringLiteral("The shared store at %1 cannot be reached: %2.")
                             .arg(link.server, QString::fromLocal8Bit(::strerror(errno)));
            return link;
        }
        if (stopFd >= 0 && fds[1].revents) {
            link.stopped = true;
            return link;
        }
        if (rc > 0)
            state = PQconnectPoll(conn.get());
    }
    link.server = reached(conn.get(), target).server;
    link.conn = std::move(conn);
    return link;
}

bool checkPostgresTrust(const PostgresTarget &target, QString *error)
{
    if (target.tls.optOut)
        return true;
    const PostgresLink link = connectPostgres(target);
    if (link.refused && error)
        *error = link.error;
    return !link.refused;
}

} // namespace cloud
