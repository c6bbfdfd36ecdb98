#include "CloudApp.h"
#include "StoreEngine.h"
#include "StoreFactory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <optional>

namespace cloud {

namespace {

struct Configured
{
    bool done = false;
    CloudOptions options;
    // Started once the desk closes: uploads carried on and writes finished share it.
    std::optional<QDeadlineTimer> closing;
};

// Beyond the busy timeout: a write that waited for a lock still commits, and its completion
// comes back. The desk ends within both from its window's close: part of the grace is kept for
// what follows the waits (giving up the ones left, naming them, closing the store).
constexpr int kExitGraceMs = 2000;
constexpr int kAfterTheWaitsMs = 250;

Configured &state()
{
    static Configured s;
    return s;
}

QDeadlineTimer closingDeadline()
{
    Configured &s = state();
    if (!s.closing)
        s.closing = QDeadlineTimer(s.options.busyTimeoutMs + kExitGraceMs - kAfterTheWaitsMs);
    return *s.closing;
}

} // namespace

bool CloudApp::configure(const CloudOptions &options, QString *error, bool *busy)
{
    if (busy)
        *busy = false;
    Configured &s = state();
    if (s.done && s.options.store == options.store &&
        s.options.storageLocation == options.storageLocation &&
        s.options.sslRootCert == options.sslRootCert &&
        s.options.busyTimeoutMs == options.busyTimeoutMs && s.options.readOnly == options.readOnly)
        return true;
    OpenedStore store;
    QString why;
    if (!openStore(options, &store, &why, busy)) {
        if (error)
            *error = why;
        return false;
    }
    reset();
    SerialWorker::setProcessEnding(false);
    static bool cleanupRegistered = false;
    if (!cleanupRegistered && QCoreApplication::instance()) {
        // Finish issued writes while the application can still run them.
        qAddPostRoutine(&CloudApp::reset);
        cleanupRegistered = true;
    }
    Firestore::install(std::make_unique<Firestore>(store.documents));
    Storage::install(std::make_unique<Storage>(store.objects));
    s.done = true;
    s.options = options;
    return true;
}

bool CloudApp::isConfigured()
{
    return state().done;
}

QList<UnsavedWrite> CloudApp::shutDown()
{
    QList<UnsavedWrite> lost;
    if (state().done) {
        // Documents and uploads wait for the same lock: one bound for both.
        const QDeadlineTimer deadline = closingDeadline();
        lost = Firestore::firestore().m_engine->finishWrites(int(deadline.remainingTime()));
        lost += Storage::storage().finishUploads(int(deadline.remainingTime()));
    }
    // The desk ends: a worker held up past its bound is left behind, not waited for.
    SerialWorker::setProcessEnding(true);
    reset();
    return lost;
}

void CloudApp::carryOnUploads()
{
    if (!state().done)
        return;
    const QDeadlineTimer deadline = closingDeadline();
    deskClosed();
    Storage &storage = Storage::storage();
    if (!storage.hasUploads())
        return;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!storage.hasUploads() || deadline.hasExpired())
            loop.quit();
    });
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void CloudApp::deskClosed()
{
    if (!state().done)
        return;
    closingDeadline();
    SerialWorker::setProcessEnding(true);
    Firestore::firestore().m_engine->deskClosed();
    Storage::storage().deskClosed();
}

void CloudApp::reset()
{
    Firestore::install(nullptr);
    Storage::install(nullptr);
    state() = Configured{};
}

} // namespace cloud
