// An embedded store whose files are replaced under a running desk (the documented restore done
// without stopping it: the files moved away, a backup copied in): the next write is refused and
// named, nothing reaches the files moved away, and the desk opens the store now at the path, reads
// every list again and says so.

#include "cloud/Firestore.h"
#include "cloud/FolderStorage.h"
#include "cloud/SqliteBackend.h"
#include "cloud/StorageBackend.h"
#include "cloud/StoreNotices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>

using namespace cloud;

namespace {

bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    for (QDeadlineTimer deadline(ms); !done();) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// "id:n,..." of every document of "visits" in the file, read with a connection of its own that
// writes nothing (a file moved away is read as it lies).
QString fileHolds(const QString &file)
{
    QString error;
    SqliteOpenOptions options;
    options.create = false;
    options.readOnly = true;
    auto store = SqliteBackend::open(file, &error, options);
    if (!store)
        return QStringLiteral("(%1)").arg(error);
    QStringList out;
    Error e;
    store->scan(
        "visits",
        [&](const QString &id, const Data &data) {
            out.append(id + QLatin1Char(':') + QString::number(data.value("n").toInt()));
            return true;
        },
        &e);
    return out.join(QLatin1Char(','));
}

class StoreReplaced : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QObject::connect(&StoreNotices::instance(), &StoreNotices::noticed, &m_context,
                         [this](const QString &text) { m_notices.append(text); });
        openDesk();
    }
    // A desk on the store, listening to every visit.
    void openDesk()
    {
        QString error;
        auto backend = SqliteBackend::open(m_store, &error);
        ASSERT_TRUE(backend) << error.toStdString();
        m_db = std::make_unique<Firestore>(std::shared_ptr<Backend>(std::move(backend)));
        m_db->collection("visits").addSnapshotListener([this](const QuerySnapshot *snapshot,
                                                              const Error *error) {
            if (error) {
                m_listenerErrors.append(error->message);
                return;
            }
            QStringList out;
            for (const DocumentSnapshot &d : snapshot->documents())
                out.append(d.documentID() + QLatin1Char(':') + QString::number(d.get("n").toInt()));
            m_shown = out.join(QLatin1Char(','));
        });
    }
    void TearDown() override { m_db.reset(); }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    std::optional<Error> set(const QString &id, int n)
    {
        return await([&](Completion done) {
            m_db->collection("visits").document(id).setData({{"n", n}}, done);
        });
    }
    std::optional<Error> remove(const QString &id)
    {
        return await(
            [&](Completion done) { m_db->collection("visits").document(id).deleteDocument(done); });
    }
    std::optional<Error> await(const std::function<void(Completion)> &write)
    {
        bool answered = false;
        std::optional<Error> failure;
        write([&](const Error *e) {
            answered = true;
            if (e)
                failure = *e;
        });
        EXPECT_TRUE(waitFor([&] { return answered; }));
        return failure;
    }
    // The store's three files moved into `away/`, as the restore asks.
    void moveAway()
    {
        ASSERT_TRUE(QDir().mkpath(path("away")));
        for (const char *suffix : {"", "-wal", "-shm"})
            ASSERT_TRUE(
                QFile::rename(m_store + suffix, path("away/store.sqlite") + QLatin1String(suffix)));
    }

    QTemporaryDir m_dir;
    const QString m_store = path("store.sqlite");
    std::unique_ptr<Firestore> m_db;
    QString m_shown;
    QStringList m_listenerErrors;
    QStringList m_notices;
    QObject m_context;
};

