// The renderer run as a developer runs it, against a store of the clinic's: it only reads.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

    QTemporaryDir m_dir;
};

TEST_F(Render, ScenesOfAStoreLeaveItAsItWas)
{
    ASSERT_EQ(admin({"--store", store(), "seed-demo"}).code, 0);
    const QByteArray before = admin({"--store", store(), "export"}).out;
    ASSERT_GT(before.count('\n'), 40);
    const QMap<QString, QByteArray> objectsBefore = objects();
    ASSERT_FALSE(objectsBefore.isEmpty());

    // The store's own files, byte for byte: a render builds no query index in them either.
    const auto storeFiles = [this] {
        QMap<QString, QByteArray> all;
        for (const char *suffix : {"", "-wal"}) {
            QFile f(path("clinic/store.sqlite") + QLatin1String(suffix));
            all.insert(QLatin1String(suffix),
                       f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>"));
        }
        return all;
    };
    const QMap<QString, QByteArray> filesBefore = storeFiles();
    ASSERT_GT(filesBefore.value("-wal").size(), 0);

    // The receipt viewer, the day board, the week and a payment screen: each reads what it
    // shows, the day board and the week through queries on a day's or a week's range.
    for (const char *scene : {"showconsultation", "dayboard", "calendar", "payment1"}) {
        SCOPED_TRACE(scene);
        const QString png = path(QStringLiteral("%1.png").arg(QLatin1String(scene)));
        const Result r = run(VELMORA_RENDER, {"--store", store(), "--width", "1024", "--height",
                                              "768", QLatin1String(scene), png});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(storeFiles() == filesBefore);
        EXPECT_FALSE(r.err.contains("no appointment of the store holds a receipt"));
        EXPECT_EQ(QImage(png).size(), QSize(1024, 768));
        EXPECT_EQ(admin({"--store", store(), "export"}).out, before);
        EXPECT_EQ(objects(), objectsBefore);
    }
}

} // namespace
