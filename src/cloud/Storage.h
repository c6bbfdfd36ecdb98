#pragma once

// Object storage: bytes addressed by a slash-separated path, beside the document store.
// Download addresses look like velmora-object://<path>?token=<unguessable> and are resolved
// only through Storage::resolve, which checks the token and refuses paths that leave the store.

#include "Firestore.h"

#include <QByteArray>
#include <QUrl>

namespace cloud {

class StorageBackend;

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
    // Fails with NotFound for a missing object.
    void downloadURL(std::function<void(const QUrl *, const Error *)> completion,
                     QObject *context = nullptr) const;

private:
    friend class Storage;
    StorageReference(std::shared_ptr<StorageBackend> backend, QString path);
    std::shared_ptr<StorageBackend> m_backend;
    QString m_path;
};

class Storage
{
public:
    static Storage &storage();
    explicit Storage(std::shared_ptr<StorageBackend> backend);

    StorageReference reference() const;

    static bool isDownloadUrl(const QUrl &url);
    // Synchronous read for the image loader, web view and printing; false with *error when the
    // address is unknown, its token is wrong or its path is refused.
    bool resolve(const QUrl &url, QByteArray *bytes, QString *contentType, QString *error) const;

private:
    std::shared_ptr<StorageBackend> m_backend;
};

} // namespace cloud
