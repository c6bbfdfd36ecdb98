#pragma once

// The engine between the client API and a Backend, shared by every backend: one serial worker
// per store for I/O (and a second one for writes when the backend keeps them apart, so that a
// slow save holds no read), the listeners (first snapshot, change-log catch-up, diffing,
// removal), and delivery of completions and snapshots on the thread that created the engine
// (the Qt main thread), in the order the work was issued.

#include "Backend.h"
#include "SerialWorker.h"
#include "UnsavedWrite.h"
#include "ViewDiff.h"
#include "base/MainThread.h"

#include <QHash>
#include <QMutex>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace cloud {

// Shared by a ListenerRegistration and the engine; the engine holds it strongly so that a
// listener lives on when its registration is dropped.
class ListenerState
{
public:
    std::atomic<bool> active{true};
    SnapshotListener callback;
    base::ContextGuard context{nullptr};
    std::uint64_t id = 0;
    std::weak_ptr<class StoreEngine> engine;

    // False once removed, or when its context has died.
    bool deliverable() const { return active && context.alive(); }
};

class StoreEngine : public std::enable_shared_from_this<StoreEngine>
{
public:
    // `backend` null: every call fails with Unavailable and `unavailableReason`.
    static std::shared_ptr<StoreEngine> create(std::shared_ptr<Backend> backend,
                                               QString unavailableReason = {});
    // Finishes every write already issued before returning.
    ~StoreEngine();

    std::shared_ptr<Backend> backend() const { return m_backend; }

    void commit(QList<Mutation> mutations, Completion completion, QObject *context);
    void get(const QString &collection, const QString &id,
             std::function<void(const DocumentSnapshot *, const Error *)> completion,
             QObject *context);
    void query(const QuerySpec &query,
               std::function<void(const QuerySnapshot *, const Error *)> completion,
               QObject *context);
    std::shared_ptr<ListenerState> listen(const QuerySpec &query, SnapshotListener listener,
                                          QObject *context);
    void removeListener(std::uint64_t id);

    // Fails at once on the caller's thread with an error (bad name, closed store).
    void failLater(const Error &error, std::function<void(const Error *)> deliver,
                   QObject *context);
    // A write refused before it reaches the store (a bad name): failed as any write is, so that
    // a failure no screen takes in is named at the end.
    void refuse(const QList<Mutation> &mutations, const Error &error, Completion completion,
                QObject *context);

    // For a closing desk (main thread, its event loop over): waits up to `waitMs` for every
    // write issued to be answered, then gives up the backend's waits for locks, so that what is
    // still queued fails at once, and waits up to `abandonedMs` more for that. Returns, in the
    // order issued, the writes not saved whose failure no completion took in while the desk was
    // open (none given, its context gone, not run yet, or run once the desk closed), and those that
    // may have been saved without the store saying so (UnsavedWrite::maybeSaved).
    QList<UnsavedWrite> finishWrites(int waitMs, int abandonedMs = kAbandonedMs);
    // How long a closing desk waits, by default, for the writes still queued once it gave up
    // the waits for locks.
    static constexpr int kAbandonedMs = 2000;
    // The desk's window closed (main thread): a failure reaching its completion from now on
    // reaches nobody.
    void deskClosed();

private:
    StoreEngine(std::shared_ptr<Backend> backend, QString unavailableReason);
    void start();

    struct Listener
    {
        QuerySpec query;
        View view;
        std::int64_t sequence = 0;
        std::shared_ptr<ListenerState> state;
        // The first read failed because the store was unreachable: retried, not dropped.
        bool pending = false;
        // An outage was reported to this listener and it has not caught up since.
        bool outageReported = false;
        // The backend's count of watch outages when this listener was last told or started.
        std::uint64_t outagesKnown = 0;
    };

    // Worker thread only.
    void catchUp();
    void requery(Listener &listener, bool first);
    void deliver(const std::shared_ptr<ListenerState> &state, QuerySnapshot snapshot);
    void deliverError(const std::shared_ptr<ListenerState> &state, const Error &error);
    // Tells the listener once per outage, and tries again later by itself.
    void reportOutage(Listener &listener, const Error &error);
    // The listener's view is up to date: delivers its changes (and, after an outage, a snapshot
    // even without changes, so it knows that live updates run again), or tells it of the outage
    // while the backend's watch is down.
    void caughtUp(Listener &listener, QList<DocumentChange> changes, bool always);
    // Asks the backend whether its watch is up (m_live, m_paused).
    void checkWatch();
    // Tells the desk why the backend reads every list again, when it does.
    void announce();
    // Catches up, then posts the completions of the writes answered so far, in order.
    void answerWrites();
    // Posts to the thread that created the engine; dropped if the engine is gone.
    void toMain(std::function<void()> task);
    // The failed write's answer reached the main thread; `followed`: a completion takes it in.
    void failureTold(std::uint64_t write, bool followed);

    std::shared_ptr<Backend> m_backend;
    QString m_unavailable;
    std::unique_ptr<QObject> m_main; // lives on the creating thread
    std::unique_ptr<SerialWorker> m_worker;
    std::unique_ptr<SerialWorker> m_writer; // writes, when the backend keeps them apart
    // Written writes (saved or not) and their completions, queued by the writer for the worker.
    std::mutex m_answersMutex;
    std::vector<std::pair<bool, std::function<void()>>> m_answers;
    std::atomic<std::uint64_t> m_nextListener{1};
    std::map<std::uint64_t, Listener> m_listeners; // worker thread only
    std::atomic<bool> m_wakePending{false};
    std::unique_ptr<QTimer> m_retry; // worker thread: catch-up again while the store is away
    bool m_live = true;              // worker thread: the backend's watch, as last asked
    Error m_paused;
    std::uint64_t m_outagesSeen = 0; // worker thread: the backend's count of watch outages
    bool m_logUnreadable = false;    // worker thread: the last read of the change log failed

    // Writes from their issue until the backend answers them, and failed ones until their
    // completion has run, so that none is lost unseen when the desk closes.
    QMutex m_writesMutex;
    QWaitCondition m_writesAnswered;
    struct Unanswered
    {
        QString documents; // written
        bool sent = false; // handed to the backend
    };
    std::uint64_t m_lastWrite = 0; // main thread
    std::map<std::uint64_t, Unanswered> m_unanswered;
    std::map<std::uint64_t, UnsavedWrite> m_untold;     // failed, completion not yet run
    std::map<std::uint64_t, UnsavedWrite> m_toldNobody; // failed, and no screen took it in
    std::atomic<bool> m_deskClosed{false};
    std::atomic<bool> m_closing{false}; // queued writes fail without waiting
};

} // namespace cloud
