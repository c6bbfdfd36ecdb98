#pragma once

// How a desk reaches a shared server across the clinic network: encrypted, with the server's
// certificate checked against the clinic's certificate authority (libpq's sslmode=verify-full),
// so patient data never travels in clear and never to a server that only claims to be the
// clinic's. A server on this machine (loopback addresses, localhost, a Unix socket) is reached as
// before. A store address that names its own sslmode keeps it.

#include <QByteArray>
#include <QString>

struct _PQconninfoOption;
struct pg_conn;

namespace cloud {

struct PostgresTarget;

// Whether `host` (a host name, an IP address or a socket folder, as libpq takes them) is this
// machine: 127.0.0.0/8, ::1, localhost, or a socket folder.
bool isLocalPostgresHost(const QString &host);

// The encryption keywords for a store address, decided from its parsed options (the address
// alone, not the environment). `rootCertSetting` is the configuration's CA file (empty: libpq's
// own default, ~/.postgresql/root.crt).
struct PostgresTlsPolicy
{
    // Keywords to give libpq ahead of the address (empty: none).
    QByteArray sslMode;
    QByteArray sslRootCert;
    // Whether libpq will refuse a server without TLS.
    bool requiresTls = false;
    // Whether the address names its own sslmode, which then stands.
    bool ownMode = false;
    // The server name the certificate must carry, and the CA file it is checked with (messages).
    QString serverName;
    QString rootCertFile;
    // The user named by the address (kept out of messages).
    QString user;
};
PostgresTlsPolicy postgresTlsPolicy(const _PQconninfoOption *options,
                                    const QString &rootCertSetting);

// The message for a failed connection attempt, naming the server as host:port/database and
// never the user; for a refused or unverified encrypted connection it says what to do.
// *trustFailure (when given) tells whether the failure is about encryption or the certificate
// (a setup to mend) rather than a server that is away.
QString describeConnectFailure(pg_conn *conn, const PostgresTarget &target,
                               bool *trustFailure = nullptr);

// Decides on the connection actually made, as a service file or the environment may name
// another server than the address seems to: a TCP connection to anything but this machine (by
// the name libpq used and by the peer's address) is kept only when encrypted with the server's
// certificate checked against its name (verify-full). False with the message otherwise. An
// address that names its own sslmode keeps it.
bool acceptPostgresConnection(pg_conn *conn, const PostgresTarget &target, QString *error);

// Connects once and returns false with the message when the server refuses encryption, its
// certificate does not verify or the connection made is refused by acceptPostgresConnection().
// A server that cannot be reached is not an error here (the desk starts and catches up later).
bool checkPostgresTrust(const PostgresTarget &target, QString *error);

} // namespace cloud
