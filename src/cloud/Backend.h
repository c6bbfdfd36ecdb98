#pragma once

// The seam between the client API and a database engine. The listener engine (StoreEngine: the
// worker thread, change-log catch-up, snapshot diffing, delivery order, removal) is shared code
// above this interface; a backend only stores documents and keeps the change log.
//
// Contract: every method except the constructor is called on the store's one worker thread, one
// call at a time, so a backend needs no locking of its own; except that a backend whose
// writesApart() is true has commit(), commitLater(), commitStream() and stopWriting() called on
// a writer thread of their own, one at a time, while the other methods run on the worker.
// Failures return false and fill *error; nothing throws.

#include "Firestore.h"

#include <QElapsedTimer>

#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace cloud {

struct Mutation
{
    enum class Kind { Set, Update, Delete };
    Kind kind = Kind::Set;
    QString collection;
    QString id;
    // Set: the whole document. Update: the top-level keys to replace. Either may hold
    // FieldValue::arrayUnion markers, which the backend resolves against the stored list.
    Data data;
    // Update, and set: checked against the stored document (none: one without fields) and,
    // for room, its collection, in the same transaction.
    Precondition precondition = {};
    // Set only, in a stream given to a backend whose takesEncodedSets() is true: the document in
    // the compact form (encodeData), with `data` left empty. Saves a decoding and an encoding
    // per document of an import, which holds its documents in that form.
    QByteArray encoded = {};
};

struct QuerySpec
{
    QString collection;
    // All on one field (checked by the client before a backend sees them).
    QList<QueryFilter> filters;
};

struct ChangeEntry
{
    std::int64_t sequence = 0;
    QString collection;
    QString id;
};

class Backend
{
public:
    virtual ~Backend() = default;

    // Applies the mutations in order in one transaction that also appends one change-log entry
    // per written document. All or nothing: an update of a missing document fails the batch
    // with Error::Code::NotFound.
    virtual bool commit(const QList<Mutation> &mutations, Error *error) = 0;

    // Whether writes may run on a thread of their own beside the reads (see the contract above).
    virtual bool writesApart() const { return false; }
    // No more writes come: called on the writer thread before stopWatching().
    virtual void stopWriting() {}

    // commit(), answered through `reply`: before this returns, or later from another thread (a
    // backend finding out what became of an unanswered commit does not hold the worker), or
    // from a task the backend hands to `post` (from any thread; it runs the task on the worker).
    // `post` is not used after stopWatching(). `made` runs since the desk made the write.
    using Post = std::function<void(std::function<void()>)>;
    // `maybeSaved` (with `ok` false): the write reached the store, which could not say whether
    // it kept it.
    using Reply = std::function<void(bool ok, const Error &error, bool maybeSaved)>;
    virtual void commitLater(const QList<Mutation> &mutations, const QElapsedTimer &made,
                             const Post &post, Reply reply)
    {
        (void)made;
        (void)post;
        Error error;
        const bool ok = commit(mutations, &error);
        reply(ok, error, false);
    }

    // For bulk import: applies mutations pulled from `next` until it sets *end, all in one
    // transaction where the engine allows (all or nothing), otherwise in batches. `next` returns
    // false with *error set to abort; nothing of the stream is then kept where atomic. `next` may
    // be called on another thread than this one, one call at a time, and never after this returns.
    using MutationSource = std::function<bool(Mutation *mutation, bool *end, Error *error)>;
    virtual bool commitStream(const MutationSource &next, std::int64_t *count, Error *error);
    // Whether commitStream() takes sets given as Mutation::encoded.
    virtual bool takesEncodedSets() const { return false; }

    // The document, or nullopt when it does not exist.
    virtual bool get(const QString &collection, const QString &id, std::optional<Data> *document,
                     Error *error) = 0;

    // Several documents in one read (a listener catching up on a burst of changes): one entry
    // per key in *documents, in order, nullopt for a missing one. By default one get() each.
    using DocumentKey = std::pair<QString, QString>; // collection, identifier
    virtual bool getMany(const QList<DocumentKey> &keys, QList<std::optional<Data>> *documents,
                         Error *error);

    // Every match in query order (filter field, then identifier), read through an index, and
    // the change-log sequence the result is consistent with (read in the same transaction).
    virtual bool query(const QuerySpec &query, QList<DocumentSnapshot> *documents,
                       std::int64_t *sequence, Error *error) = 0;

    // Change-log entries with sequence > `after`, oldest first, at most `limit`. *gap is set
    // when entries past `after` were already trimmed: the caller must then re-query.
    virtual bool changesSince(std::int64_t after, int limit, QList<ChangeEntry> *changes, bool *gap,
                              Error *error) = 0;

