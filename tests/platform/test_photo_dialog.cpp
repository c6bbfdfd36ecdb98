// The photo dialog browsing the folder that holds the store: it lists the store's files without
// opening them, so the store keeps its locks, another process that opens and closes the store
// sees a connection still in use, and every later write of this process reaches the file.

#include "cloud/SqliteBackend.h"
#include "platform/ImagePicker.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QProcess>
#include <QScroller>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cloud;

namespace {

class PhotoDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QString error;
        m_store = SqliteBackend::open(storePath(), &error);
        ASSERT_TRUE(m_store) << error.toStdString();
        write("before", 1);
        ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(m_dir.filePath("knee.png")));
    }

    QString storePath() const { return m_dir.filePath("store.sqlite"); }

    void write(const QString &id, int value)
    {
        Error e;
        ASSERT_TRUE(m_store->commit(
            {{Mutation::Kind::Set, "payments", id, {{"consultation", Value(value)}}}}, &e))
            << e.message.toStdString();
    }

    // `velmora-admin export` of the store, as another process; its output.
    QByteArray exportByAnotherProcess() const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_CONFIG", m_dir.filePath("no-config/desk.conf"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(VELMORA_ADMIN, {"--store", "sqlite:" + storePath(), "export"});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }

    // Whether this process holds a POSIX lock on `file` (from /proc/locks).
    static bool holdsLockOn(const QString &file)
    {
        struct stat st;
        if (::stat(QFile::encodeName(file).constData(), &st) != 0)
            return false;
        QFile locks("/proc/locks");
        if (!locks.open(QIODevice::ReadOnly))
            return false;
        const QByteArray pid = QByteArray::number(::getpid());
        const QByteArray inode = ':' + QByteArray::number(qulonglong(st.st_ino));
        for (const QByteArray &line : locks.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            // "1: POSIX  ADVISORY  READ 1234 fd:01:5678 128 128"
            if (f.size() >= 6 && f[1] == "POSIX" && f[4] == pid && f[5].endsWith(inode))
                return true;
        }
        return false;
    }

    // Files this process has open that were deleted under it.
    static QStringList deletedOpenFiles()
    {
        QStringList deleted;
        const QDir fds("/proc/self/fd");
        for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System)) {
            const QString target = QFile::symLinkTarget(fds.filePath(fd));
            if (target.endsWith(" (deleted)"))
                deleted.append(target);
        }
        return deleted;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<SqliteBackend> m_store;
};

TEST_F(PhotoDialog, ListingTheStoresFolderLeavesItsLocksAndItsWrites)
{
    const QString wal = storePath() + "-wal", shm = storePath() + "-shm";
    ASSERT_TRUE(QFileInfo::exists(wal) && QFileInfo::exists(shm));
    ASSERT_TRUE(holdsLockOn(storePath()));
    ASSERT_TRUE(holdsLockOn(shm));

    QPointer<QFileDialog> dialog = platform::ImagePicker::createImageFileDialog(nullptr);
    ASSERT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    for (QAbstractItemView *list : dialog->findChildren<QAbstractItemView *>())
        EXPECT_TRUE(QScroller::hasScroller(list->viewport())) << "a list without finger drag";
    dialog->setNameFilter("All files (*)");
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setDirectory(m_dir.path());
    dialog->show();
    auto *model = dialog->findChild<QFileSystemModel *>();
    ASSERT_TRUE(model);
    // Every file listed, with the type and icon the detail view shows for it.
    for (const QString &file : {storePath(), wal, shm, m_dir.filePath("knee.png")}) {
        SCOPED_TRACE(file.toStdString());
        ASSERT_TRUE(platform::uitest::waitUntil([&] {
            const QModelIndex index = model->index(file);
            return index.isValid() && !model->type(index).isEmpty();
        }));
        model->data(model->index(file), Qt::DecorationRole);
    }
    platform::uitest::drainEvents();
    EXPECT_TRUE(model->type(model->index(m_dir.filePath("knee.png"))).contains("PNG"));

    EXPECT_TRUE(holdsLockOn(storePath()));
    EXPECT_TRUE(holdsLockOn(shm));

    exportByAnotherProcess();
    write("after", 2);
    EXPECT_TRUE(QFileInfo::exists(wal));
    EXPECT_TRUE(deletedOpenFiles().isEmpty()) << deletedOpenFiles().join(", ").toStdString();

    // A third process reads the write, and so does the store opened again.
    EXPECT_TRUE(exportByAnotherProcess().contains("\"after\"")) << "not seen by another process";
    delete dialog;
    m_store.reset();
    QString error;
    auto again = SqliteBackend::open(storePath(), &error);
    ASSERT_TRUE(again) << error.toStdString();
    std::optional<Data> doc;
    Error e;
    ASSERT_TRUE(again->get("payments", "after", &doc, &e));
    EXPECT_TRUE(doc && doc->value("consultation") == Value(2));
}

TEST_F(PhotoDialog, TheStoresFilesAreNoPhotos)
{
    ASSERT_TRUE(QFile::link(storePath(), m_dir.filePath("linked.sqlite")));
    const struct
    {
        const char *name;
        bool refused;
    } cases[] = {
        {"store.sqlite", true},  {"store.sqlite-wal", true}, {"store.sqlite-shm", true},
        {"linked.sqlite", true}, {"knee.png", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString why = platform::ImagePicker::checkPhotoFile(m_dir.filePath(c.name));
        EXPECT_EQ(!why.isEmpty(), c.refused) << why.toStdString();
    }
    EXPECT_TRUE(holdsLockOn(storePath()));

    // Once the store is closed, its old files are files like any other.
    m_store.reset();
    EXPECT_TRUE(platform::ImagePicker::checkPhotoFile(storePath()).isEmpty());
}

} // namespace
