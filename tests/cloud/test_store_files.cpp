// What opening an embedded store does to the file it is pointed at: another program's SQLite
// file is refused and stays byte for byte as it was, a store is opened without writing when it
// needs nothing, and a command that only reads creates nothing.

#include "cloud/SqliteBackend.h"
#include "cloud/SqliteSettings.h"
#include "cloud/StoreFactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <vector>

using namespace cloud;

namespace {

class StoreFiles : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // How another program leaves its file after running statements on it.
    enum class Left {
        Closed,  // closed as usual: everything in the file, no WAL beside it
        Open,    // still open: its WAL and shared memory beside it
        WalOnly, // its WAL kept, unread into the file, and no shared-memory file
    };

    // Runs statements on `file` with a connection of its own, as another program would; with
    // Left::Open, the connection is closed when the test ends.
    void run(const QString &file, const QStringList &statements, Left left = Left::Closed)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        if (left == Left::WalOnly)
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        for (const QString &sql : statements)
            ASSERT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr),
                      SQLITE_OK)
                << sql.toStdString() << ": " << sqlite3_errmsg(db);
        if (left == Left::Open) {
            m_open.emplace_back(db, &sqlite3_close);
            return;
        }
        sqlite3_close(db);
        if (left == Left::WalOnly) {
            ASSERT_TRUE(QFile::remove(file + "-shm"));
        }
    }
    static QByteArray bytes(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A store of one document whose log was never checkpointed (as every new store), closed.
    static QString storeWithLog(const QString &folder)
    {
        const QString file = folder + "/store.sqlite";
        QString error;
        Error e;
        auto store = SqliteBackend::open(file, &error);
        EXPECT_TRUE(store) << error.toStdString();
        EXPECT_TRUE(
            store &&
            store->commit({{Mutation::Kind::Set, "patients", "p1", {{"name", "Asha"}}}}, &e));
        return file;
    }
    QStringList folder() const
    {
        return QDir(m_dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    }

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<sqlite3, int (*)(sqlite3 *)>> m_open;
};

TEST_F(StoreFiles, AnotherProgramsFileIsRefusedAndLeftByteForByte)
{
    const struct
    {
        const char *name;
        QStringList statements; // empty: `raw` is the file
        QByteArray raw;
        const char *says;
        Left left = Left::Closed;
        // Puts a store's WAL beside the file, changed by `damage`.
        std::function<void(QByteArray *wal)> damage = {};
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
        {"a file that holds only a view",
         {"CREATE VIEW totals AS SELECT 1 AS n"},
         {},
         "holds a view \"totals\""},
        {"an address book in use, its rows still in the WAL",
         {"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0",
          "CREATE TABLE contacts(name TEXT)", "INSERT INTO contacts VALUES('Ben')"},
         {},
         "holds a table \"contacts\"",
         Left::Open},
        {"another program's id, its WAL in use",
         {"PRAGMA journal_mode=WAL", "PRAGMA application_id=7", "CREATE TABLE t(x)"},
         {},
         "application id is 7",
         Left::Open},
        {"a WAL without its shared-memory file",
         {"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0",
          "CREATE TABLE contacts(name TEXT)"},
         {},
         "no shared-memory file",
         Left::WalOnly},
        // The log of a store, copied beside another program's file, does not make it a store.
        {"another program's file beside a store's WAL",
         {"CREATE TABLE contacts(name TEXT)"},
         {},
         "holds a table \"contacts\"",
         Left::Closed,
         [](QByteArray *) {}},
        // Frames that SQLite would not read back do not count.
        {"a store's file beside its WAL cut before its first commit",
         {},
         {},
         "no shared-memory file",
         Left::Closed,
         [](QByteArray *wal) { wal->truncate(32 + 24 + 16384 - 1); }},
        {"a store's file beside its WAL with a page changed",
         {},
         {},
         "no shared-memory file",
         Left::Closed,
         [](QByteArray *wal) { (*wal)[32 + 24 + 100] = char((*wal)[32 + 24 + 100] ^ 1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // Characters that mean something in an SQLite address.
        const QString file = dir.filePath("other ?#%20é.db");
        QTemporaryDir other;
        const QString made = c.damage ? storeWithLog(other.path()) : QString();
        if (c.statements.isEmpty()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // No statements with a log: the store's own file.
            f.write(c.damage ? bytes(made) : c.raw);
        } else {
            run(file, c.statements, c.left);
        }
        if (c.damage) {
            QByteArray wal = bytes(made + "-wal");
            ASSERT_FALSE(wal.isEmpty());
            c.damage(&wal);
            QFile f(file + "-wal");
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(wal);
        }
        // Each file beside it too: a read that needs the WAL must not create or change anything.
        QMap<QString, QByteArray> before;
        const QStringList entries =
            QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        for (const QString &entry : entries)
            before.insert(entry, bytes(dir.filePath(entry)));
        ASSERT_FALSE(before.value(QFileInfo(file).fileName()).isEmpty());

        OpenedStore store;
        QString error;
        EXPECT_FALSE(openStore({"sqlite:" + file, {}}, &store, &error));
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
        EXPECT_TRUE(error.contains(file)) << error.toStdString();
        // No WAL, no objects folder, nothing else beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), entries);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            // A reader marks in the shared memory which part of the WAL it reads, as every
            // reader does; here it shares the other program's memory, being in its process.
            if (c.left == Left::Open && it.key().endsWith("-shm"))
                continue;
            EXPECT_EQ(bytes(dir.filePath(it.key())), it.value()) << it.key().toStdString();
        }
        m_open.clear();
    }
}

TEST_F(StoreFiles, WhatIsNoFileIsRefusedWithNothingBesideIt)
{
    ASSERT_TRUE(QDir().mkpath(path("folder.sqlite")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.sqlite")).constData(), 0600), 0);
    for (const QString &file : {path("folder.sqlite"), path("pipe.sqlite"), QString("/dev/null")}) {
        SCOPED_TRACE(file.toStdString());
        const QStringList besideBefore = QDir(QFileInfo(file).absolutePath()).entryList();
        for (bool create : {true, false}) {
            OpenedStore store;
            QString error;
            CloudOptions options{"sqlite:" + file, {}};
            options.createIfMissing = create;
            EXPECT_FALSE(openStore(options, &store, &error));
            EXPECT_FALSE(error.isEmpty());
        }
        EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList(), besideBefore);
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            EXPECT_FALSE(QFileInfo::exists(file + suffix)) << suffix;
    }
}

TEST_F(StoreFiles, AStoreThatLostItsLocksKeepsItsWal)
{
    // Any descriptor of the store's files closed in this process drops the store's locks, as a
    // file dialog reading them did. Another process that then opens and closes the store must
    // still leave the WAL in place, or every later write here goes into a deleted file.
    const QString file = path("store.sqlite");
    QString error;
    auto store = SqliteBackend::open(file, &error);
    ASSERT_TRUE(store) << error.toStdString();
    Error e;
    ASSERT_TRUE(store->commit({{Mutation::Kind::Set, "payments", "p1", {{"paid", 1}}}}, &e));
    for (const char *suffix : {"", "-wal", "-shm"}) {
        QFile f(file + suffix);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << suffix;
    }
    QProcess other;
    other.start(VELMORA_STORE_WRITER, {"sqlite:" + file, "payments", "p2", "paid", "2"});
    ASSERT_TRUE(other.waitForFinished(30000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(file + "-wal"));

    ASSERT_TRUE(store->commit({{Mutation::Kind::Set, "payments", "p3", {{"paid", 3}}}}, &e));
    store.reset();
    auto again = SqliteBackend::open(file, &error);
    ASSERT_TRUE(again) << error.toStdString();
    for (const char *id : {"p1", "p2", "p3"}) {
        std::optional<Data> doc;
        ASSERT_TRUE(again->get("payments", id, &doc, &e));
        EXPECT_TRUE(doc.has_value()) << id;
    }
}

TEST_F(StoreFiles, ACopyOfAStoresFilesOpens)
{
    // Made with the desk closed, with or without the shared-memory file.
    const QString made = storeWithLog(m_dir.path());
    ASSERT_TRUE(QFileInfo::exists(made + "-wal"));
    for (const QStringList &suffixes : {QStringList{"", "-wal"}, QStringList{"", "-wal", "-shm"}}) {
        SCOPED_TRACE(suffixes.join(' ').toStdString());
        QTemporaryDir copy;
        for (const QString &suffix : suffixes)
            ASSERT_TRUE(QFile::copy(made + suffix, copy.filePath("store.sqlite") + suffix));
        QString error;
        auto store =
            SqliteBackend::open(copy.filePath("store.sqlite"), &error, SqliteOpenOptions{false});
        ASSERT_TRUE(store) << error.toStdString();
        std::optional<Data> doc;
        Error e;
        ASSERT_TRUE(store->get("patients", "p1", &doc, &e)) << e.message.toStdString();
        ASSERT_TRUE(doc.has_value());
        EXPECT_EQ(doc->value("name"), Value(QStringLiteral("Asha")));
    }
}

// A store file cut to 0 bytes, or gone with its log left: SQLite would take either for a new
// store and delete or write over the log, which may hold the whole store. Both are refused, by
// every way of opening them, the making of a store included, and the log stays byte for byte.
TEST_F(StoreFiles, AStoreFileCutToNothingOrGoneIsRefusedAndItsLogKept)
{
    enum class Cut { BesideLog, Alone, Away };
    const struct
    {
        const char *name;
        Cut cut;
        const char *says;
    } cases[] = {
        {"cut short beside its log", Cut::BesideLog,
         "the file is empty (0 bytes), as a store cut short, beside its \"-wal\" file"},
        {"cut short alone", Cut::Alone,
         "the file is empty (0 bytes), as a store cut short. It was left as it is. Put the store "
         "back from a backup; a file that never held a store can be removed"},
        {"moved away from its log", Cut::Away,
         "the file is missing, but its \"-wal\" file is there and holds writes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = storeWithLog(dir.path());
        ASSERT_GT(QFileInfo(file + "-wal").size(), 0);
        if (c.cut == Cut::Alone) {
            ASSERT_TRUE(QFile::remove(file + "-wal"));
            QFile::remove(file + "-shm");
        }
        if (c.cut == Cut::Away)
            ASSERT_TRUE(QFile::rename(file, dir.filePath("moved.sqlite")));
        else
            ASSERT_TRUE(QFile::resize(file, 0));
        const QStringList entries =
            QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        const QByteArray log = bytes(file + "-wal");
        for (bool readOnly : {false, true})
            for (bool create : {true, false}) {
                SCOPED_TRACE(readOnly ? "read only" : create ? "may create" : "may not create");
                OpenedStore store;
                QString error;
                CloudOptions options{"sqlite:" + file, {}};
                options.createIfMissing = create;
                options.readOnly = readOnly;
                EXPECT_FALSE(openStore(options, &store, &error));
                EXPECT_TRUE(error.contains("The store " + file + " cannot be opened: " + c.says))
                    << error.toStdString();
            }
        QString error;
        EXPECT_FALSE(SqliteBackend::copyStore(file, dir.filePath("copy.sqlite"), 1000, &error));
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), entries);
        EXPECT_EQ(QFileInfo::exists(file), c.cut != Cut::Away);
        EXPECT_EQ(QFileInfo(file).size(), 0);
        EXPECT_EQ(bytes(file + "-wal"), log);
    }
}

// A store path that is a link, to a store or to nothing: SQLite would follow it while the log
// and the objects folder are looked for beside the link. Refused in words, nothing made.
TEST_F(StoreFiles, AStorePathThatIsALinkIsRefusedAndNothingMade)
{
    for (const bool toStore : {true, false}) {
        SCOPED_TRACE(toStore ? "to a store" : "to nothing");
        QTemporaryDir dir;
        const QString target = toStore ? storeWithLog(dir.path()) : dir.filePath("none.sqlite");
        ASSERT_TRUE(QDir(dir.path()).mkdir("L"));
        const QString link = dir.filePath("L/s.sqlite");
        ASSERT_TRUE(QFile::link(target, link));
        const QStringList entries =
            QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        for (bool readOnly : {false, true})
            for (bool create : {true, false}) {
                SCOPED_TRACE(readOnly ? "read only" : create ? "may create" : "may not create");
                OpenedStore store;
                QString error;
                CloudOptions options{"sqlite:" + link, {}};
                options.createIfMissing = create;
                options.readOnly = readOnly;
                EXPECT_FALSE(openStore(options, &store, &error));
                EXPECT_TRUE(error.contains("The store " + link +
                                           " cannot be opened: it is a link, and the store "
                                           "follows no link to its file"))
                    << error.toStdString();
            }
        QString error;
        EXPECT_FALSE(SqliteBackend::copyStore(link, dir.filePath("copy.sqlite"), 1000, &error));
        EXPECT_TRUE(error.contains("it is a link")) << error.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), entries);
        EXPECT_EQ(QDir(dir.filePath("L"))
                      .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
                  QStringList{"s.sqlite"});
    }
}

TEST_F(StoreFiles, AStoresMainFileWithoutItsLogIsRefusedWithNothingBesideIt)
{
    // A new store's log was never written into its main file: alone, that file holds nothing,
    // and opening it would put an empty store where the clinic's was.
    const QString made = storeWithLog(m_dir.path());
    const struct
    {
        const char *name;
        std::function<void(const QString &file)> make;
        const char *says;
    } cases[] = {
        {"the main file copied alone",
         [&](const QString &file) { ASSERT_TRUE(QFile::copy(made, file)); },
         "without its \"-wal\""},
        {"the main file beside an empty log",
         [&](const QString &file) {
             ASSERT_TRUE(QFile::copy(made, file));
             QFile wal(file + "-wal");
             ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
         },
         "without its \"-wal\""},
        {"another program's database that holds nothing",
         [&](const QString &file) {
             run(file, {"CREATE TABLE t(x)", "DROP TABLE t"});
         },
         "does not carry the store's mark"},
        // As a full disk leaves a store being made: pages in its log, none of them committed.
        {"the making of a store cut short, its log beside it",
         [&](const QString &file) {
             sqlite3 *db = nullptr;
             ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
             sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
             for (const char *sql :
                  {"PRAGMA page_size=16384", "PRAGMA journal_mode=WAL", "PRAGMA cache_size=2",
                   "BEGIN", "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER)",
                   "INSERT INTO meta VALUES('padding', zeroblob(200000))", "ROLLBACK"})
                 EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
             sqlite3_close(db);
             ASSERT_GT(QFileInfo(file + "-wal").size(), 0);
         },
         "the making of a store was cut short"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath("store.sqlite");
        c.make(file);
        const QStringList entries =
            QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        const QByteArray before = bytes(file);
        for (bool create : {true, false}) {
            OpenedStore store;
            QString error;
            CloudOptions options{"sqlite:" + file, {}};
            options.createIfMissing = create;
            EXPECT_FALSE(openStore(options, &store, &error));
            EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
            EXPECT_TRUE(error.contains(file)) << error.toStdString();
        }
        QString error;
        EXPECT_FALSE(SqliteBackend::copyStore(file, dir.filePath("copy.sqlite"), 1000, &error));
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), entries);
        EXPECT_EQ(bytes(file), before);
    }
}

// SQLite's process-wide settings take effect only before its first use, and reading an existing
// store before opening it is such a use: they are made first, and hold once stores are open.
TEST_F(StoreFiles, SqliteKeepsNoAllocationStatisticsOnceAStoreIsOpened)
{
    const QString file = storeWithLog(m_dir.path());
    QString error;
    auto store = SqliteBackend::open(file, &error);
    ASSERT_TRUE(store) << error.toStdString();
    EXPECT_EQ(configureSqlite(), QString());
    EXPECT_EQ(sqlite3_memory_used(), 0);
}

} // namespace