    // Calls `wake` (from any thread) whenever another process or connection may have committed
    // a write; a spurious call costs one read of the change log. Called once on the worker
    // thread, which runs a Qt event loop (timers and socket notifiers work there).
    virtual void watchExternalWrites(std::function<void()> wake) = 0;
    // Stops the watching; called on the worker thread before the backend is destroyed.
    virtual void stopWatching() = 0;
    // From any thread, for a desk that is closing: the wait for another program's lock of the
    // call running now, and of every later call, ends at once, and the call fails.
    virtual void abandonWaits() {}
    // From any thread, for a desk that is closing: reads, the one running now included, end
    // within a second, and later ones fail at once (nobody is shown them any more). Writes keep
    // their own bounds.
    virtual void stopReading() {}
    // False with a reason while writes of others cannot wake this store (a lost LISTEN
    // connection): live updates are paused even if reads get through. Asked after each wake-up.
    virtual bool watching(Error *why)
    {
        (void)why;
        return true;
    }
    // What made the store read every list again since last asked, for the desk to say (the
    // store's file replaced under it, its tables restored); empty when nothing did. The next
    // changesSince() reports a gap for it.
    virtual QString takeRereadNotice() { return {}; }
    // How many times the watch was lost so far: an outage over before the engine asked
    // watching() still counts, so that no listener misses hearing of it.
    virtual std::uint64_t watchOutages() const { return 0; }

    // For export: every collection name, and a scan of one collection in identifier order
    // (stop by returning false from `visit`).
    virtual bool collections(QStringList *names, Error *error) = 0;
    virtual bool scan(const QString &collection,
                      const std::function<bool(const QString &id, const Data &data)> &visit,
                      Error *error) = 0;

    // Writes a console warning naming a damaged stored document, once per document: readers
    // skip it and go on.
    void warnDamaged(const QString &collection, const QString &id, const QString &why);

private:
    QSet<QString> m_warnedDamaged;
};

inline bool Backend::getMany(const QList<DocumentKey> &keys, QList<std::optional<Data>> *documents,
                             Error *error)
{
    documents->clear();
    for (const DocumentKey &key : keys) {
        std::optional<Data> data;
        if (!get(key.first, key.second, &data, error))
            return false;
        documents->append(std::move(data));
    }
    return true;
}

inline bool Backend::commitStream(const MutationSource &next, std::int64_t *count, Error *error)
{
    *count = 0;
    QList<Mutation> batch;
    for (bool end = false; !end;) {
        Mutation m;
        if (!next(&m, &end, error))
            return false;
        if (!end)
            batch.append(std::move(m));
        if (batch.size() >= 1000 || (end && !batch.isEmpty())) {
            if (!commit(batch, error))
                return false;
            *count += batch.size();
            batch.clear();
        }
    }
    return true;
}

// The index keys a query's filters allow, as the half-open range [*lo, *hi) of sortable keys
// (ValueCodec.h); a range bound stays within the type of its value. An empty range is lo >= hi.
// False with InvalidArgument when a bound is a list or a map.
bool filterKeyRange(const QList<QueryFilter> &filters, QByteArray *lo, QByteArray *hi,
                    Error *error);

// Puts a write's fields into `document` (empty for a set): plain values replace, and an
// arrayUnion marker appends only the elements not yet in the stored list.
void applyFields(const Data &fields, Data *document);

// False with FailedPrecondition when `stored` does not meet the update's precondition.
bool meetsPrecondition(const Mutation &m, const Data &stored, Error *error);

// The same for a set: `stored` is nullopt for a new document; a damaged one (`damaged`) fails
// with Internal when the precondition asks anything of its fields.
bool meetsSetPrecondition(const Mutation &m, const std::optional<Data> &stored, bool damaged,
                          Error *error);

// The group a room precondition counts, as index keys: the range field's keys in [lo, hi), and
// the key the equal field must have. Built by roomKeys(); false with InvalidArgument for a list
// or map bound.
struct RoomKeys
{
    QByteArray lo, hi, equal;
};
bool roomKeys(const Precondition::Room &room, RoomKeys *keys, Error *error);
// Whether a stored document is one of the room's group.
bool inRoom(const Precondition::Room &room, const RoomKeys &keys, const Data &document);
// False with FailedPrecondition when `taken` documents of the group (the written one left out)
// leave no room.
bool roomLeft(const Mutation &m, int taken, Error *error);
// A number that stands for the room's group (collection, bounds and equal value), the same in
// every process, for a lock that serves the writers of one group one at a time.
std::int32_t roomLockKey(const QString &collection, const Precondition::Room &room,
                         const RoomKeys &keys);

} // namespace cloud
