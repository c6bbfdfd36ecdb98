#pragma once

// The shared store: PostgreSQL through libpq, for a clinic whose desks share one server.
//
// Schema (created and versioned by the first desk that connects): documents(collection, id,
// data) in the compact binary form; field_index(collection, field, key, id) with the sortable
// key of each indexed field, so a day of a large collection is read through the index;
// changes(seq, collection, id), the change log, appended in each write's transaction, which
// also notifies the channel the desks listen on. The notification only wakes a desk; the log
// is the truth, so a lost notification or a reconnect costs a re-read, never a change.
//
// Connections: one for writes and one for reads (the Backend contract runs them on two threads,
// so a slow save holds neither the desk's lists nor its reads), one for LISTEN on a thread of
// its own (PostgresNotifier), and one that looks into unanswered COMMITs. Opening checks the
// setting only; the first use connects, so a desk starts while the server is away and its
// listeners resume once the server answers.

#include "Backend.h"
#include "PostgresConnection.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace cloud {

class PostgresNotifier;

class PostgresBackend : public Backend
{
public:
    // Null with a message (free of secrets) when the setting is malformed, holds a password or
    // names a password file that others can read.
    static std::unique_ptr<PostgresBackend> open(const QString &storeText, QString *error,
                                                 const QString &sslRootCert = QString());
    ~PostgresBackend() override;

    // Writes run on a link of their own, so that the lists of this desk go on while a save waits.
    bool writesApart() const override { return true; }
    bool commit(const QList<Mutation> &mutations, Error *error) override;
    // A write whose COMMIT goes unanswered is looked into on a link and thread of its own, and
    // answered from there; the worker goes on with other work meanwhile.
    // Each save is answered within its bound from the moment it was made, whatever is queued
    // before it.
    void commitLater(const QList<Mutation> &mutations, const QElapsedTimer &made, const Post &post,
                     Reply reply) override;
    // One transaction for the whole stream.
    bool commitStream(const MutationSource &next, std::int64_t *count, Error *error) override;
    bool get(const QString &collection, const QString &id, std::optional<Data> *document,
             Error *error) override;
    bool getMany(const QList<DocumentKey> &keys, QList<std::optional<Data>> *documents,
                 Error *error) override;
    bool query(const QuerySpec &query, QList<DocumentSnapshot> *documents, std::int64_t *sequence,
               Error *error) override;
    bool changesSince(std::int64_t after, int limit, QList<ChangeEntry> *changes, bool *gap,
                      Error *error) override;
    void watchExternalWrites(std::function<void()> wake) override;
    // Also stops looking into unanswered COMMITs (their writes are then never answered).
    void stopWatching() override;
    QString takeRereadNotice() override;
    void stopWriting() override;
    bool watching(Error *why) override;
    std::uint64_t watchOutages() const override;
    bool collections(QStringList *names, Error *error) override;
    bool scan(const QString &collection,
              const std::function<bool(const QString &, const Data &)> &visit,
              Error *error) override;

    // Indexes a field ahead of its first query.
    bool ensureIndex(const QString &collection, const QString &field, Error *error);
    // Connects now (and creates the schema); for tools and tests that want to know at once.
    bool connect(Error *error);
    // host:port/database, for messages.
    const QString &displayName() const { return m_connection.target().display; }
    // Whether this desk's links have set up the schema (see PostgresConnection), to share with
    // its object store.
    const std::shared_ptr<std::atomic<bool>> &schemaSetUp() const
    {
        return m_connection.schemaSetUp();
    }

