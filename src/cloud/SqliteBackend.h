#pragma once

// The embedded store: one SQLite file in WAL mode, shareable by several processes (desks).
//
// Schema (format 2; a format-1 file is migrated when opened, a newer one refused):
// docs(doc, collection, id, data) holds each document in the compact binary form under a rowid;
// doc_index(field_id, key, id, doc) holds a sortable key per document for each field listed in
// doc_fields(field_id, collection, field), pointing at the document's rowid, so range and
// equality queries read only the matching rows. A field is indexed the first time a query
// filters on it (one scan of its collection), and every write keeps the index current from then
// on. changes(seq, collection, id) is the change log, appended in each write's transaction.
// The file's SQLite application id is 0x566c6d44 ("VlmD"); a file with another id, or without
// one and with tables of another program, is not opened for writing.

#include "Backend.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace cloud {

struct EncodedDocument;

struct SqliteOpenOptions
{
    // False: a missing file is an error, and nothing is created.
    bool create = true;
    // How long a write waits for another connection's lock before it fails.
    int busyTimeoutMs = 5000;
    // How long the open itself waits for such a lock; negative: busyTimeoutMs.
    int openWaitMs = -1;
    // Reads only: an existing store is opened without writing to its files (no schema, no
    // index, nothing in its log); writes fail, and a query on a field the store has no index
    // for reads the collection through instead of indexing it.
    bool readOnly = false;
};

// The main file and the log of a store (device and inode), as a connection opened them: a
// restore that puts other files at the store's path (the files moved away and a backup copied
// in) leaves that connection writing where nobody reads.
struct StoreFiles
{
    dev_t mainDevice = 0, walDevice = 0;
    ino_t mainInode = 0, walInode = 0;
    bool wal = false; // the log was there
    // The files at `path` now.
    static StoreFiles at(const QString &path);
    // Why the files at `path` are not these, for the receptionist; empty when they are.
    QString movedAt(const QString &path) const;
};

class SqliteBackend : public Backend
{
public:
    // Opens or creates the store; null with a message fit for the receptionist when the file
    // cannot be opened, is not a store (another program's SQLite file, by its application id or
    // its tables), is from a newer version, or is read-only. Never modifies an existing file
    // that it cannot open. *busy (when given) tells whether it failed only because another
    // connection held the file locked for longer than options.openWaitMs: a later try may open it.
    static std::unique_ptr<SqliteBackend> open(const QString &path, QString *error,
                                               const SqliteOpenOptions &options = {},
                                               bool *busy = nullptr);
    // Copies the store at `path`, as of one moment, into `file`, which must not exist: a new,
    // compact database that the store can open. Read-only: desks go on writing meanwhile. False
    // with a message for a missing store and for what open() refuses. When writing `file` failed,
    // *writing is set and the message gives only the cause.
    static bool copyStore(const QString &path, const QString &file, int busyTimeoutMs,
                          QString *error, bool *writing = nullptr);
    ~SqliteBackend() override;

    bool commit(const QList<Mutation> &mutations, Error *error) override;
    // One transaction for the whole stream.
    bool commitStream(const MutationSource &next, std::int64_t *count, Error *error) override;
    bool takesEncodedSets() const override { return true; }
    bool get(const QString &collection, const QString &id, std::optional<Data> *document,
             Error *error) override;
    bool query(const QuerySpec &query, QList<DocumentSnapshot> *documents, std::int64_t *sequence,
               Error *error) override;
    bool changesSince(std::int64_t after, int limit, QList<ChangeEntry> *changes, bool *gap,
                      Error *error) override;
    void watchExternalWrites(std::function<void()> wake) override;
    void stopWatching() override;
    void abandonWaits() override;
    QString takeRereadNotice() override;
    bool collections(QStringList *names, Error *error) override;
    bool scan(const QString &collection,
              const std::function<bool(const QString &, const Data &)> &visit,
              Error *error) override;

