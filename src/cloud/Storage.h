#pragma once

// Object storage: bytes addressed by a slash-separated path, beside the document store.
// Download addresses look like velmora-object:///<path>?token=<unguessable> (the path is kept
// out of the host part, which URLs fold to lower case) and are resolved
// only through Storage::resolve, which checks the token and refuses paths that leave the store.

#include "Firestore.h"
#include "UnsavedWrite.h"

#include <QByteArray>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <memory>

namespace cloud {

// Bytes one read of an object takes at most, unless the caller sets its own cap.
inline constexpr qint64 kMaxObjectReadBytes = 32 * 1024 * 1024;

// How far one read of an object may go. The object is read in chunks: a read stops, without
// taking the rest, once it passes maxBytes or `cancelled` turns true.
struct ObjectReadLimits
{
    qint64 maxBytes = kMaxObjectReadBytes;
    const std::atomic<bool> *cancelled = nullptr;
};

class StorageBackend;
class StorageContext;
class StorageReference;

// An upload the desk was given whose bytes are still being made (a photo being encoded), from
// that moment: until its bytes are put, or its failure is told to the screen that gave it while
// the desk is open, the closing desk names it. Main thread only.
class PendingUpload
{
public:
    PendingUpload() = default;
    // The bytes are ready: putData follows at once and answers for the upload from there.
    void ready() const;
    // The bytes could not be made, and `reason` is being told to the screen that gave them.
    void failed(const QString &reason) const;

private:
    friend class StorageReference;
    std::shared_ptr<StorageContext> m_context;
    std::uint64_t m_upload = 0;
};

struct StorageMetadata
{
    QString path;
    QString contentType;
    qint64 size = 0;
};

class StorageReference
{
public:
    StorageReference child(const QString &path) const;
    const QString &fullPath() const { return m_path; }

    void putData(const QByteArray &bytes, const QString &contentType,
                 std::function<void(const StorageMetadata *, const Error *)> completion = {},
                 QObject *context = nullptr) const;
    void putFile(const QString &localPath,
                 std::function<void(const StorageMetadata *, const Error *)> completion = {},
                 QObject *context = nullptr) const;
    // The upload to this path is given now, its bytes to follow; `unready` says at the end why
    // it was not saved if they never came.
    PendingUpload pending(const QString &unready) const;
    // Removes the object, so its download addresses stop resolving. Fails with NotFound for a
    // missing object.
    void deleteObject(Completion completion = {}, QObject *context = nullptr) const;
    // Fails with NotFound for a missing object.
    void downloadURL(std::function<void(const QUrl *, const Error *)> completion,
                     QObject *context = nullptr) const;
    // Storage::resolve through this reference's storage, from any thread: the reference keeps
    // that storage alive even when CloudApp replaces the process-wide one meanwhile.
    bool resolve(const QUrl &url, QByteArray *bytes, QString *contentType, QString *error) const;
    bool resolve(const QUrl &url, const ObjectReadLimits &limits, QByteArray *bytes,
                 QString *contentType, QString *error) const;

private:
    friend class Storage;
    StorageReference(std::shared_ptr<StorageContext> context, QString path);
    std::shared_ptr<StorageContext> m_context;
    QString m_path;
};

class Storage
{
public:
    // The process-wide storage opened by CloudApp::configure.
    static Storage &storage();
    // A null backend gives storage whose every call fails with Unavailable.
    explicit Storage(std::shared_ptr<StorageBackend> backend);
    ~Storage();
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

    StorageReference reference() const;

    // For a closing desk (main thread, its event loop over): waits up to `waitMs` for every
    // upload issued to be answered, then gives up the backend's waits for locks and waits up to
    // `abandonedMs` more. Returns, in
    // the order issued, the uploads whose answer did not reach the screen that sent them: an
    // upload is not done until its screen has taken the stored file in, and an address asked
    // for from its completion belongs to it, as does a PendingUpload whose bytes never came.
    QList<UnsavedWrite> finishUploads(int waitMs, int abandonedMs = kAbandonedMs);
    // How long a closing desk waits, by default, for the uploads still queued once it gave up
    // the waits for locks.
    static constexpr int kAbandonedMs = 2000;
    // True while an upload (or its chain, above) has not reached the screen that sent it.
    bool hasUploads() const;
    // The desk's window is gone: a failure that reaches a screen from now on is seen by nobody,
    // and finishUploads still names it.
    void deskClosed();

    static bool isDownloadUrl(const QUrl &url);
    // Synchronous read for the image loader, web view and printing; false with *error when the
    // address is unknown, its token is wrong, its path is refused, the object is larger than
    // the limit (kMaxObjectReadBytes by default) or the read was cancelled.
    bool resolve(const QUrl &url, QByteArray *bytes, QString *contentType, QString *error) const;
    bool resolve(const QUrl &url, const ObjectReadLimits &limits, QByteArray *bytes,
                 QString *contentType, QString *error) const;

private:
    friend class CloudApp;
    static void install(std::unique_ptr<Storage> instance);
    std::shared_ptr<StorageContext> m_context;
};

} // namespace cloud
