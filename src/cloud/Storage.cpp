/*
 * Stores and reads objects through an optional backend, running each put, delete and address
 * lookup on one serial worker and handing its result back on the main thread. Every
 * StorageReference and its Storage share one StorageContext, which follows each upload by a rising
 * number: from issue (unanswered), through the backend's answer (untold), to the moment its
 * completion ran. An address asked for inside a successful upload's completion is followed again
 * under the same path, so the chain stays open. PendingUpload reserves a number before the bytes
 * exist. Once the desk closes, deskClosed and finishUploads turn whatever never reached a live
 * completion into a list ordered by number.
 */
#include "Storage.h"
#include "SerialWorker.h"
#include "StorageBackend.h"
#include "StoreAddress.h"
#include "base/MainThread.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <map>

namespace cloud {

namespace {

// Given to a put that the worker reaches after finishUploads set `closing`; it is answered like
// any failure, so finishUploads later reports it with this text.
Error closedBeforeStored()
{
    return Error{Error::Code::Unavailable,
                 QStringLiteral("The desk closed before the store was free for it.")};
}

} // namespace

// What references share: the backend, one worker for uploads, and delivery on the main thread.
class StorageContext
{
public:
    // A worker exists only with a backend; without one, run queues both work and delivery on the
    // main thread.
    explicit StorageContext(std::shared_ptr<StorageBackend> b)
        : backend(std::move(b)), main(std::make_unique<QObject>())
    {
        if (backend)
            worker = std::make_unique<SerialWorker>(QStringLiteral("velmora-storage"));
    }
    // Members are destroyed in reverse order, so without this the mutex and upload maps declared
    // after the worker would be destroyed before it.
    ~StorageContext() { worker.reset(); }

    // Runs `work` on the worker, then `done` on the main thread unless `context` died.
    // `delivered` runs on the main thread, with the result and a call that runs `done` and says
    // whether it did.
    template <typename Work, typename Done, typename Delivered>
    void run(Work work, Done done, QObject *context, Delivered delivered)
    {
        // Taken on the calling thread and carried through both lambdas, so delivery can check
        // alive() before running `done`.
        const base::ContextGuard guard(context);
        // Deliveries are queued to this object, so they run in the thread that created the
        // context.
        QObject *receiver = main.get();
        auto task = [work = std::move(work), done = std::move(done),
                     delivered = std::move(delivered), guard, receiver]() mutable {
            auto result = work();
            QMetaObject::invokeMethod(
                receiver,
                [done = std::move(done), delivered = std::move(delivered),
                 result = std::move(result), guard] {
                    // The callback captures by reference, so `delivered` must call it before
                    // returning, as both delivered lambdas here do.
                    delivered(result, [&] {
                        if (!guard.alive())
                            return false;
                        done(result);
                        return true;
                    });
                },
                Qt::QueuedConnection);
        };
        // Without a backend the task itself runs queued on the main thread, and its result is then
        // queued a second time for delivery.
        if (worker)
            worker->post(std::move(task));
        else
            QMetaObject::invokeMethod(main.get(), std::move(task), Qt::QueuedConnection);
    }

    template <typename Work, typename Done> void run(Work work, Done done, QObject *context)
    {
        // Calls not followed as uploads simply run `done` when their context is alive.
        run(std::move(work), std::move(done), context,
            [](const auto &, const auto &deliver) { deliver(); });
    }

