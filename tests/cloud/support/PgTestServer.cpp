/*
 * Finds the shared PostgreSQL test server from environment variables or the url files its harness
 * writes, creates and drops a throwaway database per test over short libpq connections, and runs
 * the pg-server harness script for servers a test owns. A PgTestDatabase takes the server url that
 * pgTestServerUrl returns, and drops its database on destruction only if creating it worked. A
 * PgPrivateServer keeps the harness's state folder from construction to destruction and passes it
 * to every command.
 */
#include "PgTestServer.h"

#include "cloud/Firestore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <libpq-fe.h>

namespace storetest {

namespace {

// Opens a fresh connection for each statement and accepts only a result without rows. PQfinish
// runs even when connecting failed, which libpq needs to free the connection, and the error text
// is taken from the connection.
bool adminCommand(const QString &serverUrl, const QByteArray &sql, QString *error)
{
    PGconn *conn = PQconnectdb(serverUrl.toUtf8().constData());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        PGresult *r = PQexec(conn, sql.constData());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    if (!ok && error)
        *error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    PQfinish(conn);
    return ok;
}

} // namespace

// VELMORA_TEST_PG wins over the state folder. `why` is written without a null check, so callers
// must pass one. The file's text is trimmed of surrounding whitespace.
QString pgTestServerUrl(QString *why)
{
    const QString url = qEnvironmentVariable("VELMORA_TEST_PG");
    if (!url.isEmpty())
        return url;
    const QString dir = qEnvironmentVariable("VELMORA_TEST_PG_DIR");
    if (dir.isEmpty()) {
        *why =
            QStringLiteral("no PostgreSQL test server (run under ctest, or set VELMORA_TEST_PG)");
        return {};
    }
    QFile file(dir + QStringLiteral("/url"));
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("the PostgreSQL test server did not start: no %1 (see the "
                              "pg_server_start test's output)")
                   .arg(file.fileName());
        return {};
    }
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool pgTlsTestServer(PgTlsTestServer *server, QString *why)
{
    const QString dir = qEnvironmentVariable("VELMORA_TEST_PG_TLS_DIR");
    if (dir.isEmpty()) {
        *why = QStringLiteral("no PostgreSQL TLS test server (run under ctest)");
        return false;
    }
    auto read = [&](const char *name) {
        QFile file(dir + QLatin1Char('/') + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed()
                                              : QString();
    };
    server->url = read("url");
    server->port = read("port");
    server->name = read("tls-name");
    const QString tls = read("tls");
    // An empty port is allowed; only a missing url, certificate name or tls folder counts as a
    // failed start. The CA file paths are built from that folder and not checked here.
    if (server->url.isEmpty() || server->name.isEmpty() || tls.isEmpty()) {
        *why = QStringLiteral("the PostgreSQL TLS test server did not start (see the "
                              "pg_tls_server_start test's output)");
        return false;
    }
    server->caFile = tls + QStringLiteral("/ca.crt");
    server->otherCaFile = tls + QStringLiteral("/other-ca.crt");
    return true;
}

bool pgServerRequired()
{
    return qEnvironmentVariableIsSet("CI") || qEnvironmentVariableIsSet("VELMORA_TEST_PG_DIR") ||
           qEnvironmentVariableIsSet("VELMORA_TEST_PG");
}

PgTestDatabase::PgTestDatabase(const QString &serverUrl) : m_server(serverUrl)
{
    // Names are ours alone ([a-z0-9_]), so they can stand in the statement.
    m_name = QStringLiteral("t_") + cloud::autoId(16).toLower();
    // On failure m_url stays empty, so isValid is false and the destructor drops nothing.
    if (!adminCommand(m_server, "CREATE DATABASE " + m_name.toUtf8() + " TEMPLATE template0",
                      &m_error))
        return;
    QUrl url(m_server);
    // Only the path of the server url changes, so user, host, port and query options carry over to
    // the new database's url.
    url.setPath(QLatin1Char('/') + m_name);
    m_url = url.toString();
}

PgTestDatabase::~PgTestDatabase()
{
    // WITH (FORCE) ends connections still open on the database, so a client a test left open does
    // not block the drop; a failure is ignored.
    if (!m_url.isEmpty())
        adminCommand(m_server, "DROP DATABASE IF EXISTS " + m_name.toUtf8() + " WITH (FORCE)",
                     nullptr);
}

QString pgServerScript()
{
#ifdef VELMORA_PG_SERVER
    return QStringLiteral(VELMORA_PG_SERVER);
#else
    return qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/tests/pg/pg-server");
#endif
}

PgPrivateServer::PgPrivateServer(bool durable) : m_durable(durable)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/velmora-pg-state-XXXXXX"));
    // The folder outlives this QTemporaryDir object; the destructor removes it.
    dir.setAutoRemove(false);
    m_state = dir.path();
    if (!control(QStringLiteral("start"), &m_error))
        return;
    QFile file(m_state + QStringLiteral("/url"));
    if (file.open(QIODevice::ReadOnly))
        m_url = QString::fromUtf8(file.readAll()).trimmed();
    else
        m_error = QStringLiteral("the harness wrote no url");
}

PgPrivateServer::~PgPrivateServer()
{
    // Runs even when start failed; its result is ignored.
    control(QStringLiteral("stop"));
    QDir(m_state).removeRecursively();
}

bool PgPrivateServer::control(const QString &command, QString *error, const QString &mode)
{
    QProcess p;
    // Merging the channels puts the harness's standard error into the failure message too.
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_PG_DURABLE"),
                       m_durable ? QStringLiteral("1") : QStringLiteral("0"));
    p.setProcessEnvironment(environment);
    QStringList arguments{command, m_state};
    if (!mode.isEmpty())
        arguments.append(mode);
    p.start(pgServerScript(), arguments);
    // Waits up to two minutes; a timeout, a crash or a nonzero exit code all count as failure.
    const bool ok =
        p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error = QStringLiteral("pg-server %1 failed: %2")
                     .arg(command, QString::fromUtf8(p.readAll()).trimmed());
    return ok;
}

} // namespace storetest
