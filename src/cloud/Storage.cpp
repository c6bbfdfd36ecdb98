#include "Storage.h"
#include "SerialWorker.h"
#include "StorageBackend.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>

namespace cloud {

// What references share: the backend, one worker for uploads, and delivery on the main thread.
class StorageContext
{
public:
    explicit StorageContext(std::shared_ptr<StorageBackend> b)
        : backend(std::move(b)), main(std::make_unique<QObject>())
    {
        if (backend)
            worker = std::make_unique<SerialWorker>(QStringLiteral("velmora-storage"));
    }
    ~StorageContext() { worker.reset(); }

    // Runs `work` on the worker, then `done` on the main thread unless `context` died.
    template <typename Work, typename Done> void run(Work work, Done done, QObject *context)
    {
        QPointer<QObject> guard(context);
        const bool hasContext = context != nullptr;
        QObject *receiver = main.get();
        auto task = [work = std::move(work), done = std::move(done), guard, hasContext,
                     receiver]() mutable {
            auto result = work();
            QMetaObject::invokeMethod(
                receiver,
                [done = std::move(done), result = std::move(result), guard, hasContext] {
                    if (!hasContext || guard)
                        done(result);
                },
                Qt::QueuedConnection);
        };
        if (worker)
            worker->post(std::move(task));
        else
            QMetaObject::invokeMethod(main.get(), std::move(task), Qt::QueuedConnection);
    }

    std::shared_ptr<StorageBackend> backend;
    std::unique_ptr<QObject> main;
    std::unique_ptr<SerialWorker> worker;
};

namespace {

std::unique_ptr<Storage> &sharedInstance()
{
    static std::unique_ptr<Storage> instance;
    return instance;
}

Error notOpen()
{
    return Error{Error::Code::Unavailable, QStringLiteral("The file store is not configured.")};
}

struct MetadataResult
{
    bool ok = false;
    StorageMetadata metadata;
    Error error;
};

} // namespace

StorageReference::StorageReference(std::shared_ptr<StorageContext> context, QString path)
    : m_context(std::move(context)), m_path(std::move(path))
{
}

StorageReference StorageReference::child(const QString &path) const
{
    return StorageReference(m_context, m_path.isEmpty() ? path : m_path + QLatin1Char('/') + path);
}

void StorageReference::putData(
    const QByteArray &bytes, const QString &contentType,
    std::function<void(const StorageMetadata *, const Error *)> completion, QObject *context) const
{
    auto backend = m_context->backend;
    m_context->run(
        [backend, path = m_path, bytes, contentType] {
            MetadataResult r;
            if (!backend)
                r.error = notOpen();
            else
                r.ok = backend->put(path, bytes, contentType, &r.metadata, &r.error);
            return r;
        },
        [completion](const MetadataResult &r) {
            if (completion)
                completion(r.ok ? &r.metadata : nullptr, r.ok ? nullptr : &r.error);
        },
        context);
}

void StorageReference::putFile(
    const QString &localPath,
    std::function<void(const StorageMetadata *, const Error *)> completion, QObject *context) const
{
    auto backend = m_context->backend;
    m_context->run(
        [backend, path = m_path, localPath] {
            MetadataResult r;
            QFile in(localPath);
            if (!backend) {
                r.error = notOpen();
            } else if (!in.open(QIODevice::ReadOnly)) {
                r.error =
                    Error{Error::Code::NotFound,
                          QStringLiteral("Cannot read %1: %2.").arg(localPath, in.errorString())};
            } else {
                const QByteArray bytes = in.readAll();
                const QString type =
                    QMimeDatabase().mimeTypeForFileNameAndData(localPath, bytes).name();
                r.ok = backend->put(path, bytes, type, &r.metadata, &r.error);
            }
            return r;
        },
        [completion](const MetadataResult &r) {
            if (completion)
                completion(r.ok ? &r.metadata : nullptr, r.ok ? nullptr : &r.error);
        },
        context);
}

void StorageReference::deleteObject(Completion completion, QObject *context) const
{
    auto backend = m_context->backend;
    struct Result
    {
        bool ok = false;
        Error error;
    };
    m_context->run(
        [backend, path = m_path] {
            Result r;
            if (!backend)
                r.error = notOpen();
            else
                r.ok = backend->remove(path, &r.error);
            return r;
        },
        [completion](const Result &r) {
            if (completion)
                completion(r.ok ? nullptr : &r.error);
        },
        context);
}

void StorageReference::downloadURL(std::function<void(const QUrl *, const Error *)> completion,
                                   QObject *context) const
{
    auto backend = m_context->backend;
    struct Result
    {
        bool ok = false;
        QUrl url;
        Error error;
    };
    m_context->run(
        [backend, path = m_path] {
            Result r;
            if (!backend)
                r.error = notOpen();
            else
                r.ok = backend->downloadUrl(path, &r.url, &r.error);
            return r;
        },
        [completion](const Result &r) {
            if (completion)
                completion(r.ok ? &r.url : nullptr, r.ok ? nullptr : &r.error);
        },
        context);
}

Storage::Storage(std::shared_ptr<StorageBackend> backend)
    : m_context(std::make_shared<StorageContext>(std::move(backend)))
{
}

Storage::~Storage() = default;

Storage &Storage::storage()
{
    auto &instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<Storage>(nullptr);
    return *instance;
}

void Storage::install(std::unique_ptr<Storage> instance)
{
    sharedInstance() = std::move(instance);
}

StorageReference Storage::reference() const
{
    return StorageReference(m_context, QString());
}

bool Storage::isDownloadUrl(const QUrl &url)
{
    return url.scheme() == QLatin1String("velmora-object");
}

bool Storage::resolve(const QUrl &url, QByteArray *bytes, QString *contentType,
                      QString *error) const
{
    return reference().resolve(url, ObjectReadLimits(), bytes, contentType, error);
}

bool Storage::resolve(const QUrl &url, const ObjectReadLimits &limits, QByteArray *bytes,
                      QString *contentType, QString *error) const
{
    return reference().resolve(url, limits, bytes, contentType, error);
}

bool StorageReference::resolve(const QUrl &url, QByteArray *bytes, QString *contentType,
                               QString *error) const
{
    return resolve(url, ObjectReadLimits(), bytes, contentType, error);
}

bool StorageReference::resolve(const QUrl &url, const ObjectReadLimits &limits, QByteArray *bytes,
                               QString *contentType, QString *error) const
{
    QString path, token;
    if (!parseDownloadUrl(url, &path, &token)) {
        if (error)
            *error = QStringLiteral("Not a valid file address.");
        return false;
    }
    if (!m_context->backend) {
        if (error)
            *error = notOpen().message;
        return false;
    }
    Error e;
    QString type;
    QByteArray read;
    if (!m_context->backend->read(path, token, limits, &read, &type, &e)) {
        if (error)
            *error = e.message;
        return false;
    }
    if (contentType)
        *contentType = type;
    if (bytes)
        *bytes = std::move(read);
    return true;
}

} // namespace cloud
