#pragma once

// The PostgreSQL server of the tests: started once by CTest (tests/pg/pg-server, a fixture) and
// named to the tests by VELMORA_TEST_PG (a connection string) or VELMORA_TEST_PG_DIR (the
// harness's state folder, whose `url` file holds it). Each test gets a database of its own.

#include <QString>

namespace storetest {

// The server's connection string; empty with a reason when none is configured.
QString pgTestServerUrl(QString *why);
// Whether a missing server fails the test rather than skipping it (in CI, or under CTest,
// which starts one).
bool pgServerRequired();

// The TLS variant of the test server (tests/pg/pg-server start-tls, named by
// VELMORA_TEST_PG_TLS_DIR): TCP connections must use TLS.
struct PgTlsTestServer
{
    QString url; // postgresql://...@127.0.0.1:port/postgres
    QString port;
    QString name;        // the name its certificate is made out for
    QString caFile;      // the CA that signed it
    QString otherCaFile; // an unrelated CA
};
// False with a reason when the TLS server is not running.
bool pgTlsTestServer(PgTlsTestServer *server, QString *why);

// A fresh, empty database on the test server, dropped (with its connections) when destroyed.
class PgTestDatabase
{
public:
    explicit PgTestDatabase(const QString &serverUrl);
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase &) = delete;
    PgTestDatabase &operator=(const PgTestDatabase &) = delete;

    bool isValid() const { return !m_url.isEmpty(); }
    const QString &error() const { return m_error; }
    // postgresql://...@host:port/<this database>
    const QString &url() const { return m_url; }

private:
    QString m_server;
    QString m_name;
    QString m_url;
    QString m_error;
};

// A server of its own for one test that stops and starts it (tests/pg/pg-server), so the shared
// test server's other users are not disturbed.
class PgPrivateServer
{
public:
    // `durable`: the server flushes to disk, for tests that crash it (see pg-server).
    explicit PgPrivateServer(bool durable = false);
    // Stops the server and removes its data.
    ~PgPrivateServer();
    PgPrivateServer(const PgPrivateServer &) = delete;
    PgPrivateServer &operator=(const PgPrivateServer &) = delete;

    bool isValid() const { return !m_url.isEmpty(); }
    const QString &error() const { return m_error; }
    const QString &url() const { return m_url; }
    // "restart", "halt" (stop, keep the data; `mode` "immediate" drops every connection at
    // once), "kill" (a crash) or "resume"; false with the harness's output.
    bool control(const QString &command, QString *error = nullptr, const QString &mode = {});

private:
    QString m_state;
    QString m_url;
    QString m_error;
    bool m_durable = false;
};

// The harness script.
QString pgServerScript();

} // namespace storetest
