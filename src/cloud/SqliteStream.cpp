// Bulk writes of the embedded store: an import's stream of documents in one transaction.

#include "SqliteBackend.h"
#include "SqliteStatement.h"
#include "ValueCodec.h"

#include <QScopeGuard>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace cloud {

// The change-log entries of an import: only the last kLogKeep could survive the trim at its
// end, so only those are kept (and written), under the sequence numbers they would have had.
// Packed into blocks of text, so that an entry costs no allocation of its own and the oldest
// go a block at a time.
class SqliteBackend::StreamLog
{
public:
    struct Entry
    {
        const char *collection;
        int collectionSize;
        const char *id;
        int idSize;
    };
    void add(const QByteArray &collection, const QByteArray &id)
    {
        if (m_blocks.empty() || m_blocks.back().ends.size() == 2 * kBlock) {
            // The front block goes once the blocks after it hold kLogKeep entries.
            if (held() - kBlock >= kLogKeep)
                m_blocks.pop_front();
            m_blocks.emplace_back();
            m_blocks.back().text.reserve(kBlock * 32);
            m_blocks.back().ends.reserve(2 * kBlock);
        }
        Block &b = m_blocks.back();
        b.text.append(collection);
        b.ends.push_back(b.text.size());
        b.text.append(id);
        b.ends.push_back(b.text.size());
        ++m_count;
    }
    std::int64_t count() const { return m_count; }
    // The entries kept, oldest first.
    std::size_t size() const { return std::size_t(std::min(m_count, kLogKeep)); }
    Entry at(std::size_t i) const
    {
        const std::size_t n = std::size_t(held()) - size() + i;
        const Block &b = m_blocks[n / kBlock];
        const std::size_t k = 2 * (n % kBlock);
        const qsizetype from = k ? b.ends[k - 1] : 0;
        const char *text = b.text.constData();
        return {text + from, int(b.ends[k] - from), text + b.ends[k],
                int(b.ends[k + 1] - b.ends[k])};
    }

private:
    static constexpr std::int64_t kBlock = 4096;
    struct Block
    {
        QByteArray text;             // each entry's collection, then its id, UTF-8
        std::vector<qsizetype> ends; // where each of them ends in `text`
    };
    // Entries in the blocks: every block but the last is full.
    std::int64_t held() const
    {
        return m_blocks.empty() ? 0
                                : std::int64_t(m_blocks.size() - 1) * kBlock +
                                      std::int64_t(m_blocks.back().ends.size() / 2);
    }

    std::deque<Block> m_blocks;
    std::int64_t m_count = 0;
};

namespace {

constexpr std::size_t kRowsPerStatement = 64;

// A one-row "INSERT ... VALUES(?, ...)" with its values repeated for kRowsPerStatement rows.
QByteArray manyRows(const char *oneRow, int columns)
{
    QByteArray sql = oneRow;
    const QByteArray values = ", (" + QByteArray("?, ").repeated(columns - 1) + "?)";
    for (std::size_t i = 1; i < kRowsPerStatement; ++i)
        sql += values;
    return sql;
}

} // namespace

bool SqliteBackend::insertRows(const char *oneRow, const QByteArray &manyRows, int columns,
                               std::size_t count, const BindRow &bind, const QString &what,
                               Error *error)
{
    for (std::size_t from = 0; from < count; from += kRowsPerStatement) {
        const std::size_t n = std::min(kRowsPerStatement, count - from);
        const bool full = n == kRowsPerStatement;
        Statement s(prepare(full ? manyRows.constData() : oneRow, error));
        if (!s)
            return false;
        bool written = true;
        for (std::size_t i = 0; written && i < n; ++i) {
            bind(s.get(), from + i, full ? int(i) * columns + 1 : 1);
            if (!full)
                written = s.step() == SQLITE_DONE && sqlite3_reset(s.get()) == SQLITE_OK;
        }
        if (full)
            written = s.step() == SQLITE_DONE;
        if (!written)
            return fail(error, what);
    }
    return true;
}