    // An upload, or an address asked for by an upload's completion, from its issue until its
    // completion has run: `path` is the object's.
    std::uint64_t track(const QString &path)
    {
        const QMutexLocker lock(&uploadsMutex);
        // Numbers come from one counter shared with pending(), so map order is issue order: track,
        // pending, track give 1, 2, 3.
        unanswered.emplace(++lastUpload, printableLine(path));
        return lastUpload;
    }
    // The backend answered (worker thread).
    void answered(std::uint64_t upload, bool ok, const Error &error)
    {
        const QMutexLocker lock(&uploadsMutex);
        const auto it = unanswered.find(upload);
        if (it == unanswered.end())
            return;
        // Moves to untold with the text finishUploads reports if the answer never reaches its
        // completion: a fixed note on success, the backend's message on failure.
        untold.emplace(
            upload,
            UnsavedWrite{it->second, ok ? QStringLiteral("The file was stored, but the desk "
                                                         "closed before it was recorded where it "
                                                         "belongs.")
                                        : printableLine(error.message)});
        unanswered.erase(it);
        // Wakes finishUploads, which waits on this condition until unanswered is empty or its
        // deadline passes.
        uploadsAnswered.wakeAll();
    }
    // The answer reached the main thread, and `reached` its completion: a failure is told only
    // to a completion run while the desk is open, and a file stored for a completion that is
    // gone is recorded by nobody.
    void told(std::uint64_t upload, bool ok, bool followed, bool reached)
    {
        const QMutexLocker lock(&uploadsMutex);
        const auto it = untold.find(upload);
        if (it == untold.end())
            return;
        // Cases: a failure whose completion ran while the desk is open is dropped; after
        // deskClosed, or with no completion or a dead context, it is kept. A success is kept only
        // when a completion was given but not reached.
        if (!ok && (closed || !reached))
            seenByNobody.insert(*it);
        else if (ok && followed && !reached)
            seenByNobody.emplace(upload,
                                 UnsavedWrite{it->second.documents,
                                              QStringLiteral("The file was stored, but the screen "
                                                             "that sent it was gone before it was "
                                                             "recorded where it belongs.")});
        // told is the only way out of untold, and pending numbers never enter it, so the maps stay
        // disjoint and finishUploads can merge them by key.
        untold.erase(it);
    }

    std::shared_ptr<StorageBackend> backend;
    std::unique_ptr<QObject> main;
    std::unique_ptr<SerialWorker> worker;