TEST_F(StoreReplaced, ABackupPutInPlaceIsFollowedAndTheWriteMadeMeanwhileRefused)
{
    // What the desk shows before the restore (v2 changed, v1 removed, v3 new since the backup)
    // and what the backup holds; the desk notices at its next write, or by itself.
    const struct
    {
        const char *name;
        bool writeFirst;
    } cases[] = {{"a write comes first", true}, {"no write: the desk looks by itself", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!m_db)
            openDesk();
        ASSERT_FALSE(set("v1", 1));
        ASSERT_FALSE(set("v2", 2));
        const QString backup = path("backup.sqlite");
        QString error;
        ASSERT_TRUE(SqliteBackend::copyStore(m_store, backup, 5000, &error)) << error.toStdString();
        ASSERT_FALSE(set("v3", 3));
        ASSERT_FALSE(set("v2", 20));
        ASSERT_FALSE(remove("v1"));
        ASSERT_TRUE(waitFor([&] { return m_shown == "v2:20,v3:3"; })) << m_shown.toStdString();
        m_notices.clear();

        moveAway();
        ASSERT_TRUE(QFile::copy(backup, m_store));
        if (c.writeFirst) {
            const std::optional<Error> refused = set("v4", 4);
            ASSERT_TRUE(refused) << "a write into the files moved away was reported saved";
            EXPECT_TRUE(refused->message.contains("Nothing was written") &&
                        refused->message.contains(m_store))
                << refused->message.toStdString();
        }
        EXPECT_TRUE(waitFor([&] { return m_shown == "v1:1,v2:2"; })) << m_shown.toStdString();
        ASSERT_TRUE(waitFor([&] { return !m_notices.isEmpty(); }));
        // Moved away, or replaced, as the desk happened to look between the two steps.
        EXPECT_TRUE(m_notices.first().contains("while this desk had it open") &&
                    m_notices.first().contains("read every list again") &&
                    m_notices.first().contains(m_store))
            << m_notices.first().toStdString();

        // Writes go to the store at the path from now on; the files moved away are as they were.
        ASSERT_FALSE(set("v5", 5));
        EXPECT_TRUE(waitFor([&] { return m_shown == "v1:1,v2:2,v5:5"; })) << m_shown.toStdString();
        m_db.reset();
        EXPECT_EQ(fileHolds(m_store), "v1:1,v2:2,v5:5");
        EXPECT_EQ(fileHolds(path("away/store.sqlite")), "v2:20,v3:3");

        QDir(path("away")).removeRecursively();
        for (const QString &file : {m_store, m_store + "-wal", m_store + "-shm", backup})
            QFile::remove(file);
        m_listenerErrors.clear();
        m_notices.clear();
        m_shown.clear();
    }
}

TEST_F(StoreReplaced, WhileNoStoreIsAtThePathWritesAndListsSaySoAndItIsOpenedOnceThere)
{
    ASSERT_FALSE(set("v1", 1));
    const QString backup = path("backup.sqlite");
    QString error;
    ASSERT_TRUE(SqliteBackend::copyStore(m_store, backup, 5000, &error)) << error.toStdString();
    ASSERT_FALSE(set("v2", 2));
    ASSERT_TRUE(waitFor([&] { return m_shown == "v1:1,v2:2"; })) << m_shown.toStdString();

    moveAway();
    // Nothing is made in its place: an empty store there would hide the restore.
    const std::optional<Error> refused = set("v3", 3);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, Error::Code::Unavailable);
    EXPECT_TRUE(refused->message.contains("moved away")) << refused->message.toStdString();
    ASSERT_TRUE(waitFor([&] { return !m_listenerErrors.isEmpty(); }));
    EXPECT_TRUE(m_listenerErrors.first().contains("moved away"))
        << m_listenerErrors.first().toStdString();
    EXPECT_FALSE(QFile::exists(m_store));

    ASSERT_TRUE(QFile::copy(backup, m_store));
    EXPECT_TRUE(waitFor([&] { return m_shown == "v1:1"; })) << m_shown.toStdString();
    ASSERT_FALSE(set("v4", 4));
    EXPECT_TRUE(waitFor([&] { return m_shown == "v1:1,v4:4"; })) << m_shown.toStdString();
    EXPECT_EQ(fileHolds(path("away/store.sqlite")), "v1:1,v2:2");
}

// An empty file put at the path is named as the store cut short that it is, not as a backup.
TEST_F(StoreReplaced, AnEmptyFileInPlaceIsNamedAsAStoreCutShort)
{
    ASSERT_FALSE(set("v1", 1));
    moveAway();
    QFile empty(m_store);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const std::optional<Error> refused = set("v2", 2);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->message.contains("empty (0 bytes)") &&
                refused->message.contains("cut short") && !refused->message.contains("backup"))
        << refused->message.toStdString();
    EXPECT_EQ(QFileInfo(m_store).size(), 0) << "left as it is";
    EXPECT_EQ(fileHolds(path("away/store.sqlite")), "v1:1");
}

