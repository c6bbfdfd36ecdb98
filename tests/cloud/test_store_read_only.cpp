// A store opened for reading only (the scene renderer's): its files stay byte for byte as they
// were, queries on fields it has no index for still answer as the index would, what other desks
// write is seen, and every write is refused with a message.

#include "cloud/SqliteBackend.h"
#include "cloud/StoreFactory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace cloud;

namespace {

class ReadOnlyStore : public ::testing::Test
{
protected:
    QString file() const { return m_dir.filePath("store.sqlite"); }

    // Every file beside the store, the log's shared memory too, and when it last changed.
    QMap<QString, std::pair<QByteArray, qint64>> files() const
    {
        QMap<QString, std::pair<QByteArray, qint64>> all;
        for (const QFileInfo &info :
             QDir(m_dir.path())
                 .entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
            QFile f(info.filePath());
            all.insert(info.fileName(),
                       {f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<folder>"),
                        info.lastModified().toMSecsSinceEpoch()});
        }
        return all;
    }
    // A store whose "visits" hold a number `n`, a text `room` (not on every visit) and ties.
    void makeStore()
    {
        QString error;
        auto store = SqliteBackend::open(file(), &error);
        ASSERT_TRUE(store) << error.toStdString();
        QList<Mutation> writes;
        const struct
        {
            const char *id;
            int n;
            const char *room;
        } visits[] = {{"v4", 3, "B"}, {"v1", 7, nullptr}, {"v3", 3, "A"},
                      {"v2", 1, "B"}, {"v5", 9, "C"},     {"v6", 5, nullptr}};
        for (const auto &v : visits) {
            Data d{{"n", Value(std::int64_t(v.n))}};
            if (v.room)
                d.insert("room", Value(QString::fromLatin1(v.room)));
            writes.append({Mutation::Kind::Set, "visits", v.id, d});
        }
        writes.append({Mutation::Kind::Set, "patients", "p1", {{"name", "Asha"}}});
        Error e;
        ASSERT_TRUE(store->commit(writes, &e)) << e.message.toStdString();
    }
    static std::unique_ptr<SqliteBackend> open(const QString &path, bool readOnly, QString *error)
    {
        SqliteOpenOptions options;
        options.create = !readOnly;
        options.readOnly = readOnly;
        return SqliteBackend::open(path, error, options);
    }
    // The ids a query returns, in order; "error: ..." when it fails.
    static QStringList ids(SqliteBackend &store, const QuerySpec &query)
    {
        QList<DocumentSnapshot> documents;
        std::int64_t sequence = 0;
        Error e;
        if (!store.query(query, &documents, &sequence, &e))
            return {"error: " + e.message};
        QStringList out;
        for (const DocumentSnapshot &d : std::as_const(documents))
            out << d.documentID();
        return out;
    }