void SqliteBackend::logStreamed(const QByteArray &collection, const QByteArray &id)
{
    m_streamLog->add(collection, id);
}

bool SqliteBackend::writeStreamLog(Error *error)
{
    std::int64_t last = 0;
    {
        // AUTOINCREMENT's high-water mark: sequences are never reused, even after a trim.
        Statement s(prepare("SELECT COALESCE((SELECT seq FROM sqlite_sequence"
                            " WHERE name='changes'), 0)",
                            error));
        if (!s)
            return false;
        if (s.step() != SQLITE_ROW)
            return fail(error, QStringLiteral("Reading the change log"));
        last = sqlite3_column_int64(s.get(), 0);
    }
    const StreamLog &log = *m_streamLog;
    // Under the sequence numbers the entries would have had, had all been written.
    const std::int64_t first =
        last + log.count() - std::min<std::int64_t>(log.count(), kLogKeep) + 1;
    // Many rows to a statement: each INSERT also reads and writes AUTOINCREMENT's mark, which
    // would else cost as much as the row.
    static const char oneRow[] = "INSERT INTO changes(seq, collection, id) VALUES(?, ?, ?)";
    static const QByteArray many = manyRows(oneRow, 3);
    const bool ok = insertRows(
        oneRow, many, 3, log.size(),
        [&](sqlite3_stmt *s, std::size_t row, int at) {
            const StreamLog::Entry e = log.at(row);
            sqlite3_bind_int64(s, at, first + std::int64_t(row));
            sqlite3_bind_text(s, at + 1, e.collection, e.collectionSize, SQLITE_STATIC);
            sqlite3_bind_text(s, at + 2, e.id, e.idSize, SQLITE_STATIC);
        },
        QStringLiteral("Writing the change log"), error);
    if (!ok)
        return false;
    const std::int64_t written = first + std::int64_t(log.size()) - 1;
    if (log.size() > 0) {
        // The stream's token on its last entry, which a reader that went that far checks.
        Statement s(prepare("UPDATE changes SET token=?1 WHERE seq=?2", error));
        if (!s)
            return false;
        sqlite3_bind_int64(s.get(), 1, m_writeToken);
        sqlite3_bind_int64(s.get(), 2, written);
        if (s.step() != SQLITE_DONE)
            return fail(error, QStringLiteral("Writing the change log"));
    }
    return trimLog(written, error);
}

namespace {

bool plainSet(const Mutation &m)
{
    return m.kind == Mutation::Kind::Set &&
           std::none_of(m.data.begin(), m.data.end(),
                        [](const Value &v) { return FieldValue::isArrayUnion(v, nullptr); });
}

} // namespace

// A plain set as the writer binds it.
struct SqliteBackend::ReadySet
{
    QByteArray collection, id, blob;                 // UTF-8, UTF-8, encoded
    QList<std::pair<std::int64_t, QByteArray>> keys; // field_id, sortable key
};

// A stretch of a stream, pulled and made ready for writing on a helper thread, so that the
// writing thread only binds and steps.
struct SqliteBackend::StreamChunk
{
    QList<Mutation> mutations;
    // Per mutation: set when it is a plain set, ready to insert; otherwise applyOne() takes it.
    QList<std::optional<ReadySet>> ready;
    bool end = false;
    Error error;
    bool failed = false;

