/*
 * Writes files all or nothing. FileWriter::open creates a uniquely named hidden temporary file
 * beside the target with O_EXCL. write() appends to it through writeAll, and seal() fsyncs and
 * closes it. commit() and tryCommit() then rename it over the target (Replace) or only onto a free
 * name (NewOnly, through renameNoReplace), and sync the folder. discard() closes and unlinks the
 * temporary; it runs when a write, seal or rename fails and in the destructor. The one exception
 * is a NewOnly name clash in tryCommit, which keeps the sealed temporary so retarget() can try
 * another name.
 */
#include "FileWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

int writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        // Each call asks for at most 1 GiB (1 << 30), and a short write just advances the pointer
        // and loops.
        const ssize_t n = ::write(fd, data, size_t(qMin<qint64>(size, 1 << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that accepts 0 bytes returns EIO instead of looping forever.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        data += n;
        size -= n;
    }
    return 0;
}

int syncToDisk(const QString &path)
{
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // An fsync error takes priority over a close error, and an EINTR from close is not counted.
    int failed = ::fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 && failed == 0 && errno != EINTR)
        failed = errno;
    return failed;
}

int renameNoReplace(const QString &fromPath, const QString &toPath)
{
    const QByteArray from = encoded(fromPath), to = encoded(toPath);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS means the flag or the call is unsupported, so the fallback below runs. Any
    // other errno is final.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag. link() does not replace a file either; a folder is
    // looked at first, the best that is left.
    struct stat st;
    // A folder cannot be hard-linked, so the target name is checked for absence and the folder is
    // renamed.
    if (::lstat(from.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (::lstat(to.constData(), &st) == 0)
            return EEXIST;
        return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
    }
    // link() fails with EEXIST when the target already exists. On success the old name is removed,
    // leaving the file only under `to`.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

QString systemErrorText(int code)
{
    const QString text = QString::fromLocal8Bit(std::strerror(code));
    return text.isEmpty() ? QStringLiteral("system error %1").arg(code) : text;
}

FileWriter::FileWriter(const QString &path, Mode mode, std::optional<unsigned> permissions)
    : m_path(path), m_mode(mode), m_permissions(permissions)
{
    // A link is followed as QSaveFile follows it: the file it names is the one replaced.
    const QFileInfo info(path);
    // In Replace mode an existing symbolic link resolves to its target file, so the rename
    // replaces that file instead of the link.
    if (mode == Mode::Replace && info.isSymLink() && info.exists())
        m_path = info.canonicalFilePath();
}

FileWriter::~FileWriter()
{
    discard();
}

void FileWriter::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(encoded(m_temporary).constData());
    m_temporary.clear();
}

bool FileWriter::open(QString *error)
{
    discard();
    m_targetExists = false;
    const QFileInfo target(m_path);
    unsigned mode = 0666; // less the umask, as for any new file
    bool chosen = true;
    struct stat st;
    // The mode is chosen in this order: explicit permissions, then an existing regular file's bits
    // in Replace mode, then 0666 reduced by the umask (with chosen set to false).
    if (m_permissions)
        mode = *m_permissions;
    else if (m_mode == Mode::Replace && ::stat(encoded(m_path).constData(), &st) == 0 &&
             S_ISREG(st.st_mode))
        mode = st.st_mode & 07777;
    else
        chosen = false;
    // The temporary lives in the target's own folder, so the later rename stays within one file
    // system. Only a name collision (EEXIST) leads to another of the 10 attempts.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QString name = target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                             QStringLiteral(".writing-") +
                             QString::number(QRandomGenerator::global()->generate(), 36);
        m_fd = ::open(encoded(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      mode_t(mode));
        if (m_fd >= 0) {
            m_temporary = name;
            break;
        }
        if (errno != EEXIST) {
            *error = systemErrorText(errno);
            return false;
        }
    }
    if (m_fd < 0) {
        *error = systemErrorText(EEXIST);
        return false;
    }
    // Chosen modes hold whatever the umask says, from the first byte on.
    if (chosen && ::fchmod(m_fd, mode_t(mode)) != 0) {
        *error = systemErrorText(errno);
        discard();
        return false;
    }
    return true;
}

bool FileWriter::write(const char *data, qint64 size, QString *error)
{
    if (m_fd < 0) {
        *error = systemErrorText(EBADF);
        return false;
    }
    if (const int failed = writeAll(m_fd, data, size); failed != 0) {
        *error = systemErrorText(failed);
        discard();
        return false;
    }
    return true;
}

bool FileWriter::seal(QString *error)
{
    // A temporary with no open descriptor has already been sealed (as after a NewOnly clash), so
    // sealing again succeeds.
    if (m_fd < 0) {
        if (!m_temporary.isEmpty())
            return true;
        *error = systemErrorText(EBADF);
        return false;
    }
    // Some file systems report a full disk only when the data reaches it: at fsync or close.
    const int fd = m_fd;
    // The descriptor is cleared before syncing, so a later discard() will not close it a second
    // time.
    m_fd = -1;
    int failed = ::fsync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 && failed == 0 && errno != EINTR)
        failed = errno;
    if (failed != 0) {
        *error = systemErrorText(failed);
        discard();
        return false;
    }
    return true;
}

void FileWriter::retarget(const QString &path)
{
    // Only the destination changes; the sealed temporary is kept for the next tryCommit.
    m_path = path;
    m_targetExists = false;
}

bool FileWriter::commit(QString *error)
{
    if (tryCommit(error))
        return true;
    discard();
    return false;
}

bool FileWriter::tryCommit(QString *error)
{
    if (!seal(error))
        return false;
    int failed = 0;
    // In Replace mode, rename() swaps the new file in over any existing one in a single step.
    if (m_mode == Mode::NewOnly)
        failed = renameNoReplace(m_temporary, m_path);
    else if (::rename(encoded(m_temporary).constData(), encoded(m_path).constData()) != 0)
        failed = errno;
    if (failed != 0) {
        // Only an EEXIST clash in NewOnly mode keeps the temporary; every other failure removes
        // it.
        m_targetExists = failed == EEXIST;
        *error = systemErrorText(failed);
        if (!(m_targetExists && m_mode == Mode::NewOnly))
            discard();
        return false;
    }
    // The name is cleared so that the destructor's discard() does not unlink the file that was
    // just committed.
    m_temporary.clear();
    // The name is already in place and whole: a folder that cannot be synced only leaves the
    // rename to the system's next sync.
    syncToDisk(QFileInfo(m_path).absolutePath());
    return true;
}

bool writeFileWhole(const QString &path, const QByteArray &bytes, QString *error,
                    FileWriter::Mode mode, std::optional<unsigned> permissions)
{
    FileWriter file(path, mode, permissions);
    // The calls short-circuit, and on any failure the writer's destructor discards the temporary.
    return file.open(error) && file.write(bytes, error) && file.commit(error);
}

} // namespace base