    QMutex uploadsMutex;
    QWaitCondition uploadsAnswered;
    // Starts at 0, so 0 never names an upload; downloadURL uses it to mean not chained.
    std::uint64_t lastUpload = 0;
    std::map<std::uint64_t, QString> unanswered;
    std::map<std::uint64_t, UnsavedWrite> untold;
    std::map<std::uint64_t, UnsavedWrite> seenByNobody; // failures told once the desk closed
    // Given, their bytes still being made. Not waited for at the end: what makes them (the image
    // loader) stops with the desk's event loop.
    std::map<std::uint64_t, UnsavedWrite> preparing;
    // Set by finishUploads once it stops waiting; puts that the worker reaches afterwards fail
    // without calling the backend.
    std::atomic<bool> closing{false};
    // Set by deskClosed; from then on failures are kept in seenByNobody even when their completion
    // runs.
    std::atomic<bool> closed{false};
    // Main thread: the object whose upload's completion is running now.
    QString continuing;
};

namespace {

// Function-local static, so storage() and install() share one slot.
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

// Marks the upload told once its answer reached the main thread, and lets an address asked for
// from its completion carry it on. `followed`: a completion was given.
auto uploadDelivered(StorageContext *shared, std::uint64_t upload, const QString &path,
                     bool followed)
{
    return [shared, upload, path, followed](const MetadataResult &r, const auto &deliver) {
        // While the completion runs, continuing names this object only if the put succeeded, so a
        // downloadURL it calls is followed; the old value is restored afterwards so nested chains
        // unwind.
        const QString outer = std::exchange(shared->continuing, r.ok ? path : QString());
        // A completion skipped because its context died counts as not reached, and so does having
        // no completion.
        const bool reached = deliver() && followed;
        shared->continuing = outer;
        // Runs after the completion, so an address it asked for is already followed before this
        // number leaves untold, keeping hasUploads true across the chain.
        shared->told(upload, r.ok, followed, reached);
    };
}

} // namespace

StorageReference::StorageReference(std::shared_ptr<StorageContext> context, QString path)
    : m_context(std::move(context)), m_path(std::move(path))
{
}

StorageReference StorageReference::child(const QString &path) const
{
    // Joins with one slash except from the root: reference().child("a").child("b") gives "a/b";
    // nothing is trimmed, so "a/" then "b" gives "a//b".
    return StorageReference(m_context, m_path.isEmpty() ? path : m_path + QLatin1Char('/') + path);
}

void StorageReference::putData(
    const QByteArray &bytes, const QString &contentType,
    std::function<void(const StorageMetadata *, const Error *)> completion, QObject *context) const
{
    auto backend = m_context->backend;
    StorageContext *shared = m_context.get();
    // Followed before the task is queued, so finishUploads counts it even if the worker has not
    // started it.
    const std::uint64_t upload = shared->track(m_path);
    m_context->run(
        [backend, shared, upload, path = m_path, bytes, contentType] {
            MetadataResult r;
            // Neither the missing-backend case nor the closing case reaches the backend, but both
            // are still answered below.
            if (!backend)
                r.error = notOpen();
            else if (shared->closing)
                r.error = closedBeforeStored();
            else
                r.ok = backend->put(path, bytes, contentType, &r.metadata, &r.error);
            // Answered on every path, so finishUploads' wait on unanswered can end.
            shared->answered(upload, r.ok, r.error);
            return r;
        },
        [completion](const MetadataResult &r) {
            // Exactly one pointer is non-null, and it points into the delivered result, valid only
            // during the call.
            if (completion)
                completion(r.ok ? &r.metadata : nullptr, r.ok ? nullptr : &r.error);
        },
        context, uploadDelivered(shared, upload, m_path, bool(completion)));
}

void StorageReference::putFile(
    const QString &localPath,
    std::function<void(const StorageMetadata *, const Error *)> completion, QObject *context) const
{
    auto backend = m_context->backend;
    StorageContext *shared = m_context.get();
    const std::uint64_t upload = shared->track(m_path);
    m_context->run(
        [backend, shared, upload, path = m_path, localPath] {
            MetadataResult r;
            // Opened only after the backend and closing checks, so a closing desk reports
            // closedBeforeStored even for an unreadable file.
            QFile in(localPath);
            if (!backend) {
                r.error = notOpen();
            } else if (shared->closing) {
                r.error = closedBeforeStored();
            } else if (!in.open(QIODevice::ReadOnly)) {
                r.error =
                    Error{Error::Code::NotFound,
                          QStringLiteral("Cannot read %1: %2.").arg(localPath, in.errorString())};
            } else {
                const QByteArray bytes = in.readAll();
                // The type is guessed from both the file name and the bytes just read.
                const QString type =
                    QMimeDatabase().mimeTypeForFileNameAndData(localPath, bytes).name();
                r.ok = backend->put(path, bytes, type, &r.metadata, &r.error);
            }
            shared->answered(upload, r.ok, r.error);
            return r;
        },
        [completion](const MetadataResult &r) {
            if (completion)
                completion(r.ok ? &r.metadata : nullptr, r.ok ? nullptr : &r.error);
        },
        context, uploadDelivered(shared, upload, m_path, bool(completion)));
}

PendingUpload StorageReference::pending(const QString &unready) const
{
    PendingUpload p;
    p.m_context = m_context;
    const QMutexLocker lock(&m_context->uploadsMutex);
    // Drawn from the same counter as track, so the reservation keeps its place in finishUploads'
    // order.
    p.m_upload = ++m_context->lastUpload;
    // Held in preparing, which hasUploads does not count, until ready or failed removes it.
    m_context->preparing.emplace(p.m_upload,
                                 UnsavedWrite{printableLine(m_path), printableLine(unready)});
    return p;
}

void PendingUpload::ready() const
{
    // A default-constructed PendingUpload has no context and does nothing.
    if (!m_context)
        return;
    const QMutexLocker lock(&m_context->uploadsMutex);
    // Only drops the reservation; the putData that follows is followed under a new number.
    m_context->preparing.erase(m_upload);
}

void PendingUpload::failed(const QString &reason) const
{
    if (!m_context)
        return;
    StorageContext &c = *m_context;
    const QMutexLocker lock(&c.uploadsMutex);
    const auto it = c.preparing.find(m_upload);
    if (it == c.preparing.end())
        return;
    // Told once the window is gone, it reaches nobody.
    if (c.closed)
        c.seenByNobody.emplace(m_upload, UnsavedWrite{it->second.documents, printableLine(reason)});
    // Before deskClosed the reason reaches an open screen, so the reservation is just dropped.
    c.preparing.erase(it);
}

void StorageReference::deleteObject(Completion completion, QObject *context) const
{
    auto backend = m_context->backend;
    struct Result
    {
        bool ok = false;
        Error error;
    };
    // Deletes are not followed as uploads, so finishUploads never waits for them.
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
    StorageContext *shared = m_context.get();
    // Asked for by an upload's completion, the address is how the upload gets recorded: the
    // upload is not done before it is answered.
    const QString chained = shared->continuing;
    // Followed under the upload's path, not this reference's, so finishUploads names the object
    // whose recording is unfinished.
    const std::uint64_t upload = chained.isEmpty() ? 0 : shared->track(chained);
    m_context->run(
        [backend, shared, upload, path = m_path] {
            Result r;
            if (!backend)
                r.error = notOpen();
            else
                r.ok = backend->downloadUrl(path, &r.url, &r.error);
            // Only chained lookups were followed, so only they are answered.
            if (upload)
                shared->answered(upload, r.ok, r.error);
            return r;
        },
        [completion](const Result &r) {
            if (completion)
                completion(r.ok ? &r.url : nullptr, r.ok ? nullptr : &r.error);
        },
        context,
        [shared, upload, chained, followed = bool(completion)](const Result &r,
                                                               const auto &deliver) {
            if (!upload) {
                deliver();
                return;
            }
            // Whatever the completion does with the address carries the upload on.
            const QString outer = std::exchange(shared->continuing, r.ok ? chained : QString());
            const bool reached = deliver() && followed;
            shared->continuing = outer;
            shared->told(upload, r.ok, followed, reached);
        });
}

Storage::Storage(std::shared_ptr<StorageBackend> backend)
    : m_context(std::make_shared<StorageContext>(std::move(backend)))
{
}

Storage::~Storage() = default;

Storage &Storage::storage()
{
    auto &instance = sharedInstance();
    // Without install, the first call creates storage with a null backend, whose operations report
    // notOpen.
    if (!instance)
        instance = std::make_unique<Storage>(nullptr);
    return *instance;
}

void Storage::install(std::unique_ptr<Storage> instance)
{
    // The old Storage is destroyed here, but its context lives on while references to it remain.
    sharedInstance() = std::move(instance);
}

QList<UnsavedWrite> Storage::finishUploads(int waitMs, int abandonedMs)
{
    StorageContext &c = *m_context;
    QMutexLocker lock(&c.uploadsMutex);
    // Negative times count as zero, so there is no wait.
    const QDeadlineTimer deadline(std::max(0, waitMs));
    // wait returns false at the deadline, ending the loop; after each answered() it returns true
    // and the map is checked again.
    while (!c.unanswered.empty() && c.uploadsAnswered.wait(&c.uploadsMutex, deadline)) {
    }
    if (!c.unanswered.empty() && c.backend) {
        // Set before abandonWaits, so queued puts fail at the closing check instead of waiting.
        c.closing = true;
        c.backend->abandonWaits();
        // The put running now gives up its wait, and the queued ones fail without one.
        const QDeadlineTimer abandoned(std::max(0, abandonedMs));
        while (!c.unanswered.empty() && c.uploadsAnswered.wait(&c.uploadsMutex, abandoned)) {
        }
    }
    // Copies rather than clears; std::map keeps the merged entries in number order, which is issue
    // order.
    std::map<std::uint64_t, UnsavedWrite> lost = c.untold;
    lost.insert(c.seenByNobody.begin(), c.seenByNobody.end());
    lost.insert(c.preparing.begin(), c.preparing.end());
    // Anything still unanswered gets a fixed note, since the backend gave no text for it.
    for (const auto &[upload, path] : c.unanswered)
        lost.emplace(upload, UnsavedWrite{path, QStringLiteral("The store did not answer before "
                                                               "the desk closed.")});
    QList<UnsavedWrite> ordered;
    for (auto &[upload, unsaved] : lost)
        ordered.append(std::move(unsaved));
    return ordered;
}

bool Storage::hasUploads() const
{
    const QMutexLocker lock(&m_context->uploadsMutex);
    // preparing is not counted, so a PendingUpload alone leaves this false.
    return !m_context->unanswered.empty() || !m_context->untold.empty();
}

void Storage::deskClosed()
{
    // Only sets the flag; told and PendingUpload::failed read it when the next failure arrives.
    m_context->closed = true;
}

StorageReference Storage::reference() const
{
    return StorageReference(m_context, QString());
}

bool Storage::isDownloadUrl(const QUrl &url)
{
    // Checks only the scheme; the path and token are checked in resolve.
    return url.scheme() == QLatin1String("velmora-object");
}

bool Storage::resolve(const QUrl &url, QByteArray *bytes, QString *contentType,
                      QString *error) const
{
    // The root reference's empty path plays no part: resolve takes the path from the URL.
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
    // Runs on the calling thread, not the worker.
    if (!m_context->backend) {
        if (error)
            *error = notOpen().message;
        return false;
    }
    Error e;
    QString type;
    QByteArray read;
    // Reads into locals, so the caller's outputs change only on success; on failure only *error is
    // set.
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
