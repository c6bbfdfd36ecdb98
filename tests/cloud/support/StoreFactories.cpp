#include "StoreSuite.h"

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

} // namespace

std::vector<StoreBackendFactory> storeBackendFactories()
{
    return {
        {"SQLite", [](std::string *) { return std::make_unique<SqliteTestStore>(); }},
    };
}

} // namespace storetest
