/*
 * Reads a local regular file whole into memory, with an optional size cap and cooperative
 * cancellation. readRegularFile opens the path read-only, non-blocking and close-on-exec, and with
 * noFollow refuses a final symbolic link. It then hands the descriptor to readOpenedFile, and a
 * local guard closes it on every return. readOpenedFile checks the type and size with fstat, then
 * reads in 1 MiB chunks until end of file. `*bytes` is written only on Ok.
 */
#include "FileRead.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

namespace {

bool isCancelled(const std::atomic<bool> *cancelled)
{
    // A null flag means the read can never be cancelled. A relaxed load is enough because only the
    // flag itself is read.
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

} // namespace

FileRead readRegularFile(const QString &path, qint64 maxBytes, const std::atomic<bool> *cancelled,
                         bool noFollow, QByteArray *bytes, QString *reason)
{
    if (isCancelled(cancelled))
        return FileRead::Cancelled;
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        *reason = QString::fromLocal8Bit(strerror(errno));
        return FileRead::Unopenable;
    }
    // Closer closes the descriptor however readOpenedFile returns, including TooLarge and
    // Cancelled.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    return readOpenedFile(fd, maxBytes, cancelled, bytes, reason);
}

FileRead readOpenedFile(int fd, qint64 maxBytes, const std::atomic<bool> *cancelled,
                        QByteArray *bytes, QString *reason)
{
    // fstat says what was really opened, whatever a caller checked before.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return FileRead::NotRegular;
    // A negative maxBytes means there is no cap, and only the file's own size limits the read.
    const bool capped = maxBytes >= 0;
    if (capped && st.st_size > maxBytes)
        return FileRead::TooLarge;
    constexpr qint64 kChunk = 1024 * 1024;
    QByteArray out;
    out.reserve(qsizetype(capped ? qMin<qint64>(st.st_size, maxBytes) : st.st_size));
    for (;;) {
        // Cancellation is checked before each chunk, so a stop takes effect within one chunk.
        if (isCancelled(cancelled))
            return FileRead::Cancelled;
        // One byte past the cap tells a file that grew since fstat.
        const qint64 want = capped ? qMin(kChunk, maxBytes + 1 - out.size()) : kChunk;
        const qsizetype at = out.size();
        out.resize(at + qsizetype(want));
        const ssize_t got = ::read(fd, out.data() + at, size_t(want));
        // An interrupted read is trimmed back and retried as if nothing had happened.
        if (got < 0 && errno == EINTR) {
            out.resize(at);
            continue;
        }
        if (got < 0) {
            *reason = QString::fromLocal8Bit(strerror(errno));
            return FileRead::ReadFailed;
        }
        // The buffer shrinks to what was actually read. A count of 0 means end of file.
        out.resize(at + got);
        if (capped && out.size() > maxBytes)
            return FileRead::TooLarge;
        if (got == 0)
            break;
    }
    *bytes = std::move(out);
    return FileRead::Ok;
}

} // namespace base
