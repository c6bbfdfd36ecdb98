#pragma once

// The seam between Storage and where object bytes live. Methods may be called from any thread;
// implementations lock as needed. Failures return false and fill *error.

#include "Storage.h"

namespace cloud {

class StorageBackend
{
public:
    virtual ~StorageBackend() = default;
    // Stores (or replaces) the object; an existing object keeps its download token.
    virtual bool put(const QString &path, const QByteArray &bytes, const QString &contentType,
                     StorageMetadata *metadata, Error *error) = 0;
    // NotFound for a missing object.
    virtual bool downloadUrl(const QString &path, QUrl *url, Error *error) = 0;
    // The bytes of the object when `token` is its token, read in chunks within `limits`:
    // ResourceExhausted past limits.maxBytes, Unavailable once cancelled; nothing beyond the
    // limit is ever held in memory.
    virtual bool read(const QString &path, const QString &token, const ObjectReadLimits &limits,
                      QByteArray *bytes, QString *contentType, Error *error) = 0;
    // Removes the object; its download addresses stop resolving. NotFound for a missing object.
    virtual bool remove(const QString &path, Error *error) = 0;
    // For a closing desk: a put waiting for another program's lock gives up at once, and so do
    // the calls after it.
    virtual void abandonWaits() {}
};

// Object paths: slash-separated segments, none empty, "." or ".."; no leading slash, no
// backslash, no control characters; at most 1024 characters.
bool isValidObjectPath(const QString &path);

// A new unguessable download token (40 characters of [A-Za-z0-9] from the system's generator).
QString newObjectToken();
// Compares tokens in constant time, so a guess learns nothing from how long it took.
bool sameObjectToken(const QString &a, const QString &b);

// velmora-object:///<percent-encoded path>?token=<token>
QUrl makeDownloadUrl(const QString &path, const QString &token);
bool parseDownloadUrl(const QUrl &url, QString *path, QString *token);

// The errors every backend gives for a read past its limit or one that was cancelled.
Error objectTooLarge(const QString &path, qint64 maxBytes);
Error objectReadCancelled(const QString &path);
inline bool readCancelled(const ObjectReadLimits &limits)
{
    return limits.cancelled && limits.cancelled->load(std::memory_order_relaxed);
}

} // namespace cloud