// The store emptied where it is (the same file): no write is reported saved into the log alone,
// and the file and its log are left as they are for a backup to be put back.
TEST_F(StoreReplaced, AStoreEmptiedInPlaceIsNamedAsCutShortAndTakesNoWrite)
{
    ASSERT_FALSE(set("v1", 1));
    QFile same(m_store);
    ASSERT_TRUE(same.open(QIODevice::ReadWrite));
    ASSERT_TRUE(same.resize(0));
    same.close();
    for (const char *id : {"v2", "v3"}) {
        SCOPED_TRACE(id);
        const std::optional<Error> refused = set(id, 2);
        ASSERT_TRUE(refused) << "reported saved into an emptied store";
        EXPECT_TRUE(refused->message.contains("empty (0 bytes)") &&
                    refused->message.contains("cut short") && !refused->message.contains("backup"))
            << refused->message.toStdString();
    }
    EXPECT_EQ(QFileInfo(m_store).size(), 0) << "left as it is";
    EXPECT_TRUE(QFileInfo::exists(m_store + QStringLiteral("-wal"))) << "its log is kept";
}

TEST_F(StoreReplaced, ALogTakenAwayUnderTheDeskIsNamed)
{
    ASSERT_FALSE(set("v1", 1));
    const QString elsewhere = path("elsewhere-wal");
    ASSERT_TRUE(QFile::rename(m_store + "-wal", elsewhere));
    const qint64 size = QFileInfo(elsewhere).size();
    const std::optional<Error> refused = set("v2", 2);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->message.contains(m_store + "-wal") &&
                refused->message.contains("moved away"))
        << refused->message.toStdString();
    // Nothing of the write went into the log taken away.
    m_db.reset();
    EXPECT_EQ(QFileInfo(elsewhere).size(), size);
}

