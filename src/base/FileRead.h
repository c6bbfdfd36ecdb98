#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

namespace base {

// How reading a local file within a cap ended.
enum class FileRead { Ok, Unopenable, NotRegular, TooLarge, Cancelled, ReadFailed };

// Reads `path` whole, in chunks, holding at most `maxBytes` + 1 bytes (no cap when negative) and
// stopping once `cancelled` turns true. Only a regular file is read, opened non-blocking (a FIFO
// swapped in after a caller's check cannot hold the thread) and, with `noFollow`, without
// following a final link. `*reason` says why for Unopenable and ReadFailed.
FileRead readRegularFile(const QString &path, qint64 maxBytes, const std::atomic<bool> *cancelled,
                         bool noFollow, QByteArray *bytes, QString *reason);
// The same for a file the caller opened (non-blocking, for a FIFO put in its place); `fd` stays
// open. Never Unopenable.
FileRead readOpenedFile(int fd, qint64 maxBytes, const std::atomic<bool> *cancelled,
                        QByteArray *bytes, QString *reason);

} // namespace base
