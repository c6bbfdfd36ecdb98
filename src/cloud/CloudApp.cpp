#include "CloudApp.h"
#include "StoreEngine.h"
#include "StoreFactory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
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
// comes back. The desk ends within both from when its end was asked for: part of the grace is
// kept for what follows the waits (naming the writes given up, closing the store, the process's
// own end), which a loaded machine slows down.
constexpr int kExitGraceMs = 2000;
constexpr int kAfterTheWaitsMs = 500;
// Of the one deadline, what is kept for the calls still waiting for a lock once they are given
// up (they end within milliseconds on a quiet machine): the waits end by the deadline, not one
// bound after another.
constexpr int kAbandonedWithinMs = 300;

Configured &state()
{
    static Configured s;
    return s;
}

// Started by the first call, counted from `askedAt` (a timer that ran out when the close was
// asked for).
QDeadlineTimer closingDeadline(QDeadlineTimer askedAt = QDeadlineTimer(0))
{
    Configured &s = state();
    if (!s.closing) {
        const qint64 boundMs = s.options.busyTimeoutMs + kExitGraceMs - kAfterTheWaitsMs;
        // Never later than the bound from now: a moment from the future is not taken.
        const QDeadlineTimer fromNow(boundMs);
        s.closing = std::min(QDeadlineTimer::addNSecs(askedAt, boundMs * 1000000), fromNow);
    }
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
    const QDeadlineTimer deadline = closingDeadline();
    if (state().done) {
        // Documents and uploads wait for the same lock: one bound for both, and what is given
        // up then ends by the same deadline.
        const QDeadlineTimer answers(
            std::max<qint64>(0, deadline.remainingTime() - kAbandonedWithinMs));
        const auto left = [](const QDeadlineTimer &t) { return int(t.remainingTime()); };
        lost = Firestore::firestore().m_engine->finishWrites(left(answers), left(deadline));
        lost += Storage::storage().finishUploads(left(answers), left(deadline));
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

void CloudApp::deskClosed(QDeadlineTimer askedAt)
{
    if (!state().done)
        return;
    closingDeadline(askedAt);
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