TEST_F(StoreReplaced, AFileWrittenOverTheOpenOneIsNamedAndLetGo)
{
    // Bytes copied over the open file (the same inode): nothing in its name tells, but SQLite
    // reads it as damaged. The store names that, lets its connection (and its locks) go, and
    // opens the store at the path again once one is there.
    m_db.reset();
    QString error;
    auto store = SqliteBackend::open(m_store, &error);
    ASSERT_TRUE(store) << error.toStdString();
    Error e;
    ASSERT_TRUE(store->commit({{Mutation::Kind::Set, "visits", "v1", {{"n", 1}}}}, &e));
    const QString backup = path("backup.sqlite");
    ASSERT_TRUE(SqliteBackend::copyStore(m_store, backup, 5000, &error)) << error.toStdString();
    {
        // The log written into the file, as a full log is at a commit.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(m_store.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    QFile file(m_store);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(QByteArray(bytes.size(), 'x')), bytes.size());
    file.close();

    QList<DocumentSnapshot> documents;
    std::int64_t sequence = 0;
    ASSERT_FALSE(store->query({"visits", {}}, &documents, &sequence, &e));
    EXPECT_TRUE(e.message.contains("damaged")) << e.message.toStdString();
    // Let go: the next call names what happened, and nothing else holds the file.
    ASSERT_FALSE(store->commit({{Mutation::Kind::Set, "visits", "v2", {{"n", 2}}}}, &e));
    EXPECT_TRUE(e.message.contains("Nothing was written") && e.message.contains(m_store) &&
                e.message.contains("damaged"))
        << e.message.toStdString();

    // A store put back at the path is opened, said, and read again.
    ASSERT_TRUE(QFile::remove(m_store) && QFile::remove(m_store + "-wal") &&
                QFile::remove(m_store + "-shm"));
    ASSERT_TRUE(QFile::copy(backup, m_store));
    ASSERT_TRUE(waitFor([&] {
        return store->query({"visits", {}}, &documents, &sequence, &e);
    })) << e.message.toStdString();
    ASSERT_EQ(documents.size(), 1);
    EXPECT_EQ(documents[0].documentID(), "v1");
    EXPECT_TRUE(store->takeRereadNotice().contains("read every list again"));
    QList<ChangeEntry> changes;
    bool gap = false;
    ASSERT_TRUE(store->changesSince(sequence, 100, &changes, &gap, &e));
    EXPECT_TRUE(gap);
}

TEST_F(StoreReplaced, AnUploadIntoAStoreReplacedIsRefusedAndNamed)
{
    QString error;
    auto objects = FolderStorage::open(m_store, path("store.sqlite.objects"), &error);
    ASSERT_TRUE(objects) << error.toStdString();
    Error e;
    ASSERT_TRUE(objects->put("photos/a.jpg", "a", "image/jpeg", nullptr, &e))
        << e.message.toStdString();
    const QString backup = path("backup.sqlite");
    ASSERT_TRUE(SqliteBackend::copyStore(m_store, backup, 5000, &error)) << error.toStdString();
    moveAway();
    ASSERT_TRUE(QFile::copy(backup, m_store));
    for (const bool put : {true, false}) {
        const bool done = put ? objects->put("photos/b.jpg", "b", "image/jpeg", nullptr, &e)
                              : objects->remove("photos/a.jpg", &e);
        EXPECT_FALSE(done);
        EXPECT_TRUE(e.message.contains("nothing was written") && e.message.contains("replaced"))
            << e.message.toStdString();
    }
}

// The objects folder moved away under the desk, its store file staying: the folder held open
// is no longer the one at its path, so nothing is written into, read from or removed from either
// (a put that lands in the folder moved away would be reported saved yet be missing).
TEST_F(StoreReplaced, AnObjectsFolderReplacedUnderTheDeskIsRefusedAndNamed)
{
    const QString folder = path("store.sqlite.objects");
    const struct
    {
        const char *name;
        std::function<bool()> inPlace; // what is at the folder's path once it is moved away
        const char *says;
    } cases[] = {
        {"an empty folder in its place", [&] { return QDir().mkdir(folder); }, "was replaced"},
        {"nothing in its place", [] { return true; }, "was moved away"},
        {"a link to it in its place", [&] { return QFile::link(path("moved"), folder); },
         "was replaced"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        auto objects = FolderStorage::open(m_store, folder, &error);
        ASSERT_TRUE(objects) << error.toStdString();
        Error e;
        ASSERT_TRUE(objects->put("c/a.pdf", "a", "application/pdf", nullptr, &e))
            << e.message.toStdString();
        QUrl url;
        ASSERT_TRUE(objects->downloadUrl("c/a.pdf", &url, &e)) << e.message.toStdString();
        QString stored, token;
        ASSERT_TRUE(parseDownloadUrl(url, &stored, &token));
        ASSERT_TRUE(QFile::rename(folder, path("moved")));
        ASSERT_TRUE(c.inPlace());

        QByteArray bytes;
        QString type;
        const struct
        {
            const char *call;
            std::function<bool()> done;
            bool writes;
        } calls[] = {
            {"put", [&] { return objects->put("c/b.pdf", "b", "application/pdf", nullptr, &e); },
             true},
            {"remove", [&] { return objects->remove("c/a.pdf", &e); }, true},
            {"read", [&] { return objects->read("c/a.pdf", token, {}, &bytes, &type, &e); }, false},
            {"downloadUrl", [&] { return objects->downloadUrl("c/a.pdf", &url, &e); }, false},
        };
        for (const auto &call : calls) {
            SCOPED_TRACE(call.call);
            e = {};
            EXPECT_FALSE(call.done());
            EXPECT_TRUE(e.message.contains("the objects folder " + folder + " " + c.says) &&
                        e.message.contains("nothing was written") == call.writes)
                << e.message.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(path("moved/c/b.pdf")));
        EXPECT_TRUE(QFileInfo::exists(path("moved/c/a.pdf")));
        EXPECT_FALSE(!QFileInfo(folder).isSymLink() && QFileInfo::exists(folder + "/c"));

        // The folder put back is the one held: everything works again.
        if (QFileInfo(folder).isSymLink()) {
            ASSERT_TRUE(QFile::remove(folder));
        } else if (QFileInfo::exists(folder)) {
            ASSERT_TRUE(QDir().rmdir(folder));
        }
        ASSERT_TRUE(QFile::rename(path("moved"), folder));
        EXPECT_TRUE(objects->read("c/a.pdf", token, {}, &bytes, &type, &e))
            << e.message.toStdString();
        EXPECT_EQ(bytes, "a");
        EXPECT_TRUE(objects->remove("c/a.pdf", &e)) << e.message.toStdString();
    }
}

} // namespace
