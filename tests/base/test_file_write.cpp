// A file written through FileWriter: whole under its name or not there, with the modes and
// replacing rules its callers count on, and the system's words when it fails.

#include "base/FileWrite.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using base::FileWriter;

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

unsigned modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

TEST(FileWrite, ReplacesOrKeepsAsAskedAndLeavesNothingElse)
{
    const mode_t umask = ::umask(022);
    QTemporaryDir dir;
    const QString file = dir.filePath("a.txt");
    const struct
    {
        const char *name;
        QByteArray before; // empty: no file
        unsigned beforeMode;
        FileWriter::Mode mode;
        std::optional<unsigned> permissions;
        bool written;
        unsigned modeAfter;
    } cases[] = {
        {"a new file, as any new file", {}, 0, FileWriter::Mode::Replace, {}, true, 0644},
        {"a new secret", {}, 0, FileWriter::Mode::Replace, 0600, true, 0600},
        {"a replaced file keeps its mode", "old", 0640, FileWriter::Mode::Replace, {}, true, 0640},
        {"a secret over a readable file", "old", 0644, FileWriter::Mode::Replace, 0600, true, 0600},
        {"new only, over nothing", {}, 0, FileWriter::Mode::NewOnly, {}, true, 0644},
        {"new only, over a file", "old", 0640, FileWriter::Mode::NewOnly, {}, false, 0640},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        if (!c.before.isEmpty()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.before);
            f.close();
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.beforeMode), 0);
        }
        QString error;
        FileWriter writer(file, c.mode, c.permissions);
        const bool ok = writer.open(&error) && writer.write("new", &error) && writer.commit(&error);
        EXPECT_EQ(ok, c.written) << error.toStdString();
        EXPECT_EQ(bytesOf(file), c.written ? QByteArray("new") : c.before);
        EXPECT_EQ(modeOf(file), c.modeAfter);
        EXPECT_EQ(writer.targetExists(), !c.written);
        if (!c.written) {
            EXPECT_EQ(error, QStringLiteral("File exists"));
        }
        EXPECT_EQ(namesIn(dir.path()), QStringList{"a.txt"});
    }
    ::umask(umask);
}

TEST(FileWrite, ALinkIsFollowedAndAFileNotCommittedIsNotThere)
{
    QTemporaryDir dir;
    // A link to the file: the file is replaced, the link stays.
    const QString real = dir.filePath("real.conf"), link = dir.filePath("link.conf");
    QString error;
    ASSERT_TRUE(base::writeFileWhole(real, "old", &error)) << error.toStdString();
    ASSERT_TRUE(QFile::link(real, link));
    ASSERT_TRUE(base::writeFileWhole(link, "new", &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(bytesOf(real), "new");

    // Written but dropped before commit: nothing under the name, no temporary beside it.
    {
        FileWriter writer(dir.filePath("dropped.txt"));
        ASSERT_TRUE(writer.open(&error));
        ASSERT_TRUE(writer.write("half", &error));
    }
    EXPECT_EQ(namesIn(dir.path()), (QStringList{"link.conf", "real.conf"}));

    // A folder that is not there: the system's words.
    EXPECT_FALSE(base::writeFileWhole(dir.filePath("gone/x.txt"), "x", &error));
    EXPECT_EQ(error, QStringLiteral("No such file or directory"));
}

TEST(FileWrite, OnAFullDiskTheEarlierFileStays)
{
    VELMORA_ON_SMALL_DISK(64 * 1024, disk);
    const QString file = disk + "/desk.conf";
    QString error;
    ASSERT_TRUE(base::writeFileWhole(file, "store=sqlite:/srv/clinic.sqlite\n", &error));
    const QString filler = platform::testing::fillDisk(disk, 0);
    ASSERT_FALSE(filler.isEmpty());
    // Sizes around the 16 KiB a buffered writer holds back until its last flush.
    for (const qsizetype size : {1, 900, 16383, 16384, 16385, 40000}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(base::writeFileWhole(file, QByteArray(size, 'x'), &error));
        EXPECT_EQ(error, QStringLiteral("No space left on device"));
        EXPECT_EQ(bytesOf(file), "store=sqlite:/srv/clinic.sqlite\n");
        EXPECT_EQ(namesIn(disk), (QStringList{"desk.conf", "filler"}));
    }
    // With room again, it is written.
    QFile::remove(filler);
    EXPECT_TRUE(base::writeFileWhole(file, QByteArray(40000, 'x'), &error)) << error.toStdString();
    EXPECT_EQ(bytesOf(file), QByteArray(40000, 'x'));
}

TEST(FileWrite, ANameIsGivenOnlyWhereNothingIs)
{
    // What a backup does last: its copy and objects folder take their names, and whatever
    // appeared under those names meanwhile (a file, an empty folder) stays as it is.
    QTemporaryDir dir;
    QString error;
    const struct
    {
        const char *name;
        bool folder;       // a folder is renamed, else a file
        const char *there; // what is at the name already: "", "file" or "folder"
        int result;
    } cases[] = {
        {"a file where nothing is", false, "", 0},
        {"a file onto a file", false, "file", EEXIST},
        {"a folder where nothing is", true, "", 0},
        {"a folder onto an empty folder", true, "folder", EEXIST},
        {"a folder onto a file", true, "file", EEXIST},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString from = dir.filePath("from"), to = dir.filePath("to");
        QDir(from).removeRecursively();
        QFile::remove(from);
        QDir(to).removeRecursively();
        QFile::remove(to);
        if (c.folder) {
            ASSERT_TRUE(QDir().mkpath(from + "/inside"));
        } else {
            ASSERT_TRUE(base::writeFileWhole(from, "mine", &error));
        }
        if (QByteArray(c.there) == "file") {
            ASSERT_TRUE(base::writeFileWhole(to, "theirs", &error));
        } else if (QByteArray(c.there) == "folder") {
            ASSERT_TRUE(QDir().mkpath(to));
        }

        EXPECT_EQ(base::renameNoReplace(from, to), c.result);
        if (c.result == 0) {
            EXPECT_FALSE(QFileInfo::exists(from));
            EXPECT_TRUE(c.folder ? QFileInfo(to + "/inside").isDir() : bytesOf(to) == "mine");
        } else {
            EXPECT_TRUE(c.folder ? QFileInfo(from + "/inside").isDir() : bytesOf(from) == "mine");
            EXPECT_TRUE(QByteArray(c.there) == "file" ? bytesOf(to) == "theirs"
                                                      : namesIn(to).isEmpty());
        }
    }
}

} // namespace
