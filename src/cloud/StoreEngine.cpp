#include "StoreEngine.h"
#include "StoreAddress.h"
#include "StoreNotices.h"
#include "base/MainThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <utility>

namespace cloud {

namespace {

constexpr int kLogBatch = 5000;
constexpr int kRetryMs = 1000;

// "collection/id" of each document the write changes.
QString describe(const QList<Mutation> &mutations)
{
    QStringList documents;
    for (const Mutation &m : mutations)
        documents.append(printableLine(m.collection + QLatin1Char('/') + m.id));
    return documents.join(QStringLiteral(", "));
}

Error unavailable(const QString &reason)
{
    return Error{Error::Code::Unavailable,
                 reason.isEmpty() ? QStringLiteral("The store is not open.") : reason};
}

} // namespace

std::shared_ptr<StoreEngine> StoreEngine::create(std::shared_ptr<Backend> backend,
                                                 QString unavailableReason)
{
    std::shared_ptr<StoreEngine> engine(
        new StoreEngine(std::move(backend), std::move(unavailableReason)));
    engine->start();
    return engine;
}

StoreEngine::StoreEngine(std::shared_ptr<Backend> backend, QString unavailableReason)
    : m_backend(std::move(backend)), m_unavailable(std::move(unavailableReason)),
      m_main(std::make_unique<QObject>())
{
    StoreNotices::instance(); // made on the main thread, where it is heard
}

void StoreEngine::start()
{
    if (!m_backend)
        return;
    m_worker = std::make_unique<SerialWorker>(QStringLiteral("velmora-store"));
    if (m_backend->writesApart())
        m_writer = std::make_unique<SerialWorker>(QStringLiteral("velmora-store-write"));
    std::weak_ptr<StoreEngine> weak = weak_from_this();
    m_worker->post([this, weak] {
        m_retry = std::make_unique<QTimer>();
        m_retry->setSingleShot(true);
        m_retry->setInterval(kRetryMs);
        QObject::connect(m_retry.get(), &QTimer::timeout, [this] { catchUp(); });
        m_backend->watchExternalWrites([this, weak] {
            // Coalesce bursts of wake-ups into one catch-up.
            if (weak.expired() || m_wakePending.exchange(true))
                return;
            m_worker->post([this] {
                m_wakePending = false;
                catchUp();
            });
        });
    });
}

StoreEngine::~StoreEngine()
{
    if (m_writer) {
        // The writes already issued run first; their answers go through the worker, below.
        m_writer->post([this] { m_backend->stopWriting(); });
        m_writer.reset();
    }
    if (m_worker) {
        m_worker->post([this] {
            m_retry.reset();
            m_backend->stopWatching();
            m_listeners.clear();
        });
        m_worker.reset(); // runs what is queued, then joins
    }
}

void StoreEngine::toMain(std::function<void()> task)
{
    QMetaObject::invokeMethod(m_main.get(), std::move(task), Qt::QueuedConnection);
}

void StoreEngine::failLater(const Error &error, std::function<void(const Error *)> deliver,
                            QObject *context)
{
    base::deliverOnMain(m_main.get(), base::ContextGuard(context),
                        [error, deliver = std::move(deliver)] {
                            if (deliver)
                                deliver(&error);
                        });
}

void StoreEngine::refuse(const QList<Mutation> &mutations, const Error &error,
                         Completion completion, QObject *context)
{
    const std::uint64_t write = ++m_lastWrite;
    {
        const QMutexLocker lock(&m_writesMutex);
        m_untold.emplace(write, UnsavedWrite{describe(mutations), printableLine(error.message)});
    }
    // Dropped with its context: then it stays untold.
    base::deliverOnMain(m_main.get(), base::ContextGuard(context),
                        [this, write, error, completion = std::move(completion)] {
                            failureTold(write, bool(completion));
                            if (completion)
                                completion(&error);
                        });
}

void StoreEngine::failureTold(std::uint64_t write, bool followed)
{
    const QMutexLocker lock(&m_writesMutex);
    const auto it = m_untold.find(write);
    if (it == m_untold.end())
        return;
    // A failure no screen takes in, or one that comes once the window is closed, is told to
    // nobody: the closing desk names it.
    if (!followed || m_deskClosed)
        m_toldNobody.insert(std::move(*it));
    m_untold.erase(it);
}

void StoreEngine::commit(QList<Mutation> mutations, Completion completion, QObject *context)
{
    if (!m_backend) {
        refuse(mutations, unavailable(m_unavailable), std::move(completion), context);
        return;
    }
    const base::ContextGuard guard(context);
    const std::uint64_t write = ++m_lastWrite;
    QElapsedTimer made;
    made.start();
    {
        const QMutexLocker lock(&m_writesMutex);
        m_unanswered.emplace(write, Unanswered{describe(mutations)});
    }
    SerialWorker *writer = m_writer ? m_writer.get() : m_worker.get();
    writer->post([this, writer, write, made, mutations = std::move(mutations),
                  completion = std::move(completion), guard] {
        auto reply = [this, write, completion, guard](bool ok, const Error &error,
                                                      bool maybeSaved) {
            {
                const QMutexLocker lock(&m_writesMutex);
                const auto it = m_unanswered.find(write);
                if (it != m_unanswered.end()) {
                    if (!ok)
                        m_untold.emplace(write,
                                         UnsavedWrite{it->second.documents,
                                                      printableLine(error.message), maybeSaved});
                    m_unanswered.erase(it);
                }
                m_writesAnswered.wakeAll();
            }
            auto deliver = [this, write, ok, error, completion, guard] {
                const bool followed = completion && guard.alive();
                if (!ok)
                    failureTold(write, followed);
                if (followed)
                    completion(ok ? nullptr : &error);
            };
            if (!m_writer) {
                // Listeners see the write before its completion runs, as with a local cache.
                if (ok)
                    catchUp();
                toMain(std::move(deliver));
                return;
            }
            // Through the worker, so answers keep the order of the writes; answers that arrive
            // together share one catch-up.
            bool first = false;
            {
                std::lock_guard<std::mutex> lock(m_answersMutex);
                first = m_answers.empty();
                m_answers.push_back({ok, std::move(deliver)});
            }
            if (first)
                m_worker->post([this] { answerWrites(); });
        };
        if (m_closing) {
            reply(false,
                  Error{Error::Code::Unavailable,
                        QStringLiteral("The desk closed before the store was free for it.")},
                  false);
            return;
        }
        {
            const QMutexLocker lock(&m_writesMutex);
            const auto it = m_unanswered.find(write);
            if (it != m_unanswered.end())
                it->second.sent = true;
        }
        m_backend->commitLater(
            mutations, made,
            [writer](std::function<void()> task) { writer->post(std::move(task)); },
            std::move(reply));
    });
}

void StoreEngine::answerWrites()
{
    std::vector<std::pair<bool, std::function<void()>>> answers;
    {
        std::lock_guard<std::mutex> lock(m_answersMutex);
        answers.swap(m_answers);
    }
    // Every one of these writes was over before its answer was queued: one catch-up shows them
    // all to the listeners before any completion runs.
    if (std::any_of(answers.begin(), answers.end(), [](const auto &a) { return a.first; }))
        catchUp();
    for (auto &answer : answers)
        toMain(std::move(answer.second));
}

void StoreEngine::deskClosed()
{
    m_deskClosed = true;
    if (m_backend)
        m_backend->stopReading();
}

QList<UnsavedWrite> StoreEngine::finishWrites(int waitMs, int abandonedMs)
{
    QMutexLocker lock(&m_writesMutex);
    const QDeadlineTimer deadline(waitMs);
    while (!m_unanswered.empty() && m_writesAnswered.wait(&m_writesMutex, deadline)) {
    }
    if (!m_unanswered.empty() && m_backend) {
        m_closing = true;
        m_backend->abandonWaits();
        // The call running now gives up its wait, and the queued ones fail without one.
        const QDeadlineTimer abandoned(std::max(0, abandonedMs));
        while (!m_unanswered.empty() && m_writesAnswered.wait(&m_writesMutex, abandoned)) {
        }
    }
    std::map<std::uint64_t, UnsavedWrite> lost = m_untold;
    lost.insert(m_toldNobody.begin(), m_toldNobody.end());
    // One handed to the store may have been saved all the same; one still queued was not.
    for (const auto &[write, unanswered] : m_unanswered)
        lost.emplace(write, UnsavedWrite{unanswered.documents,
                                         QStringLiteral("The store did not answer before the "
                                                        "desk closed."),
                                         unanswered.sent});
    QList<UnsavedWrite> ordered;
    for (auto &[write, unsaved] : lost)
        ordered.append(std::move(unsaved));
    return ordered;
}

void StoreEngine::get(const QString &collection, const QString &id,
                      std::function<void(const DocumentSnapshot *, const Error *)> completion,
                      QObject *context)
{
    if (!m_backend) {
        failLater(
            unavailable(m_unavailable), [completion](const Error *e) { completion(nullptr, e); },
            context);
        return;
    }
    const base::ContextGuard guard(context);
    m_worker->post([this, collection, id, completion, guard] {
        Error error;
        std::optional<Data> data;
        const bool ok = m_backend->get(collection, id, &data, &error);
        base::deliverOnMain(m_main.get(), guard, [=] {
            if (!completion)
                return;
            if (!ok) {
                completion(nullptr, &error);
                return;
            }
            DocumentSnapshot snapshot(id, data);
            completion(&snapshot, nullptr);
        });
    });
}

void StoreEngine::query(const QuerySpec &query,
                        std::function<void(const QuerySnapshot *, const Error *)> completion,
                        QObject *context)
{
    if (!m_backend) {
        failLater(
            unavailable(m_unavailable), [completion](const Error *e) { completion(nullptr, e); },
            context);
        return;
    }
    const base::ContextGuard guard(context);
    m_worker->post([this, query, completion, guard] {
        Error error;
        QList<DocumentSnapshot> docs;
        std::int64_t sequence = 0;
        const bool ok = m_backend->query(query, &docs, &sequence, &error);
        // Built here, where the documents were just made, so the main thread only reads it.
        QuerySnapshot snapshot;
        if (ok) {
            QList<DocumentChange> changes;
            changes.reserve(docs.size());
            for (const DocumentSnapshot &d : std::as_const(docs))
                changes.append({DocumentChangeType::Added, d});
            snapshot = QuerySnapshot(std::move(docs), std::move(changes));
        }
        toMain([this, ok, error, completion, guard, snapshot = std::move(snapshot)]() mutable {
            if (completion && guard.alive())
                completion(ok ? &snapshot : nullptr, ok ? nullptr : &error);
            // Unless the caller kept the documents, they are freed on the worker that allocated
            // them, off this thread and back into the worker's allocator.
            m_worker->post([snapshot = std::move(snapshot)] {});
        });
    });
}

std::shared_ptr<ListenerState> StoreEngine::listen(const QuerySpec &query,
                                                   SnapshotListener listener, QObject *context)
{
    auto state = std::make_shared<ListenerState>();
    state->callback = std::move(listener);
    state->context = base::ContextGuard(context);
    state->id = m_nextListener++;
    state->engine = weak_from_this();
    if (!m_backend) {
        deliverError(state, unavailable(m_unavailable));
        return state;
    }
    if (context) {
        std::weak_ptr<ListenerState> weak = state;
        QObject::connect(context, &QObject::destroyed, m_main.get(), [weak] {
            if (auto s = weak.lock())
                ListenerRegistration(s).remove();
        });
    }
    m_worker->post([this, query, state] {
        Listener &l = m_listeners[state->id];
        l.query = query;
        l.state = state;
        checkWatch();
        l.outagesKnown = m_outagesSeen;
        requery(l, true);
    });
    return state;
}

void StoreEngine::removeListener(std::uint64_t id)
{
    if (m_worker)
        m_worker->post([this, id] { m_listeners.erase(id); });
}

void StoreEngine::deliver(const std::shared_ptr<ListenerState> &state, QuerySnapshot snapshot)
{
    toMain([state, snapshot = std::move(snapshot)] {
        if (state->deliverable())
            state->callback(&snapshot, nullptr);
    });
}

void StoreEngine::deliverError(const std::shared_ptr<ListenerState> &state, const Error &error)
{
    toMain([state, error] {
        if (state->deliverable())
            state->callback(nullptr, &error);
    });
}

void StoreEngine::reportOutage(Listener &l, const Error &error)
{
    if (!l.outageReported)
        deliverError(l.state, error);
    l.outageReported = true;
    l.outagesKnown = m_outagesSeen;
    if (m_retry && !m_retry->isActive())
        m_retry->start();
}

void StoreEngine::checkWatch()
{
    m_live = m_backend->watching(&m_paused);
    m_outagesSeen = m_backend->watchOutages();
}

void StoreEngine::caughtUp(Listener &l, QList<DocumentChange> changes, bool always)
{
    if (m_live && l.outagesKnown != m_outagesSeen && !l.outageReported) {
        // Live updates were paused and are back already: told late, and then resumed.
        deliverError(l.state,
                     Error{Error::Code::Unavailable,
                           QStringLiteral("Live updates from the shared store were paused for "
                                          "a moment.")});
        l.outageReported = true;
    }
    l.outagesKnown = m_outagesSeen;
    const bool resumed = l.outageReported && m_live;
    if (m_live)
        l.outageReported = false;
    if (always || resumed || !changes.isEmpty())
        deliver(l.state, QuerySnapshot(l.view.ordered, std::move(changes)));
    if (!m_live)
        reportOutage(l, m_paused);
}

void StoreEngine::requery(Listener &l, bool first)
{
    Error error;
    QList<DocumentSnapshot> docs;
    std::int64_t sequence = 0;
    if (!m_backend->query(l.query, &docs, &sequence, &error)) {
        // An unreachable store is waited out; any other failure of a first read is final.
        if (first && error.code != Error::Code::Unavailable) {
            deliverError(l.state, error);
            m_listeners.erase(l.state->id);
            return;
        }
        l.pending = first;
        reportOutage(l, error);
        return;
    }
    l.pending = false;
    // Whatever the view held and is gone now is removed; everything read is (re)stated.
    QList<DocumentSnapshot> changed = docs;
    if (!l.view.ordered.isEmpty()) {
        QSet<QString> present;
        present.reserve(docs.size());
        for (const DocumentSnapshot &d : std::as_const(docs))
            present.insert(d.documentID());
        for (const DocumentSnapshot &old : std::as_const(l.view.ordered))
            if (!present.contains(old.documentID()))
                changed.append(DocumentSnapshot(old.documentID(), std::nullopt));
    }
    ViewUpdate update = applyChanges(l.query, std::move(l.view), changed);
    l.view = std::move(update.view);
    l.sequence = sequence;
    caughtUp(l, std::move(update.changes), first);
}

void StoreEngine::announce()
{
    if (const QString notice = m_backend->takeRereadNotice(); !notice.isEmpty())
        StoreNotices::post(notice);
}

void StoreEngine::catchUp()
{
    checkWatch();
    announce();
    // Listeners still waiting for their first snapshot read their query whole.
    QList<std::uint64_t> pending;
    for (const auto &[id, l] : m_listeners)
        if (l.pending)
            pending.append(id);
    for (std::uint64_t id : std::as_const(pending)) {
        auto it = m_listeners.find(id);
        if (it != m_listeners.end())
            requery(it->second, true);
    }

    bool any = false;
    std::int64_t from = std::numeric_limits<std::int64_t>::max();
    for (const auto &[id, l] : m_listeners) {
        if (!l.pending) {
            from = std::min(from, l.sequence);
            any = true;
        }
    }
    if (!any)
        return;
    // Said before the log is read: a server that went silent holds that read to its bound.
    if (!m_live)
        for (auto &[id, l] : m_listeners)
            if (!l.pending)
                reportOutage(l, m_paused);

    QList<ChangeEntry> entries;
    bool gap = false;
    Error error;
    const bool logRead = m_backend->changesSince(from, kLogBatch, &entries, &gap, &error);
    announce();
    if (!logRead) {
        if (error.code != Error::Code::Unavailable) {
            // A log the store has but cannot read (damaged by hand or by a restore gone wrong)
            // tells nothing of what changed: rather than stop following, every list is read
            // again whole, each time, and its listener told once.
            const bool told = std::exchange(m_logUnreadable, true);
            for (auto &[id, l] : m_listeners) {
                if (l.pending)
                    continue;
                if (!told)
                    deliverError(
                        l.state,
                        Error{error.code, QStringLiteral("%1 This desk reads its lists again whole "
                                                         "until the store's change log can be "
                                                         "read.")
                                              .arg(error.message)});
                requery(l, false);
            }
            return;
        }
        for (auto &[id, l] : m_listeners)
            if (!l.pending)
                reportOutage(l, error);
        return;
    }
    m_logUnreadable = false;
    if (gap || entries.size() >= kLogBatch) {
        // Too far behind to replay the log: re-read each query and diff against its view.
        for (auto &[id, l] : m_listeners)
            if (!l.pending)
                requery(l, false);
        return;
    }

    // Each changed document is read once, however many listeners want it, and those that
    // listeners want are read together.
    QHash<QString, std::optional<Data>> cache;
    {
        QSet<QString> wanted;
        QList<Backend::DocumentKey> keys;
        for (const ChangeEntry &e : std::as_const(entries)) {
            const QString key = e.collection + QLatin1Char('/') + e.id;
            if (wanted.contains(key))
                continue;
            for (const auto &[lid, l] : m_listeners) {
                if (!l.pending && e.sequence > l.sequence && e.collection == l.query.collection) {
                    wanted.insert(key);
                    keys.append({e.collection, e.id});
                    break;
                }
            }
        }
        QList<std::optional<Data>> documents;
        Error e;
        // On failure each document is read on its own below, where the failure is reported.
        if (keys.size() > 1 && m_backend->getMany(keys, &documents, &e) &&
            documents.size() == keys.size())
            for (qsizetype i = 0; i < keys.size(); ++i)
                cache.insert(keys[i].first + QLatin1Char('/') + keys[i].second, documents[i]);
    }
    auto read = [&](const QString &collection, const QString &id,
                    Error *e) -> const std::optional<Data> * {
        const QString key = collection + QLatin1Char('/') + id;
        auto it = cache.find(key);
        if (it == cache.end()) {
            std::optional<Data> data;
            if (!m_backend->get(collection, id, &data, e)) {
                if (e->code != Error::Code::DataLoss)
                    return nullptr;
                // Read again it would fail again, and every listener would stop here: it is
                // left out, as a query leaves it out.
                m_backend->warnDamaged(collection, id, e->message);
            }
            it = cache.insert(key, data);
        }
        return &it.value();
    };

    const std::int64_t last = entries.isEmpty() ? from : entries.last().sequence;
    for (auto &[lid, l] : m_listeners) {
        if (l.pending)
            continue;
        if (l.sequence >= last) {
            caughtUp(l, {}, false); // nothing missed
            continue;
        }
        QSet<QString> seen;
        QList<DocumentSnapshot> changed;
        bool failed = false;
        for (const ChangeEntry &e : std::as_const(entries)) {
            if (e.sequence <= l.sequence || e.collection != l.query.collection ||
                seen.contains(e.id))
                continue;
            seen.insert(e.id);
            const std::optional<Data> *data = read(e.collection, e.id, &error);
            if (!data) {
                failed = true;
                break;
            }
            changed.append(DocumentSnapshot(e.id, *data));
        }
        if (failed) {
            reportOutage(l, error); // keeps the old sequence: the retry reads again
            continue;
        }
        l.sequence = last;
        if (changed.isEmpty()) {
            caughtUp(l, {}, false);
            continue;
        }
        ViewUpdate update = applyChanges(l.query, std::move(l.view), changed);
        l.view = std::move(update.view);
        caughtUp(l, std::move(update.changes), false);
    }
}

} // namespace cloud
