// The renderer run as a developer runs it, against a store of the clinic's: it only reads.

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

struct Result
{
    int code = -1;
    QString err;
    QByteArray out;
};

class Render : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString store() const { return "sqlite:" + path("clinic/store.sqlite"); }

    Result run(const QString &program, const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_CONFIG", path("config/desk.conf"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("PGPASSFILE", path("no-passfile"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(program, args);
        // A render waits for its pages and pictures within their own limits (about a minute).
        EXPECT_TRUE(p.waitForFinished(240000)) << program.toStdString();
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardError()),
                p.readAllStandardOutput()};
    }
    Result admin(const QStringList &args) { return run(VELMORA_ADMIN, args); }
    // Each stored object's bytes, by its path under the objects folder.
    QMap<QString, QByteArray> objects() const
    {
        QMap<QString, QByteArray> all;
        const QString root = path("clinic/store.sqlite.objects");
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            QFile file(f);
            all.insert(QDir(root).relativeFilePath(f),
                       it.fileInfo().isFile() && file.open(QIODevice::ReadOnly)
                           ? file.readAll()
                           : QByteArray("<folder>"));
        }
        return all;
    }

    // Every file in the store's folder (the objects folder's too), its bytes and when it was
    // last changed.
    QMap<QString, std::pair<QByteArray, qint64>> folder() const
    {
        QMap<QString, std::pair<QByteArray, qint64>> all;
        const QString root = path("clinic");
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            QFile file(f);
            all.insert(QDir(root).relativeFilePath(f),
                       {it.fileInfo().isFile() && file.open(QIODevice::ReadOnly)
                            ? file.readAll()
                            : QByteArray("<folder>"),
                        it.fileInfo().lastModified().toMSecsSinceEpoch()});
        }
        return all;
    }

    QTemporaryDir m_dir;
};

TEST_F(Render, ScenesOfAStoreLeaveItAsItWas)
{
    ASSERT_EQ(admin({"--store", store(), "seed-demo"}).code, 0);
    const QByteArray before = admin({"--store", store(), "export"}).out;
    ASSERT_GT(before.count('\n'), 40);
    const QMap<QString, QByteArray> objectsBefore = objects();
    ASSERT_FALSE(objectsBefore.isEmpty());

    // Rendered as a desk left the store (its log and the log's shared memory beside it), then
    // as a store whose log was written into it (the file alone).
    for (const bool withLog : {true, false}) {
        SCOPED_TRACE(withLog ? "with its log" : "the file alone");
        // The receipt viewer, the day board, the week and a payment screen: each reads what it
        // shows, the day board and the week through queries on a day's or a week's range.
        for (const char *scene : {"showconsultation", "dayboard", "calendar", "payment1"}) {
            SCOPED_TRACE(scene);
            if (!withLog) {
                sqlite3 *db = nullptr;
                ASSERT_EQ(sqlite3_open(path("clinic/store.sqlite").toUtf8().constData(), &db),
                          SQLITE_OK);
                // The last connection's close removes the log and its shared memory.
                EXPECT_EQ(
                    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
                    SQLITE_OK);
                sqlite3_close(db);
            }
            EXPECT_EQ(QFileInfo::exists(path("clinic/store.sqlite-wal")), withLog);
            EXPECT_EQ(QFileInfo::exists(path("clinic/store.sqlite-shm")), withLog);
            const QString png = path(QStringLiteral("%1.png").arg(QLatin1String(scene)));
            // Every file of the store's folder as it was, byte for byte and untouched, and none
            // made: a render builds no query index, nor moves the log's shared memory.
            const auto filesBefore = folder();
            const Result r = run(VELMORA_RENDER, {"--store", store(), "--width", "1024", "--height",
                                                  "768", QLatin1String(scene), png});
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            EXPECT_TRUE(folder() == filesBefore);
            EXPECT_FALSE(r.err.contains("no appointment of the store holds a receipt"));
            EXPECT_EQ(QImage(png).size(), QSize(1024, 768));
            EXPECT_EQ(admin({"--store", store(), "export"}).out, before);
            EXPECT_EQ(objects(), objectsBefore);
        }
    }
}

TEST_F(Render, AStoreWhoseLogCannotBeReadUntouchedIsRefusedInWords)
{
    ASSERT_EQ(admin({"--store", store(), "seed-demo"}).code, 0);
    ASSERT_GT(QFileInfo(path("clinic/store.sqlite-wal")).size(), 0);
    // Copied without the log's shared memory: reading the log would make it.
    ASSERT_TRUE(QFile::remove(path("clinic/store.sqlite-shm")));
    const auto filesBefore = folder();
    const Result r = run(VELMORA_RENDER, {"--store", store(), "--width", "1024", "--height", "768",
                                          "dayboard", path("dayboard.png")});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.err.contains("cannot be read without changing its files")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("no shared-memory file (-shm)")) << r.err.toStdString();
    EXPECT_TRUE(folder() == filesBefore);
}

} // namespace
