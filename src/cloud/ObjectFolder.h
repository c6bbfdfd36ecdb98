#pragma once

// The objects folder of the embedded store, held open: every name in it is resolved beneath that
// one handle by the kernel and no link is followed, so that nothing put on the disk in the
// meantime (a link in place of a folder, a folder swapped for one) leads a write, a read or a
// removal out of it. Names are relative and checked first (isValidObjectPath: no "..", no empty
// or "." part).

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <utility>

namespace cloud {

// A file descriptor, closed when this goes.
class FileHandle
{
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileHandle &operator=(FileHandle &&other) noexcept;
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    ~FileHandle();

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // Syncs what the handle names (for a folder: the names made or removed in it); 0 or errno.
    int sync() const;

private:
    int m_fd = -1;
};

class ObjectFolder
{
public:
    // Kernel: openat2 (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) where the kernel has it, the steps
    // otherwise; Steps: one name at a time from the folder's handle, each opened with O_NOFOLLOW.
    // Both refuse the same names.
    enum class Resolution { Kernel, Steps };

    ObjectFolder() = default;

    // Opens the folder `path`, which may not itself be a link (the folders above it may); with
    // `make`, a missing one is made first, and every folder made synced in the one above it. 0 or
    // the errno: ENOENT when it is missing, ELOOP when it is a link, ENOTDIR when not a folder.
    static int open(const QString &path, bool make, ObjectFolder *folder,
                    Resolution resolution = Resolution::Kernel);

    bool isOpen() const { return bool(m_handle); }
    int handle() const { return m_handle.get(); }

    // The folder `relative` beneath this one (empty: this one). With `make`, the folders missing
    // on the way are made, each synced in its parent before anything goes into it. Fails with
    // ELOOP when a link stands anywhere on the way, ENOTDIR for something that is not a folder,
    // ENOENT for a missing one.
    FileHandle folder(const QString &relative, bool make, int *failed) const;
    // The file `relative` beneath this one, opened with `flags` of open(2) (O_CLOEXEC added) and
    // `mode` for a file made: ELOOP for a link on the way or in its place.
    FileHandle file(const QString &relative, int flags, int *failed, mode_t mode = 0) const;

private:
    FileHandle resolve(const QByteArray &relative, int flags, mode_t mode, bool make,
                       int *failed) const;
    FileHandle steps(const QByteArray &relative, int flags, mode_t mode, bool make,
                     int *failed) const;

    FileHandle m_handle;
    Resolution m_resolution = Resolution::Kernel;
};

// An object path's folder (empty for none) and the name of its file in it.
std::pair<QString, QString> splitObjectPath(const QString &path);

} // namespace cloud