    // Gives up, for a desk that is closing, the wait for a lost COMMIT's outcome: each is asked
    // once more and otherwise answered as of unknown outcome.
    void abandonWaits() override;
    void stopReading() override;

private:
    explicit PostgresBackend(PostgresTarget target);
    // `save`: bounded as a desk's save; otherwise (an import) only its idle time is.
    bool begin(Error *error, bool save);
    // After a failed read: whether to read again (on a new link when the schema changed).
    bool readAgain();
    bool finish(bool ok, Error *error);
    // What a write stored to recognise it by: a token of its own on its change-log entries (the
    // last at `sequence`) and its transaction, asked about after a COMMIT that went unanswered.
    struct LostWrite
    {
        QByteArray token;
        std::int64_t sequence = 0; // 0: the entries' answer did not come
        std::int64_t transaction = 0;
        bool timedOut = false;  // the COMMIT's answer did not come within the save's bound
        std::int64_t since = 0; // the log's last entry before the write's, when sequence is 0
    };
    // What one save carries from try to try.
    struct Save
    {
        QDeadlineTimer answer; // its answer is due by then, outcome check included
        // The change log's last entry when the save first reached the server (-1: not yet): a
        // try after that one goes ahead only while no other write logged one of its documents
        // since, so that a save sent again never replaces a change saved meanwhile.
        std::int64_t since = -1;
        int attempt = 1;
    };
    enum class Outcome { Committed, NotCommitted, Unknown };
    class Resolver;
    // Whether the server committed a write whose COMMIT went unanswered, asked on `conn` (again
    // and again while the server is away) until `deadline`, and for a second at most once `stop`
    // holds.
    static Outcome resolve(PostgresConnection &conn, const LostWrite &write,
                           const std::function<bool()> &stop, QDeadlineTimer deadline,
                           Error *error);
    // How long a lost COMMIT's outcome is asked for.
    static QDeadlineTimer outcomeDeadline(const Save &save, const LostWrite &lost);
    // One try of a write: saved, failed (*retry: running it again may succeed), or lost (its
    // COMMIT unanswered; *lost says how to find out what the server did).
    enum class Try { Saved, Failed, Lost };
    Try tryCommit(const QList<Mutation> &mutations, Save *save, LostWrite *lost, bool *retry,
                  Error *error);
    // Whether another try fits in the save's bound.
    static bool timeForAnotherTry(const Save &save);
    // False (with the reason) when another write logged one of the documents past save.since.
    bool unchangedSince(const QList<Mutation> &mutations, std::int64_t since, Error *error);
    void writeFrom(const QList<Mutation> &mutations, Save save, std::uint64_t write,
                   const Post &post, Reply reply);
    // The answer to a write whose COMMIT was not kept, and that is not tried again; `gaveUp`:
    // this desk stopped waiting for the COMMIT's answer.
    static Error notSaved(const QString &display, bool gaveUp);
    // finish() for a stream, whose lost COMMIT is resolved but never run again.
    bool finishStream(bool ok, const LostWrite &write, Error *error);
    // `since`, when not null and not yet known, gets the change log's last entry as the first
    // statement found it; `transaction`, when not null, the write's transaction.
    bool applyOne(const Mutation &m, QHash<QString, QStringList> &indexCache, QStringList *logged,
                  std::int64_t *since, std::int64_t *transaction, Error *error);
    // Stores write->token on the entries and notes their last sequence and the transaction.
    bool logChanges(const QStringList &collections, const QStringList &ids, LostWrite *write,
                    Error *error);
    bool trimLog(std::int64_t last, std::int64_t added, Error *error);
    // A save's change-log entries and COMMIT, in one flight; then the log trimmed when due.
    bool logAndCommit(const QStringList &collections, const QStringList &ids, LostWrite *write,
                      Error *error);
    // False with FailedPrecondition when the collection has no room for the write (m's room);
    // `indexed`: the collection's indexed fields.
    bool roomFor(const Mutation &m, const QStringList &indexed, Error *error);
    bool createIndex(const QString &collection, const QString &field, Error *error);

    // What the worker last saw of the change log, to notice one that went back or was replaced
    // under the desk (an earlier backup restored, the table made anew): the table's identity
    // (object and file number, new for a table created or emptied again) and the last entry read
    // with the token it carries.
    // The tables' identities as kTableIdentities reads them (0 for a table not there).
    using Tables = std::array<std::int64_t, 6>;
    static Tables tableIdentities(pg_result *result, int first);
    struct LogMark
    {
        bool known = false;
        Tables tables = {};
        std::int64_t sequence = 0;
        QByteArray token;
    };
    LogMark m_log;    // worker thread
    QString m_notice; // worker thread: takeRereadNotice()
    // The engine's wake-up, for a save that found the tables changed: the lists say so too.
    void wakeReader();
    std::mutex m_wakeMutex;
    std::function<void()> m_wake;

    PostgresConnection m_connection; // writes (the writer thread)
    PostgresConnection m_reader;     // reads and indexing (the worker thread)
    std::unique_ptr<PostgresNotifier> m_notifier;
    QSet<QString> m_indexed; // "collection.field" known to be indexed (never dropped)
    std::unique_ptr<Resolver> m_resolver;
    std::atomic<std::uint64_t> m_writes{0}; // writes started: whether another one went ahead
    bool m_closing = false;               // after stopWatching(): nothing more is handed to `post`
    std::atomic<bool> m_abandoned{false}; // abandonWaits() was called
};

} // namespace cloud
