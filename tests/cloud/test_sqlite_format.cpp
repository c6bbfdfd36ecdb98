// The embedded store's file format: a store written in the first format is migrated when opened,
// one from a newer version is refused and left alone, and an import keeps the change log that
// listeners catch up from, and tells them to read again when an earlier copy is put back.

#include "cloud/SqliteBackend.h"
#include "cloud/Transfer.h"
#include "cloud/ValueCodec.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace cloud;

namespace {

const std::int64_t kDay = 86400LL * 1000000;
const std::int64_t kMonday = 1772409600LL * 1000000; // 2026-03-02 UTC

class SqliteFormatTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath("store.sqlite"); }

    // Runs SQL on the file with a connection of its own; values are bound, never spliced in.
    void sql(const char *statement, const QList<QVariant> &values = {})
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt *s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, statement, -1, &s, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        for (int i = 0; i < values.size(); ++i) {
            const QVariant &v = values[i];
            if (v.typeId() == QMetaType::QByteArray) {
                const QByteArray b = v.toByteArray();
                sqlite3_bind_blob(s, i + 1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            } else if (v.typeId() == QMetaType::QString) {
                const QByteArray t = v.toString().toUtf8();
                sqlite3_bind_text(s, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(s, i + 1, v.toLongLong());
            }
        }
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        }
        EXPECT_EQ(rc, SQLITE_DONE) << statement << ": " << sqlite3_errmsg(db);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }

    // A store as the first format wrote it: documents keyed by text, the index by names.
    void writeFormat1Store(const QList<std::pair<QString, Data>> &appointments)
    {
        for (const char *statement :
             {"PRAGMA journal_mode=WAL",
              "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL)",
              "CREATE TABLE documents(collection TEXT NOT NULL, id TEXT NOT NULL,"
              " data BLOB NOT NULL, PRIMARY KEY(collection, id)) WITHOUT ROWID",
              "CREATE TABLE indexed_fields(collection TEXT NOT NULL, field TEXT NOT NULL,"
              " PRIMARY KEY(collection, field)) WITHOUT ROWID",
              "CREATE TABLE field_index(collection TEXT NOT NULL, field TEXT NOT NULL,"
              " key BLOB NOT NULL, id TEXT NOT NULL, PRIMARY KEY(collection, field, key, id))"
              " WITHOUT ROWID",
              "CREATE TABLE changes(seq INTEGER PRIMARY KEY AUTOINCREMENT,"
              " collection TEXT NOT NULL, id TEXT NOT NULL)",
              "CREATE TABLE objects(path TEXT PRIMARY KEY, content_type TEXT NOT NULL,"
              " size INTEGER NOT NULL, token TEXT NOT NULL, updated INTEGER NOT NULL)",
              "INSERT INTO meta(key, value) VALUES('format', 1)",
              "INSERT INTO meta(key, value) VALUES('log_trimmed_through', 0)",
              "INSERT INTO indexed_fields VALUES('appointments', 'appointment_date')"})
            sql(statement);
        for (const auto &[id, data] : appointments) {
            sql("INSERT INTO documents VALUES('appointments', ?1, ?2)", {id, encodeData(data)});
            sql("INSERT INTO changes(collection, id) VALUES('appointments', ?1)", {id});
            QByteArray key;
            if (sortableKey(data.value("appointment_date"), &key))
                sql("INSERT INTO field_index VALUES('appointments', 'appointment_date', ?1, ?2)",
                    {key, id});
        }
    }

    static QuerySpec day(std::int64_t start)
    {
        return QuerySpec{
            "appointments",
            {{"appointment_date", QueryFilter::Op::GreaterOrEqual, Value(Timestamp(start))},
             {"appointment_date", QueryFilter::Op::Less, Value(Timestamp(start + kDay))}}};
    }

    static QStringList ids(SqliteBackend &store, const QuerySpec &query)
    {
        QList<DocumentSnapshot> docs;
        std::int64_t sequence = 0;
        Error error;
        EXPECT_TRUE(store.query(query, &docs, &sequence, &error)) << error.message.toStdString();
        QStringList out;
        for (const DocumentSnapshot &d : docs)
            out.append(d.documentID());
        return out;
    }

    QTemporaryDir m_dir;
};

Data appointment(std::int64_t at, int status)
{
    return Data{{"appointment_date", Value(Timestamp(at))},
                {"appointment_status", status},
                {"patient_first_name", "Asha"}};
}

