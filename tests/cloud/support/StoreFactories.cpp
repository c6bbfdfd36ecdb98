#include "PgTestServer.h"
#include "StoreSuite.h"

#include "cloud/PostgresBackend.h"
#include "cloud/SqliteBackend.h"

namespace storetest {

namespace {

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

private:
    QString path() const { return m_dir.filePath(QStringLiteral("store.sqlite")); }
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
    return {
        {"SQLite", [](std::string *) { return std::make_unique<SqliteTestStore>(); }},
        {"PostgreSQL", createPostgresStore},
    };
}

} // namespace storetest