    QTemporaryDir m_dir;
};

using Op = QueryFilter::Op;

const QList<QuerySpec> kQueries = {
    {"visits", {}},
    {"visits", {{"n", Op::GreaterOrEqual, Value(std::int64_t(3))}}},
    {"visits",
     {{"n", Op::GreaterOrEqual, Value(std::int64_t(3))}, {"n", Op::Less, Value(std::int64_t(8))}}},
    {"visits", {{"n", Op::Equal, Value(std::int64_t(3))}}},
    {"visits", {{"room", Op::Equal, Value(QStringLiteral("B"))}}},
    {"visits", {{"room", Op::GreaterOrEqual, Value(QStringLiteral(""))}}},
    {"visits", {{"n", Op::GreaterOrEqual, Value(QStringLiteral("3"))}}}, // text bound: no number
    {"visits", {{"missing", Op::Equal, Value(std::int64_t(1))}}},
    {"nobody", {{"n", Op::Equal, Value(std::int64_t(1))}}},
};

TEST_F(ReadOnlyStore, QueriesAnswerAsTheIndexWouldAndLeaveTheFilesAsTheyWere)
{
    makeStore();
    const auto before = files();
    ASSERT_TRUE(before.contains("store.sqlite-wal"));

    QList<QStringList> read;
    {
        QString error;
        auto reader = open(file(), true, &error);
        ASSERT_TRUE(reader) << error.toStdString();
        for (const QuerySpec &q : kQueries)
            read.append(ids(*reader, q));
        // Asked twice, as a listener does.
        for (const QuerySpec &q : kQueries)
            EXPECT_EQ(ids(*reader, q), read.at(int(&q - kQueries.data())));
    }
    EXPECT_EQ(files(), before);

    // The same queries through the index a writable store builds.
    QString error;
    auto writer = open(file(), false, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    for (int i = 0; i < kQueries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.at(i), ids(*writer, kQueries.at(i)));
    }
    EXPECT_EQ(read.at(2), (QStringList{"v3", "v4", "v6", "v1"}));
    EXPECT_NE(files(), before); // the index went into the log
}

TEST_F(ReadOnlyStore, WhatAnotherDeskWritesIsSeen)
{
    makeStore();
    QString error;
    // The desk first: in one process SQLite shares the log's shared memory among connections,
    // as it is first opened (a reader opens it for reading only).
    auto writer = open(file(), false, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    auto reader = open(file(), true, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    const QuerySpec threes{"visits", {{"n", Op::Equal, Value(std::int64_t(3))}}};
    ASSERT_EQ(ids(*reader, threes), (QStringList{"v3", "v4"}));

    Error e;
    ASSERT_TRUE(writer->commit({{Mutation::Kind::Set, "visits", "v0", {{"n", std::int64_t(3)}}},
                                {Mutation::Kind::Delete, "visits", "v4", {}}},
                               &e))
        << e.message.toStdString();
    EXPECT_EQ(ids(*reader, threes), (QStringList{"v0", "v3"}));
    // Now indexed by the writer: the reader uses that index.
    ASSERT_EQ(ids(*writer, threes), (QStringList{"v0", "v3"}));
    EXPECT_EQ(ids(*reader, threes), (QStringList{"v0", "v3"}));
}

TEST_F(ReadOnlyStore, WritesAreRefusedAndNothingIsCreated)
{
    makeStore();
    const auto before = files();
    ASSERT_FALSE(before.contains("store.sqlite.objects"));
    OpenedStore store;
    QString error;
    CloudOptions options;
    options.store = "sqlite:" + file();
    options.readOnly = true;
    ASSERT_TRUE(openStore(options, &store, &error)) << error.toStdString();

    Error e;
    EXPECT_FALSE(
        store.documents->commit({{Mutation::Kind::Set, "patients", "p2", {{"name", "Ravi"}}}}, &e));
    EXPECT_TRUE(e.message.contains("open for reading only")) << e.message.toStdString();
    auto *sqlite = dynamic_cast<SqliteBackend *>(store.documents.get());
    ASSERT_NE(sqlite, nullptr);
    e = {};
    EXPECT_FALSE(sqlite->ensureIndex("visits", "n", &e));
    EXPECT_TRUE(e.message.contains("open for reading only")) << e.message.toStdString();
    e = {};
    StorageMetadata metadata;
    EXPECT_FALSE(
        store.objects->put("consultation/a.pdf", "%PDF-1", "application/pdf", &metadata, &e));
    EXPECT_TRUE(e.message.contains("reading only")) << e.message.toStdString();
    e = {};
    QUrl url;
    EXPECT_FALSE(store.objects->downloadUrl("consultation/a.pdf", &url, &e));
    store = {};
    EXPECT_EQ(files(), before);

    // Nothing to read: refused, and no file or folder is made.
    const struct
    {
        const char *name;
        QString path;
        const char *says;
    } missing[] = {{"no file", m_dir.filePath("none/store.sqlite"), "nothing was created"},
                   {"an empty file", m_dir.filePath("empty.sqlite"), "as a store cut short"}};
    QFile(m_dir.filePath("empty.sqlite")).open(QIODevice::WriteOnly);
    const auto folder = files();
    for (const auto &m : missing) {
        SCOPED_TRACE(m.name);
        options.store = "sqlite:" + m.path;
        error.clear();
        EXPECT_FALSE(openStore(options, &store, &error));
        EXPECT_TRUE(error.contains(m.says)) << error.toStdString();
        EXPECT_EQ(files(), folder);
    }
}

} // namespace