    // Pulls the next stretch into this chunk, whose lists keep their room from the last use.
    void fill(const MutationSource &next, const QHash<QString, IndexedFields> &indexed)
    {
        constexpr qsizetype kSize = 1000;
        mutations.clear();
        ready.clear();
        end = failed = false;
        error = Error();
        mutations.reserve(kSize);
        while (!end && mutations.size() < kSize) {
            Mutation m;
            if (!next(&m, &end, &error)) {
                failed = true;
                return;
            }
            if (!end)
                mutations.append(std::move(m));
        }
        ready.resize(mutations.size());
        // Per collection of the chunk: its name in UTF-8, its indexed fields and their names.
        struct Collection
        {
            QByteArray name;
            IndexedFields fields;
            QList<QByteArray> fieldNames;
        };
        QHash<QString, Collection> collections;
        for (qsizetype i = 0; i < mutations.size(); ++i) {
            const Mutation &m = mutations[i];
            if (!plainSet(m))
                continue;
            auto known = collections.constFind(m.collection);
            if (known == collections.constEnd()) {
                Collection c{m.collection.toUtf8(), indexed.value(m.collection), {}};
                for (const auto &field : c.fields)
                    c.fieldNames.append(field.second.toUtf8());
                known = collections.insert(m.collection, c);
            }
            ReadySet r{known->name,
                       m.id.toUtf8(),
                       m.encoded.isEmpty() ? encodeData(m.data) : m.encoded,
                       {}};
            if (!known->fields.isEmpty()) {
                Data values;
                QString why;
                // A damaged document is left to applyOne(), which says so.
                if (!decodeFields(r.blob, known->fieldNames, &values, &why))
                    continue;
                for (const auto &[fieldId, field] : known->fields) {
                    QByteArray key;
                    const auto value = values.constFind(field);
                    if (value != values.constEnd() && sortableKey(*value, &key))
                        r.keys.append({fieldId, std::move(key)});
                }
            }
            ready[i] = std::move(r);
        }
    }
};

// Pulls a stream and makes it ready on a thread of its own, a few chunks ahead of the writer.
class SqliteBackend::StreamFeed
{
public:
    StreamFeed(const MutationSource &next, const QHash<QString, IndexedFields> &indexed)
        : m_thread([this, &next, &indexed] { run(next, indexed); })
    {
    }
    ~StreamFeed()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    StreamFeed(const StreamFeed &) = delete;
    StreamFeed &operator=(const StreamFeed &) = delete;

    // The next chunk; after one that ends the stream or failed, nothing more comes.
    StreamChunk take()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty(); });
        StreamChunk chunk = std::move(m_ready.front());
        m_ready.pop_front();
        lock.unlock();
        m_changed.notify_all();
        return chunk;
    }
    // A chunk written: emptied and filled again on the feed's thread, which made most of what it
    // holds (freeing it elsewhere would contend for the allocator with the feed).
    void giveBack(StreamChunk &&chunk)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_spent.push_back(std::move(chunk));
        }
        m_changed.notify_all();
    }

private:
    void run(const MutationSource &next, const QHash<QString, IndexedFields> &indexed)
    {
        constexpr std::size_t kAhead = 4;
        StreamChunk chunk;
        for (;;) {
            chunk.fill(next, indexed);
            const bool last = chunk.end || chunk.failed;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_stop || m_ready.size() < kAhead; });
                if (m_stop)
                    return;
                m_ready.push_back(std::move(chunk));
                if (!m_spent.empty()) {
                    chunk = std::move(m_spent.front());
                    m_spent.pop_front();
                } else {
                    chunk = StreamChunk();
                }
            }
            m_changed.notify_all();
            if (last)
                return;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<StreamChunk> m_ready;
    std::deque<StreamChunk> m_spent; // written, to be filled again
    bool m_stop = false;
    std::thread m_thread; // last: started once the members above exist
};

bool SqliteBackend::insertReady(const ReadySet &r, std::int64_t *doc, Error *error)
{
    Statement s(prepare("INSERT INTO docs(collection, id, data) VALUES(?1, ?2, ?3)"
                        " ON CONFLICT(collection, id) DO NOTHING",
                        error));
    if (!s)
        return false;
    bindUtf8(s.get(), 1, r.collection);
    bindUtf8(s.get(), 2, r.id);
    sqlite3_bind_blob(s.get(), 3, r.blob.constData(), int(r.blob.size()), SQLITE_STATIC);
    if (s.step() != SQLITE_DONE)
        return fail(error, QStringLiteral("Writing %1/%2")
                               .arg(QString::fromUtf8(r.collection), QString::fromUtf8(r.id)));
    *doc = sqlite3_changes(m_db) > 0 ? sqlite3_last_insert_rowid(m_db) : 0;
    return true;
}

