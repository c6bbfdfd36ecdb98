#pragma once

// How a desk reaches a shared server across the clinic network: encrypted, with the server's
// certificate checked against the clinic's certificate authority (libpq's sslmode=verify-full),
// so patient data never travels in clear and never to a server that only claims to be the
// clinic's. A server on this machine (loopback addresses, localhost, a Unix socket) is reached as
// before. Off this machine, sslmode=disable written in the store address is the one way to turn
// this off (a closed network); every other weaker mode is refused there.

#include <QByteArray>
#include <QString>

#include <memory>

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
    // Whether the address names its own sslmode.
    bool ownMode = false;
    // The address turns encryption off (sslmode=disable), deliberately, for a closed network.
    bool optOut = false;
    // The address's own sslmode when it is too weak for the server it names off this machine
    // (allow, prefer, require, verify-ca): such an address can never connect.
    QByteArray weakMode;
    // The place in the address's host list of the first server off this machine, or -1.
    qsizetype offMachine = -1;
    // The server name the certificate must carry, and the CA file it is checked with (messages).
    QString serverName;
    QString rootCertFile;
    // The user named by the address (kept out of messages).
    QString user;
};
PostgresTlsPolicy postgresTlsPolicy(const _PQconninfoOption *options,
                                    const QString &rootCertSetting);

// The refusal of a server off this machine reached with a weaker sslmode than verify-full.
QString weakPostgresModeMessage(const QString &server, const QByteArray &mode);

// The message for a failed connection attempt, naming the server it was made to as
// host:port/database and never the user; for a refused or unverified encrypted connection it says
// what to do. *trustFailure (when given) tells whether the failure is about encryption or the
// certificate (a setup to mend) rather than a server that is away.
QString describeConnectFailure(pg_conn *conn, const PostgresTarget &target,
                               bool *trustFailure = nullptr);

using PgConnPtr = std::unique_ptr<pg_conn, void (*)(pg_conn *)>;

// One attempt to reach the server of a store address.
struct PostgresLink
{
    PgConnPtr conn{nullptr, nullptr}; // open, or null
    // host:port/database of the server reached (or last tried), for messages.
    QString server;
    // Why there is no connection.
    QString error;
    // The server was turned away (encryption, certificate, sslmode): a setup to mend, not a
    // server that is away.
    bool refused = false;
    // `stopFd` became readable.
    bool stopped = false;
    // A server took the connection (whatever happened next): trying again costs it a session,
    // unlike a server that is away.
    bool answered = false;
    // The server took it and said that it takes no sessions just now (starting up, shutting down
    // or recovering): a server on its way back or out, not one that turns the desk away.
    bool restarting = false;
};

// Connects without blocking, judging every server libpq tries (a service file or the environment
// may name another than the address seems to, and a host list names several) before anything is
// sent to it: a TCP connection to anything but this machine (by the name used and by the peer's
// address) goes on only with sslmode=verify-full, and past the encryption step only encrypted, so
// no user name, password or query reaches a server whose certificate was not checked against its
// name. sslmode=disable written in the store address is the one deliberate exception (a closed
// network). Each server gets libpq's connect_timeout (3 s unless set); `stopFd` (when >= 0) ends
// the wait once it is readable.
PostgresLink connectPostgres(const PostgresTarget &target, int stopFd = -1);

// Connects once and returns false with the message when the connection is refused by
// connectPostgres() or its certificate does not verify. A server that cannot be reached is not an
// error here (the desk starts and catches up later).
bool checkPostgresTrust(const PostgresTarget &target, QString *error);

} // namespace cloud