    // Indexes a field ahead of its first query (the import does this for large collections).
    bool ensureIndex(const QString &collection, const QString &field, Error *error);
    const QString &path() const { return m_path; }
    // How often other processes' writes are looked for.
    void setPollInterval(int ms) { m_pollMs = ms; }
    // Change-log entries kept after a trim: a desk further behind reads its lists anew.
    static constexpr std::int64_t kLogKeep = 200000;

private:
    class Statement;
    class StreamLog;
    struct StreamChunk;
    class StreamFeed;
    struct ReadySet;
    using IndexedFields = QList<std::pair<std::int64_t, QString>>; // field_id, field
    explicit SqliteBackend(QString path);
    int migrateFromFormat1();
    sqlite3_stmt *prepare(const char *sql, Error *error);
    bool exec(const char *sql, Error *error);
    bool fail(Error *error, const QString &what);
    bool indexedFields(const QString &collection, IndexedFields *fields, Error *error);
    // The same, read once per write into `cache`; null on error. Valid until `cache` grows.
    const IndexedFields *cachedIndexedFields(const QString &collection,
                                             QHash<QString, IndexedFields> &cache, Error *error);
    // `encoded`: the set's data already encoded, or empty.
    bool applyOne(const Mutation &m, QHash<QString, IndexedFields> &indexCache, Error *error,
                  const QByteArray &encoded = {});
    bool trimLog(std::int64_t last, Error *error);
    // False with FailedPrecondition when the collection has no room for the write (m's room).
    bool roomFor(const Mutation &m, QHash<QString, IndexedFields> &indexCache, Error *error);
    bool writeStreamLog(Error *error);
    void logStreamed(const QByteArray &collection, const QByteArray &id);
    // Inserts a prepared set of a stream when no document of its name exists: *doc is its
    // rowid, or 0 to leave the document to applyOne().
    bool insertReady(const ReadySet &r, std::int64_t *doc, Error *error);
    struct IndexRow
    {
        std::int64_t fieldId;
        const QByteArray *key, *id;
        std::int64_t doc;
    };
    bool insertIndexRows(const std::vector<IndexRow> &rows, Error *error);
    // Binds row `row` from parameter `first` on.
    using BindRow = std::function<void(sqlite3_stmt *s, std::size_t row, int first)>;
    // `count` rows of `columns` values, many to a statement (`manyRows`, the one-row statement
    // `oneRow` repeated) while that many are left: a statement per row costs about as much as
    // the row. `what` names a failure.
    bool insertRows(const char *oneRow, const QByteArray &manyRows, int columns, std::size_t count,
                    const BindRow &bind, const QString &what, Error *error);
    std::int64_t dataVersion();
    // The field's id in doc_fields, indexing it first if need be; 0 with *error on failure.
    std::int64_t fieldId(const QString &collection, const QString &field, Error *error);
    std::int64_t createIndex(const QString &collection, const QString &field, Error *error);
    // The field's id in doc_fields: 0 when it is not indexed, -1 with *error on failure.
    std::int64_t lookupField(const QString &collection, const QString &field, Error *error);
    // For a read-only store: the documents whose `field` lies in [lo, hi), in the index's order,
    // read from the collection itself.
    bool scanRange(const QString &collection, const QString &field, const QByteArray &lo,
                   const QByteArray &hi, QList<EncodedDocument> *rows, Error *error);
    using OwnStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)>;
    // A statement of its own (not one of the cached ones) over a collection's rows, id and data
    // in id order, bound; null with *error on failure.
    OwnStatement collectionRows(const QString &collection, Error *error);
    // Opens an existing store for reading only (SqliteOpenOptions::readOnly), through `uri`
    // (StoreFileInspection::untouchedUri).
    static std::unique_ptr<SqliteBackend> openForReading(const QString &path, const QByteArray &uri,
                                                         int busyTimeoutMs, int openWaitMs,
                                                         QString *error, bool *busy);
    // Opens the connection (`name` as sqlite3_open_v2 takes it) and sets it up as every store
    // connection is; an SQLite result code.
    int connect(const QByteArray &name, int flags, int busyWaitMs);
    // Decodes a query's rows, leaving damaged ones out (each told once on the console).
    bool decodeRows(const QString &collection, const QList<EncodedDocument> &rows,
                    QList<DocumentSnapshot> *documents);
    // Refuses a write to a store opened for reading.
    bool refuseWrite(Error *error) const;
    // SQLite's busy handler: waits up to m_busyWaitMs for another connection's lock, unless the
    // waits were abandoned.
    static int waitWhileBusy(void *backend, int count);
    // A write's change-log token: random, never 0.
    static std::int64_t newLogToken();

    // Why the files at the path are not those opened; empty when they are.
    QString movedWhy() const { return m_files.movedAt(m_path); }
    enum class PathState {
        Same,     // the connection is to the files at the path
        Reopened, // it was not, and the store now at the path was opened just now
        Away      // no connection: the store at the path is not there yet, or cannot be opened
    };
    // Called where no statement of the connection is in use (the start of a write, a query, a
    // read of the log, a poll): lets a connection whose files were replaced, or that reads its
    // file as damaged, go (with its locks), and opens the store now at the path once that file
    // was left alone for a moment. *why: what happened, for a refused write or a failed read.
    PathState followPath(Error *why);
    void letConnectionGo(const QString &why);
    // The file at the path, unchanged for kSettleMs: nothing is copying it in any more.
    bool pathSettled();
    // Every write's BEGIN IMMEDIATE and COMMIT: a write is made only into the files at the
    // store's path, and refused, named, when they were replaced under the desk.
    bool beginWrite(Error *error);
    bool commitWrite(Error *error);
    static constexpr int kSettleMs = 250;
    static constexpr int kDamagedMs = 5000;

    QString m_path;
    sqlite3 *m_db = nullptr;
    QHash<const char *, sqlite3_stmt *> m_statements;
    QHash<QString, std::int64_t> m_fieldIds; // "collection.field" known indexed (never dropped)
    StreamLog *m_streamLog = nullptr;        // during commitStream
    std::int64_t m_lastSequence = 0;         // of the last change-log entry written
    // The token a write stores on its change-log entries (never 0), to tell them from entries of
    // the same sequence in an earlier copy of the store put back and written past since.
    std::int64_t m_writeToken = 0;
    // The last entry with a token that changesSince() read, and its token (sequence 0: none).
    std::int64_t m_markSequence = 0;
    std::int64_t m_markToken = 0;
    std::unique_ptr<QTimer> m_poll;
    std::int64_t m_dataVersion = -1;
    int m_pollMs = 40;
    bool m_registered = false; // listed among the stores open in this process
    bool m_readOnly = false;
    std::atomic<int> m_busyWaitMs{5000};
    std::atomic<bool> m_abandonWaits{false};
    QElapsedTimer m_busySince;   // of the wait in progress
    StoreFiles m_files;          // as opened
    QString m_lostWhy;           // why there is no connection (m_db null)
    bool m_damaged = false;      // a statement read the file as damaged or failed on the disk
    QElapsedTimer m_damageLetGo; // when a connection was last let go for that
    bool m_rereadDue = false;    // the store was opened anew: the lists are read again
    QString m_notice;            // what to tell the desk of it (takeRereadNotice)
    std::function<void()> m_wake;
    PathState m_lastPoll = PathState::Same;
    struct Seen
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        std::int64_t modified = 0;
    };
    Seen m_seen; // the file at the path as pathSettled() last saw it
    QElapsedTimer m_seenSince;
};

// True when `path` names the file, WAL, shared-memory file or journal of an embedded store open
// in this process, by any name. Nothing else in the process may open those: closing a descriptor
// of them drops the store's locks.
bool isOpenStoreFile(const QString &path);

// A user-facing explanation of an SQLite result code.
QString describeSqliteError(int code);

} // namespace cloud