bool SqliteBackend::insertIndexRows(const std::vector<IndexRow> &rows, Error *error)
{
    static const char oneRow[] =
        "INSERT OR REPLACE INTO doc_index(field_id, key, id, doc) VALUES(?, ?, ?, ?)";
    static const QByteArray many = manyRows(oneRow, 4);
    return insertRows(
        oneRow, many, 4, rows.size(),
        [&rows](sqlite3_stmt *s, std::size_t i, int at) {
            const IndexRow &row = rows[i];
            sqlite3_bind_int64(s, at, row.fieldId);
            sqlite3_bind_blob(s, at + 1, row.key->constData(), int(row.key->size()), SQLITE_STATIC);
            bindUtf8(s, at + 2, *row.id);
            sqlite3_bind_int64(s, at + 3, row.doc);
        },
        QStringLiteral("Updating the index"), error);
}

bool SqliteBackend::commitStream(const MutationSource &next, std::int64_t *count, Error *error)
{
    *count = 0;
    if (m_readOnly)
        return refuseWrite(error);
    if (!beginWrite(error))
        return false;
    // Every indexed field, read once: under the write lock nothing else adds one, and the
    // helper thread needs them to make the index keys.
    QHash<QString, IndexedFields> indexCache;
    {
        Statement s(prepare("SELECT field_id, collection, field FROM doc_fields", error));
        if (!s) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        int rc;
        while ((rc = s.step()) == SQLITE_ROW)
            indexCache[columnText(s.get(), 1)].append(
                {sqlite3_column_int64(s.get(), 0), columnText(s.get(), 2)});
        if (rc != SQLITE_DONE) {
            fail(error, QStringLiteral("Reading the index list"));
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
    }
    const QHash<QString, IndexedFields> indexed = indexCache;
    StreamLog log;
    m_streamLog = &log;
    m_writeToken = newLogToken();
    const auto done = qScopeGuard([this] { m_streamLog = nullptr; });
    // The stream is pulled and made ready, and written chunks emptied, on a helper thread while
    // this one writes: the database work is what must stay on this thread. `next` is called by
    // one thread at a time, in order.
    std::optional<StreamFeed> feed(std::in_place, next, indexed);
    std::vector<IndexRow> indexRows;
    bool ok = true;
    while (ok) {
        StreamChunk current = feed->take();
        if (current.failed) {
            *error = current.error;
            ok = false;
            break;
        }
        // The index rows of new documents, written together at the chunk's end; before the
        // general path, which reads and writes the index itself.
        indexRows.clear();
        for (qsizetype i = 0; ok && i < current.mutations.size(); ++i) {
            const auto &ready = current.ready[i];
            std::int64_t doc = 0;
            ok = ready ? insertReady(*ready, &doc, error) : true;
            if (ok && doc) {
                for (const auto &[fieldId, key] : ready->keys)
                    indexRows.push_back({fieldId, &key, &ready->id, doc});
                m_streamLog->add(ready->collection, ready->id);
            } else if (ok) {
                // An existing document, or not a plain set.
                ok = insertIndexRows(indexRows, error) &&
                     applyOne(current.mutations[i], indexCache, error,
                              ready ? ready->blob : QByteArray());
                indexRows.clear();
            }
            if (ok)
                ++*count;
        }
        ok = ok && insertIndexRows(indexRows, error);
        // The index rows point into the chunk.
        indexRows.clear();
        if (current.end)
            break;
        feed->giveBack(std::move(current));
    }
    // The source is not pulled from once this returns.
    feed.reset();
    if (ok)
        ok = writeStreamLog(error) && commitWrite(error);
    if (!ok && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

} // namespace cloud
