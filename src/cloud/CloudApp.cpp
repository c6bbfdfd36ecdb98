#include "CloudApp.h"
#include "StoreEngine.h"
#include "StoreFactory.h"

#include <QCoreApplication>

namespace cloud {

namespace {

struct Configured
{
    bool done = false;
    CloudOptions options;
};

// Beyond the busy timeout: a write that waited for a lock still commits, and its completion
// comes back.
constexpr int kExitGraceMs = 2000;

Configured &state()
{
    static Configured s;
    return s;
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
        s.options.busyTimeoutMs == options.busyTimeoutMs)
        return true;
    OpenedStore store;
    QString why;
    if (!openStore(options, &store, &why, busy)) {
        if (error)
            *error = why;
        return false;
    }
    reset();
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
    if (state().done)
        lost = Firestore::firestore().m_engine->finishWrites(state().options.busyTimeoutMs +
                                                             kExitGraceMs);
    reset();
    return lost;
}

void CloudApp::reset()
{
    Firestore::install(nullptr);
    Storage::install(nullptr);
    state() = Configured{};
}

} // namespace cloud
