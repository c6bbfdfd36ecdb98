#include "PostgresTls.h"
#include "PostgresConnection.h"

#include <QDir>
#include <QStringList>

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>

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
    }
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
        if (!here && policy.serverName.isEmpty())
            policy.serverName = name.isEmpty() ? address : name;
        local = local && here;
    }

    policy.ownMode = !sslMode.isEmpty();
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

QString failureMessage(Failure failure, const QString &message, const PostgresTarget &target)
{
    const QString &server = target.display;
    const QString &ca = target.tls.rootCertFile;
    const QString name = target.tls.serverName.isEmpty()
                             ? target.display.section(QLatin1Char(':'), 0, 0)
                             : target.tls.serverName;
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
            .arg(server, name);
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

// The peer of a connection is this machine: a Unix socket, or loopback reached by a local name.
bool madeToThisMachine(pg_conn *conn)
{
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    const int socket = PQsocket(conn);
    if (socket < 0 || ::getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &size) != 0)
        return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_UNIX)
        return true;
    if (peer.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(&peer)->sin_addr, text,
                    sizeof text);
    else if (peer.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_addr, text,
                    sizeof text);
    const char *host = PQhost(conn);
    return isLoopbackAddress(QString::fromLatin1(text)) && host &&
           isLocalPostgresHost(QString::fromUtf8(host));
}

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

} // namespace

bool acceptPostgresConnection(pg_conn *conn, const PostgresTarget &target, QString *error)
{
    if (target.tls.ownMode || madeToThisMachine(conn))
        return true;
    const bool encrypted = PQsslInUse(conn) == 1;
    if (encrypted && connectionSetting(conn, "sslmode") == "verify-full")
        return true;
    if (error)
        *error = failureMessage(encrypted ? Failure::Untrusted : Failure::NoTls, QString(), target);
    return false;
}

QString describeConnectFailure(pg_conn *conn, const PostgresTarget &target, bool *trustFailure)
{
    const QString message = QString::fromUtf8(PQerrorMessage(conn));
    const Failure failure = target.tls.requiresTls ? classify(message) : Failure::Other;
    if (trustFailure)
        *trustFailure = failure != Failure::Other;
    if (failure != Failure::Other)
        return failureMessage(failure, message, target);
    const QString &server = target.display;
    QString reason = connectReason(message);
    // libpq quotes the user name in some refusals; the address's user stays out of messages.
    if (!target.tls.user.isEmpty())
        reason.replace(QLatin1Char('"') + target.tls.user + QLatin1Char('"'),
                       QStringLiteral("named in the store address"));
    return QStringLiteral("The shared store at %1 cannot be reached: %2.").arg(server, reason);
}

bool checkPostgresTrust(const PostgresTarget &target, QString *error)
{
    if (target.tls.ownMode && !target.tls.requiresTls)
        return true;
    std::vector<const char *> keys, values;
    for (std::size_t i = 0; i < target.keywords.size(); ++i) {
        keys.push_back(target.keywords[i].constData());
        values.push_back(target.values[i].constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    pg_conn *conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!conn)
        return true;
    bool trustFailure = false;
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString message = describeConnectFailure(conn, target, &trustFailure);
        if (trustFailure && error)
            *error = message;
    } else {
        trustFailure = !acceptPostgresConnection(conn, target, error);
    }
    PQfinish(conn);
    return !trustFailure;
}

} // namespace cloud
