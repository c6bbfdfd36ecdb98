#include "ObjectFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cloud {

namespace {

// Set once the kernel (or a sandbox in front of it) turned openat2 down.
std::atomic<bool> g_noOpenat2{false};

// What failed with ENOTDIR may be a link: O_DIRECTORY | O_NOFOLLOW says "not a folder" for one.
int linkOr(int failed, int folder, const char *name)
{
    struct stat st = {};
    if ((failed == ENOTDIR || failed == ELOOP) &&
        ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return ELOOP;
    return failed;
}

int syncPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int failed = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    return failed;
}

} // namespace

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FileHandle::~FileHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int FileHandle::sync() const
{
    return ::fsync(m_fd) == 0 ? 0 : errno;
}

std::pair<QString, QString> splitObjectPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {QString(), path};
    return {path.left(slash), path.mid(slash + 1)};
}

int ObjectFolder::open(const QString &path, bool make, ObjectFolder *folder, Resolution resolution)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QByteArray name = QFile::encodeName(absolute);
    const auto openIt = [&] {
        return ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    };
    int fd = openIt();
    if (fd < 0 && errno == ENOENT && make) {
        // The folders above it may be reached through links; each one made is synced in its
        // parent, so that a power cut does not take away a folder that a stored file is in.
        QStringList made; // the deepest last
        for (QString f = absolute; !QFileInfo::exists(f) && QFileInfo(f).absolutePath() != f;
             f = QFileInfo(f).absolutePath())
            made.prepend(f);
        const QString parent = QFileInfo(absolute).absolutePath();
        if (!QDir().mkpath(parent))
            return errno != 0 ? errno : EACCES;
        // The folder itself with mkdir, which does not follow a link put in its place.
        if (::mkdir(name.constData(), 0755) != 0 && errno != EEXIST)
            return errno;
        for (const QString &f : std::as_const(made))
            if (const int failed = syncPath(QFileInfo(f).absolutePath()); failed != 0)
                return failed;
        fd = openIt();
    }
    if (fd < 0) {
        const int failed = errno;
        struct stat st = {};
        if ((failed == ENOTDIR || failed == ELOOP) && ::lstat(name.constData(), &st) == 0 &&
            S_ISLNK(st.st_mode))
            return ELOOP;
        return failed;
    }
    folder->m_handle = FileHandle(fd);
    folder->m_resolution = resolution;
    return 0;
}

FileHandle ObjectFolder::folder(const QString &relative, bool make, int *failed) const
{
    return resolve(QFile::encodeName(relative), O_RDONLY | O_DIRECTORY, 0, make, failed);
}

FileHandle ObjectFolder::file(const QString &relative, int flags, int *failed, mode_t mode) const
{
    if (relative.isEmpty()) {
        *failed = EISDIR;
        return {};
    }
    return resolve(QFile::encodeName(relative), flags, mode, false, failed);
}

FileHandle ObjectFolder::resolve(const QByteArray &relative, int flags, mode_t mode, bool make,
                                 int *failed) const
{
    *failed = 0;
    if (!m_handle) {
        *failed = ENOENT;
        return {};
    }
    if (relative.isEmpty()) {
        const int fd = ::fcntl(m_handle.get(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            *failed = errno;
        return FileHandle(fd);
    }
    if (m_resolution == Resolution::Kernel && !g_noOpenat2.load(std::memory_order_relaxed)) {
        open_how how = {};
        how.flags = std::uint64_t(flags | O_CLOEXEC);
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;
        // A link anywhere, the last name included, is ELOOP; ".." and absolute names cannot
        // climb out either.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd =
            ::syscall(SYS_openat2, m_handle.get(), relative.constData(), &how, sizeof how);
        if (fd >= 0)
            return FileHandle(int(fd));
        const int e = errno;
        if (e == ENOSYS || e == EPERM || e == E2BIG)
            g_noOpenat2 = true; // a kernel before 5.6, or a sandbox that does not let it through
        else if (e == EXDEV)
            return *failed = ELOOP, FileHandle();
        else if (e != EAGAIN && e != EINVAL && !(e == ENOENT && make))
            return *failed = e, FileHandle();
        // Otherwise the steps below, which refuse the same names.
    }
    return steps(relative, flags, mode, make, failed);
}

FileHandle ObjectFolder::steps(const QByteArray &relative, int flags, mode_t mode, bool make,
                               int *failed) const
{
    const QList<QByteArray> names = relative.split('/');
    FileHandle at(::fcntl(m_handle.get(), F_DUPFD_CLOEXEC, 0));
    if (!at) {
        *failed = errno;
        return {};
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray &name = names[i];
        if (name.isEmpty() || name == "." || name == "..") {
            *failed = EINVAL;
            return {};
        }
        const bool last = i + 1 == names.size();
        const int how = (last ? flags : O_RDONLY | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC;
        const bool folder = (how & O_DIRECTORY) != 0;
        int fd = ::openat(at.get(), name.constData(), how, mode);
        if (fd < 0 && errno == ENOENT && make && folder) {
            // Synced in its parent before anything is put in it.
            if (::mkdirat(at.get(), name.constData(), 0755) == 0) {
                if (const int e = at.sync(); e != 0)
                    return *failed = e, FileHandle();
            } else if (errno != EEXIST) {
                return *failed = errno, FileHandle();
            }
            fd = ::openat(at.get(), name.constData(), how, mode);
        }
        if (fd < 0) {
            *failed = linkOr(errno, at.get(), name.constData());
            return {};
        }
        at = FileHandle(fd);
    }
    return at;
}

} // namespace cloud
