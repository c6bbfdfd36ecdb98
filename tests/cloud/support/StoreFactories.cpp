/*
 * Supplies the conformance suite's two backends: a SQLite store in a file inside a temporary
 * folder, and a PostgreSQL store on a database of its own on the shared test server. Each store
 * opens a further client by opening a new backend on the same file or database. damage writes
 * through a connection of its own, outside the Firestore client: it replaces a document's data and
 * logs the change. storeBackendFactories lists SQLite first, then PostgreSQL, whose factory may
 * return null with a reason to skip.
 */
#include "PgTestServer.h"
#include "StoreSuite.h"

#include "cloud/PostgresBackend.h"
#include "cloud/SqliteBackend.h"

#include <libpq-fe.h>
#include <sqlite3.h>

namespace storetest {

namespace {

// The length is given explicitly because the bytes include a zero, where the char-pointer
// constructor would stop.
const QByteArray kDamaged("\xff\xfe\x00\x13", 4);

class SqliteTestStore : public TestStore
{
public:
    SqliteTestStore()
    {
        QString error;
        auto backend = cloud::SqliteBackend::open(path(), &error);
        EXPECT_TRUE(backend) << error.toStdString();
        m_db =
            std::make_unique<cloud::Firestore>(std::shared_ptr<cloud::Backend>(std::move(backend)));
    }
    cloud::Firestore &db() override { return *m_db; }
    std::unique_ptr<cloud::Firestore> openSecondClient() override
    {
        QString error;
        auto backend = cloud::SqliteBackend::open(path(), &error);
        EXPECT_TRUE(backend) << error.toStdString();
        return std::make_unique<cloud::Firestore>(
            std::shared_ptr<cloud::Backend>(std::move(backend)));
    }
    QString storeText() const override { return QStringLiteral("sqlite:") + path(); }
    bool damage(const QString &collection, const QString &id) override
    {
        sqlite3 *db = nullptr;
        bool ok = sqlite3_open(path().toUtf8().constData(), &db) == SQLITE_OK;
        // When the store's own connection holds the lock, this waits up to 5 seconds instead of
        // failing at once.
        sqlite3_busy_timeout(db, 5000);
        const QByteArray c = collection.toUtf8(), i = id.toUtf8();
        for (const char *sql : {"UPDATE docs SET data=?3 WHERE collection=?1 AND id=?2",
                                "INSERT INTO changes(collection, id) VALUES(?1, ?2)"}) {
            sqlite3_stmt *s = nullptr;
            ok = ok && sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK;
            if (s) {
                sqlite3_bind_text(s, 1, c.constData(), int(c.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(s, 2, i.constData(), int(i.size()), SQLITE_TRANSIENT);
                // Only the UPDATE has a third parameter, the blob.
                if (sqlite3_bind_parameter_count(s) == 3)
                    sqlite3_bind_blob(s, 3, kDamaged.constData(), int(kDamaged.size()),
                                      SQLITE_TRANSIENT);
                // Each statement must change exactly one row, so an unknown collection or id makes
                // damage return false.
                ok = ok && sqlite3_step(s) == SQLITE_DONE && sqlite3_changes(db) == 1;
            }
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return ok;
    }

private:
    QString path() const { return m_dir.filePath(QStringLiteral("store.sqlite")); }
    // m_dir is declared before m_db, so the client is destroyed before the folder holding its file
    // is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<cloud::Firestore> m_db;
};

// A database of its own on the test server per test.
class PostgresTestStore : public TestStore
{
public:
    explicit PostgresTestStore(const QString &server) : m_database(server)
    {
        if (m_database.isValid())
            m_db = open();
    }
    bool isValid() const { return m_db != nullptr; }
    QString error() const { return m_database.error(); }
    cloud::Firestore &db() override { return *m_db; }
    std::unique_ptr<cloud::Firestore> openSecondClient() override { return open(); }
    QString storeText() const override { return m_database.url(); }
    bool damage(const QString &collection, const QString &id) override
    {
        PGconn *conn = PQconnectdb(m_database.url().toUtf8().constData());
        bool ok = PQstatus(conn) == CONNECTION_OK;
        const QByteArray c = collection.toUtf8(), i = id.toUtf8();
        for (const char *sql : {"UPDATE documents SET data=$3 WHERE collection=$1 AND id=$2",
                                "SELECT velmora_log_changes(ARRAY[$1], ARRAY[$2])"}) {
            // The UPDATE sends three parameters and the function call two. The formats send the
            // ids as text and the damaged bytes as binary, whose size then comes from lengths.
            const bool withData = QByteArray(sql).contains("$3");
            const char *values[] = {c.constData(), i.constData(), kDamaged.constData()};
            const int lengths[] = {int(c.size()), int(i.size()), int(kDamaged.size())};
            const int formats[] = {0, 0, 1};
            const Oid types[] = {25, 25, 17};
            PGresult *r =
                PQexecParams(conn, sql, withData ? 3 : 2, types, values, lengths, formats, 0);
            // The UPDATE returns COMMAND_OK and the function's SELECT returns TUPLES_OK; success
            // is judged by result status alone.
            ok = ok &&
                 (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK);
            PQclear(r);
        }
        PQfinish(conn);
        return ok;
    }

private:
    std::unique_ptr<cloud::Firestore> open()
    {
        QString error;
        auto backend = cloud::PostgresBackend::open(m_database.url(), &error);
        EXPECT_TRUE(backend) << error.toStdString();
        if (!backend)
            return nullptr;
        return std::make_unique<cloud::Firestore>(
            std::shared_ptr<cloud::Backend>(std::move(backend)));
    }
    PgTestDatabase m_database; // outlives the clients
    std::unique_ptr<cloud::Firestore> m_db;
};

std::unique_ptr<TestStore> createPostgresStore(std::string *skip)
{
    QString why;
    const QString server = pgTestServerUrl(&why);
    if (!server.isEmpty()) {
        auto store = std::make_unique<PostgresTestStore>(server);
        if (store->isValid())
            return store;
        // A server url was found, but no database could be created or opened there.
        why = QStringLiteral("the PostgreSQL test server does not answer: ") + store->error();
    }
    // Under CTest or in CI the server is part of the run: its absence is a failure.
    if (pgServerRequired())
        ADD_FAILURE() << why.toStdString();
    *skip = why.toStdString();
    return nullptr;
}

} // namespace

std::vector<StoreBackendFactory> storeBackendFactories()
{
    // The SQLite factory ignores the skip reason, because it always builds a store.
    return {
        {"SQLite", [](std::string *) { return std::make_unique<SqliteTestStore>(); }},
        {"PostgreSQL", createPostgresStore},
    };
}

} // namespace storetest
