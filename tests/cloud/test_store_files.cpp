// What opening an embedded store does to the file it is pointed at: another program's SQLite
// file is refused and stays byte for byte as it was, a store is opened without writing when it
// needs nothing, and a command that only reads creates nothing.

#include "cloud/SqliteBackend.h"
#include "cloud/StoreFactory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace cloud;

namespace {

class StoreFiles : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Runs statements on `file` with a connection of its own, as another program would.
    static void run(const QString &file, const QStringList &statements)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        for (const QString &sql : statements)
            ASSERT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr),
                      SQLITE_OK)
                << sql.toStdString() << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    static QByteArray bytes(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList folder() const
    {
        return QDir(m_dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    }

    QTemporaryDir m_dir;
};

TEST_F(StoreFiles, AnotherProgramsFileIsRefusedAndLeftByteForByte)
{
    const struct
    {
        const char *name;
        QStringList statements; // empty: `raw` is the file
        QByteArray raw;
        const char *says;
    } cases[] = {
        {"an address book",
         {"CREATE TABLE contacts(name TEXT, phone TEXT)",
          "INSERT INTO contacts VALUES('Asha', '555-0100')"},
         {},
         "holds a table \"contacts\""},
        {"an address book in WAL mode",
         {"PRAGMA journal_mode=WAL", "CREATE TABLE contacts(name TEXT)",
          "INSERT INTO contacts VALUES('Ben')"},
         {},
         "holds a table \"contacts\""},
        {"a file that uses the store's table names",
         {"CREATE TABLE docs(x)", "CREATE TABLE changes(y)"},
         {},
         "lacks the store's format mark"},
        {"another program's application id",
         {"PRAGMA application_id=1196444237"},
         {},
         "application id is 1196444237"},
        {"an empty database with a user version",
         {"PRAGMA user_version=7"},
         {},
         "user version is 7"},
        {"another program's id on store-like tables",
         {"PRAGMA application_id=42", "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER)",
          "INSERT INTO meta VALUES('format', 2)"},
         {},
         "application id is 42"},
        {"not a database", {}, QByteArray("somebody's notes\n").repeated(300), "damaged"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // Characters that mean something in an SQLite address.
        const QString file = dir.filePath("other ?#%20é.db");
        if (c.statements.isEmpty()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.raw);
        } else {
            run(file, c.statements);
        }
        const QByteArray before = bytes(file);
        const QStringList entries =
            QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        ASSERT_FALSE(before.isEmpty());

        OpenedStore store;
        QString error;
        EXPECT_FALSE(openStore({"sqlite:" + file, {}}, &store, &error));
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
        EXPECT_TRUE(error.contains(file)) << error.toStdString();
        EXPECT_EQ(bytes(file), before);
        // No WAL, no objects folder, nothing else beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), entries);
    }
}

TEST_F(StoreFiles, AStoreIsKnownByItsMarkOrItsTables)
{
    const QString file = path("store.sqlite");
    {
        QString error;
        auto store = SqliteBackend::open(file, &error);
        ASSERT_TRUE(store) << error.toStdString();
        Error e;
        ASSERT_TRUE(store->commit({{Mutation::Kind::Set, "patients", "p", {{"n", 1}}}}, &e));
    }
    // A store opened again, with nothing to change, is not written to.
    const QByteArray stored = bytes(file);
    {
        QString error;
        ASSERT_TRUE(SqliteBackend::open(file, &error)) << error.toStdString();
    }
    EXPECT_EQ(bytes(file), stored);

    // A store made before stores were marked is still one, and gets its mark.
    run(file, {"PRAGMA application_id=0"});
    QString error;
    auto store = SqliteBackend::open(file, &error);
    ASSERT_TRUE(store) << error.toStdString();
    std::optional<Data> doc;
    Error e;
    ASSERT_TRUE(store->get("patients", "p", &doc, &e));
    EXPECT_TRUE(doc && doc->value("n") == Value(1));
    store.reset();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_NE(sqlite3_column_int64(s, 0), 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_F(StoreFiles, EmptyFilesBecomeStores)
{
    // Nothing to lose in a zero-length file or a database without tables.
    QFile zero(path("zero.sqlite"));
    ASSERT_TRUE(zero.open(QIODevice::WriteOnly));
    zero.close();
    run(path("blank.sqlite"), {"PRAGMA journal_mode=WAL"});
    for (const char *name : {"zero.sqlite", "blank.sqlite"}) {
        QString error;
        auto store = SqliteBackend::open(path(name), &error);
        ASSERT_TRUE(store) << name << ": " << error.toStdString();
        Error e;
        EXPECT_TRUE(store->commit({{Mutation::Kind::Set, "patients", "p", {{"n", 1}}}}, &e))
            << name;
    }
}

TEST_F(StoreFiles, OpeningWithoutCreatingMakesNothing)
{
    const QString missing = path("clinic/2026/store.sqlite");
    OpenedStore store;
    QString error;
    CloudOptions options{"sqlite:" + missing, {}};
    options.createIfMissing = false;
    EXPECT_FALSE(openStore(options, &store, &error));
    EXPECT_TRUE(error.contains("There is no store at")) << error.toStdString();
    EXPECT_TRUE(folder().isEmpty()) << folder().join(", ").toStdString();

    EXPECT_FALSE(SqliteBackend::open(path("store.sqlite"), &error, {false, 1000}));
    EXPECT_TRUE(folder().isEmpty()) << folder().join(", ").toStdString();

    // An existing store opens as usual.
    ASSERT_TRUE(SqliteBackend::open(path("store.sqlite"), &error));
    options.store = "sqlite:" + path("store.sqlite");
    EXPECT_TRUE(openStore(options, &store, &error)) << error.toStdString();
}

} // namespace