TEST_F(SqliteFormatTest, AFirstFormatStoreIsMigratedWhenOpened)
{
    writeFormat1Store({{"b", appointment(kMonday + 3600000000LL, 1)},
                       {"a", appointment(kMonday + 3600000000LL, 2)},
                       {"c", appointment(kMonday + kDay, 3)},
                       {"undated", {{"appointment_status", 4}}}});

    QString why;
    auto store = SqliteBackend::open(path(), &why);
    ASSERT_TRUE(store) << why.toStdString();

    // Documents, their index and the change log come through; the old tables are gone.
    EXPECT_EQ(ids(*store, day(kMonday)), QStringList({"a", "b"}));
    EXPECT_EQ(ids(*store, QuerySpec{"appointments", {}}), QStringList({"a", "b", "c", "undated"}));
    std::optional<Data> b;
    Error error;
    ASSERT_TRUE(store->get("appointments", "b", &b, &error));
    EXPECT_EQ(b, appointment(kMonday + 3600000000LL, 1));
    QList<ChangeEntry> changes;
    bool gap = true;
    ASSERT_TRUE(store->changesSince(0, 100, &changes, &gap, &error));
    EXPECT_FALSE(gap);
    EXPECT_EQ(changes.size(), 4);

    // Writes after the migration keep the index right: a moved, a deleted and a new document.
    ASSERT_TRUE(store->commit({{Mutation::Kind::Update,
                                "appointments",
                                "c",
                                {{"appointment_date", Value(Timestamp(kMonday))}}},
                               {Mutation::Kind::Delete, "appointments", "a", {}},
                               {Mutation::Kind::Set, "appointments", "d", appointment(kMonday, 5)}},
                              &error))
        << error.message.toStdString();
    EXPECT_EQ(ids(*store, day(kMonday)), QStringList({"c", "d", "b"}));
    EXPECT_TRUE(ids(*store, day(kMonday + kDay)).isEmpty());

    // Opening again finds the new format and changes nothing.
    store.reset();
    store = SqliteBackend::open(path(), &why);
    ASSERT_TRUE(store) << why.toStdString();
    EXPECT_EQ(ids(*store, day(kMonday)), QStringList({"c", "d", "b"}));
}

TEST_F(SqliteFormatTest, AStoreFromANewerVersionIsRefusedAndLeftAlone)
{
    {
        QString why;
        auto store = SqliteBackend::open(path(), &why);
        ASSERT_TRUE(store) << why.toStdString();
        Error error;
        ASSERT_TRUE(store->commit(
            {{Mutation::Kind::Set, "appointments", "a", appointment(kMonday, 1)}}, &error));
    }
    sql("UPDATE meta SET value=99 WHERE key='format'");
    sql("PRAGMA wal_checkpoint(TRUNCATE)");
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    QString why;
    EXPECT_FALSE(SqliteBackend::open(path(), &why));
    EXPECT_TRUE(why.contains("another version of VelmoraDesk")) << why.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(SqliteFormatTest, AnImportAppendsOneChangePerDocumentAfterEarlierWrites)
{
    QString why;
    auto store = SqliteBackend::open(path(), &why);
    ASSERT_TRUE(store) << why.toStdString();
    Error error;
    ASSERT_TRUE(store->commit({{Mutation::Kind::Set, "appointments", "x", appointment(kMonday, 1)},
                               {Mutation::Kind::Delete, "appointments", "x", {}}},
                              &error));
    QBuffer in;
    in.setData(exportLine("appointments", "b", appointment(kMonday, 1)) + '\n' +
               exportLine("appointments", "a", appointment(kMonday, 2)) + '\n' +
               exportLine("appointments", "c", appointment(kMonday, 3)) + '\n');
    in.open(QIODevice::ReadOnly);
    std::int64_t count = 0;
    ASSERT_TRUE(importJsonLines(*store, in, &count, &why)) << why.toStdString();
    EXPECT_EQ(count, 3);

    QList<ChangeEntry> changes;
    bool gap = true;
    ASSERT_TRUE(store->changesSince(2, 100, &changes, &gap, &error));
    EXPECT_FALSE(gap);
    ASSERT_EQ(changes.size(), 3);
    const QStringList expected = {"b", "a", "c"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(changes[i].sequence, 3 + i);
        EXPECT_EQ(changes[i].id, expected[i]);
    }
    std::optional<Data> b;
    ASSERT_TRUE(store->get("appointments", "b", &b, &error));
    EXPECT_EQ(b, appointment(kMonday, 1));
    EXPECT_EQ(ids(*store, day(kMonday)), QStringList({"a", "b", "c"}));

    // The next ordinary write follows the imported sequence.
    ASSERT_TRUE(store->commit({{Mutation::Kind::Set, "appointments", "c", appointment(kMonday, 4)}},
                              &error));
    ASSERT_TRUE(store->changesSince(5, 100, &changes, &gap, &error));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].sequence, 6);
}

