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

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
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
    void commitLater(const QList<Mutation> &mutations, const Post &post, Reply reply) override;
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

    // Test seam: the next `times` COMMITs lose their connection, either before the server has
    // them or right after the server answered (the answer is never read).
    enum class CommitFault { None, BeforeSending, AfterAnswer };
    void injectCommitFault(CommitFault fault, int times = 1);
    // Test seam: `hook` runs once, on the writer thread, right before the next COMMIT is sent
    // (its change-log entries written, the log's lock held). Set while no write is in flight.
    void holdNextCommit(std::function<void()> hook) { m_beforeCommit = std::move(hook); }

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
        std::int64_t sequence = 0;
        std::int64_t transaction = 0;
        bool timedOut = false; // the COMMIT's answer did not come within the save's bound
    };
    enum class Outcome { Committed, NotCommitted, Unknown };
    class Resolver;
    // Whether the server committed a write whose COMMIT went unanswered, asked on `conn` (again
    // and again while the server is away) until `stop`.
    static Outcome resolve(PostgresConnection &conn, const LostWrite &write,
                           const std::atomic<bool> &stop, Error *error);
    // One try of a write: saved, failed (*retry: running it again may succeed), or lost (its
    // COMMIT unanswered; *lost says how to find out what the server did).
    enum class Try { Saved, Failed, Lost };
    Try tryCommit(const QList<Mutation> &mutations, LostWrite *lost, bool *retry, Error *error);
    void writeFrom(const QList<Mutation> &mutations, int attempt, std::uint64_t write,
                   const Post &post, Reply reply);
    // finish() for a stream, whose lost COMMIT is resolved but never run again.
    bool finishStream(bool ok, const LostWrite &write, Error *error);
    void applyCommitFault();
    bool applyOne(const Mutation &m, QHash<QString, QStringList> &indexCache, QStringList *logged,
                  Error *error);
    // Stores write->token on the entries and notes their last sequence and the transaction.
    bool logChanges(const QStringList &collections, const QStringList &ids, LostWrite *write,
                    Error *error);
    bool trimLog(std::int64_t last, std::int64_t added, Error *error);
    bool createIndex(const QString &collection, const QString &field, Error *error);

    // What the worker last saw of the change log, to notice one that went back or was replaced
    // under the desk (an earlier backup restored, the table made anew): the table's identity
    // (object and file number, new for a table created or emptied again) and the last entry read
    // with the token it carries.
    struct LogMark
    {
        bool known = false;
        std::int64_t table = 0;
        std::int64_t file = 0;
        std::int64_t sequence = 0;
        QByteArray token;
    };
    LogMark m_log; // worker thread

    PostgresConnection m_connection; // writes (the writer thread)
    PostgresConnection m_reader;     // reads and indexing (the worker thread)
    std::unique_ptr<PostgresNotifier> m_notifier;
    QSet<QString> m_indexed; // "collection.field" known to be indexed (never dropped)
    std::unique_ptr<Resolver> m_resolver;
    std::uint64_t m_writes = 0; // writes started, to tell whether another one went ahead
    bool m_closing = false;     // after stopWatching(): nothing more is handed to `post`
    std::function<void()> m_beforeCommit;
    CommitFault m_commitFault = CommitFault::None;
    int m_commitFaults = 0;
};

} // namespace cloud