TEST_F(SqliteFormatTest, AnEarlierCopyRestoredUnderAnOpenStoreTellsReadersToReadAgain)
{
    // A copy at log position 3, made and later put back with SQLite's own backup, as
    // `sqlite3 store.sqlite .restore copy.sqlite` does while the desk runs; then, before the
    // desk reads its log again, as many saves as it had read past that position, or more, or
    // none: only the tokens on the entries tell that the log is another one.
    const struct
    {
        const char *name;
        int writtenPast; // saves made on the copy put back before the log is read
        bool withToken;  // the store had its token column from the start
    } cases[] = {
        {"read at once", 0, true},
        {"written back to the position read", 4, true},
        {"written past the position read", 6, true},
        {"a store made before the token, written past", 6, false},
    };
    auto backup = [](const QString &from, const QString &to) {
        sqlite3 *source = nullptr, *target = nullptr;
        EXPECT_EQ(sqlite3_open(from.toUtf8().constData(), &source), SQLITE_OK);
        EXPECT_EQ(sqlite3_open(to.toUtf8().constData(), &target), SQLITE_OK);
        sqlite3_backup *b = sqlite3_backup_init(target, "main", source, "main");
        EXPECT_TRUE(b) << sqlite3_errmsg(target);
        EXPECT_EQ(b ? sqlite3_backup_step(b, -1) : SQLITE_ERROR, SQLITE_DONE)
            << sqlite3_errmsg(target);
        sqlite3_backup_finish(b);
        sqlite3_close(source);
        sqlite3_close(target);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        QFile::remove(path() + "-wal");
        QFile::remove(path() + "-shm");
        if (!c.withToken) {
            // The store as a build before the token left it: opened, closed, its column taken
            // away; it opens all the same and takes the column back.
            QString why;
            ASSERT_TRUE(SqliteBackend::open(path(), &why)) << why.toStdString();
            sql("ALTER TABLE changes DROP COLUMN token");
        }
        QString why;
        auto store = SqliteBackend::open(path(), &why);
        ASSERT_TRUE(store) << why.toStdString();
        Error error;
        auto write = [&](const QString &id, int status) {
            return store->commit(
                {{Mutation::Kind::Set, "appointments", id, appointment(kMonday, status)}}, &error);
        };
        ASSERT_TRUE(write("a", 1) && write("b", 2) && write("c", 3));
        const QString copy = m_dir.filePath("copy.sqlite");
        QFile::remove(copy);
        backup(path(), copy);
        for (const char *id : {"d", "e", "f", "g"})
            ASSERT_TRUE(write(id, 4));
        QList<ChangeEntry> changes;
        bool gap = true;
        ASSERT_TRUE(store->changesSince(3, 100, &changes, &gap, &error));
        EXPECT_FALSE(gap);
        ASSERT_EQ(changes.size(), 4);

        backup(copy, path());
        QStringList expected{"a", "b", "c"};
        for (int i = 0; i < c.writtenPast; ++i) {
            ASSERT_TRUE(write(QStringLiteral("n%1").arg(i), 6));
            expected.append(QStringLiteral("n%1").arg(i));
        }
        ASSERT_TRUE(store->changesSince(7, 100, &changes, &gap, &error))
            << error.message.toStdString();
        EXPECT_TRUE(gap) << "another log than the one read from";
        EXPECT_TRUE(store->takeRereadNotice().contains("earlier copy"));
        EXPECT_EQ(ids(*store, day(kMonday)), expected);
        // Read again from where the log is now, the store follows it as before.
        const std::int64_t now = 3 + c.writtenPast;
        ASSERT_TRUE(write("h", 5));
        ASSERT_TRUE(store->changesSince(now, 100, &changes, &gap, &error));
        EXPECT_FALSE(gap);
        ASSERT_EQ(changes.size(), 1);
        EXPECT_EQ(changes[0].id, "h");
    }
}

} // namespace
