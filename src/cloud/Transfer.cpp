#include "Transfer.h"
#include "StoreAddress.h"
#include "ValueCodec.h"
#include "base/FileWrite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <latch>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <unistd.h>

namespace cloud {

namespace {

const QString kLineForm =
    QStringLiteral("{\"collection\": \"appointments\", \"id\": \"…\", \"data\": {…}}");

// What is wrong with an identifier (null when there is none, or it is not a text), and what to
// write instead; empty when it is fine.
QString idProblem(const QString *id)
{
    if (!id)
        return QStringLiteral("\"id\" is missing or not a text: give each document an "
                              "identifier, like \"id\": \"a1\"");
    const QString &text = *id;
    if (text.isEmpty())
        return QStringLiteral("\"id\" is empty: give each document an identifier of 1 to 256 "
                              "characters");
    if (text.size() > 256)
        return QStringLiteral("\"id\" is too long (%1 characters): at most 256").arg(text.size());
    if (text.contains(QChar(0)))
        return QStringLiteral("\"id\" holds a NUL character (\\u0000): leave it out");
    if (loneSurrogateAt(text) >= 0)
        return QStringLiteral("\"id\": ") + loneSurrogateMessage(text);
    if (text.contains(QLatin1Char('/')))
        return QStringLiteral("\"id\" holds a '/', which identifiers cannot hold");
    if (!isValidDocumentId(text))
        return QStringLiteral("\"id\" holds a control character: leave it out");
    return {};
}

const QString kCollectionProblem =
    QStringLiteral("\"collection\" must be a name of letters, digits and _, like "
                   "\"appointments\"");
const QString kDataProblem = QStringLiteral("\"data\" must be an object of fields, like "
                                            "\"data\": {\"patient_first_name\": \"Asha\"}");

} // namespace

bool parseImportLine(const QByteArray &line, Mutation *mutation, QString *error)
{
    TypedJsonReader reader(line.constData(), line.constData() + line.size());
    auto refuse = [&] {
        *error = reader.error();
        if (reader.fault() == TypedJsonReader::Fault::Syntax)
            *error = QStringLiteral("not JSON (%1): write one object per line, %2")
                         .arg(*error, kLineForm);
        return false;
    };
    if (!reader.take('{')) {
        const auto next = static_cast<unsigned char>(reader.peek());
        if ((next < 0x20 && !reader.atEnd()) || reader.atEncodingMark()) {
            reader.unexpected("'{' expected");
            return refuse();
        }
        *error =
            QStringLiteral("no object on this line: write one object per line, %1").arg(kLineForm);
        return false;
    }
    QString collection, id;
    Data fields;
    bool haveCollection = false, haveId = false, haveData = false;
    if (!reader.take('}')) {
        do {
            QString key;
            if (!reader.text(&key) || !(reader.take(':') || reader.unexpected("':' expected")))
                return refuse();
            bool *have = key == QLatin1String("collection") ? &haveCollection
                         : key == QLatin1String("id")       ? &haveId
                         : key == QLatin1String("data")     ? &haveData
                                                            : nullptr;
            if (!have) {
                *error = QStringLiteral("an unknown key \"%1\": a line holds \"collection\", "
                                        "\"id\" and \"data\" only, like %2")
                             .arg(printableText(key.left(60)), kLineForm);
                return false;
            }
            if (*have) {
                *error = QStringLiteral("\"%1\" is given twice: a line holds it once").arg(key);
                return false;
            }
            *have = true;
            // What stands where a value should is not JSON; a value of the wrong kind is.
            const char next = reader.peek();
            if (next == 0 || !std::strchr("{[\"-0123456789tfn", next)) {
                reader.unexpected("a value expected");
                return refuse();
            }
            if (have == &haveData) {
                if (next != '{') {
                    *error = kDataProblem;
                    return false;
                }
                if (!reader.fields(&fields, 1, TypedJsonReader::Keys::Fields))
                    return refuse();
                continue;
            }
            QString *text = have == &haveId ? &id : &collection;
            const bool isText = next == '"';
            if (isText && !reader.text(text))
                return refuse();
            if (have == &haveId) {
                if (const QString why = idProblem(isText ? &id : nullptr); !why.isEmpty()) {
                    *error = why;
                    return false;
                }
            } else if (!isText || !isValidName(collection)) {
                *error = kCollectionProblem;
                return false;
            }
        } while (reader.take(','));
        if (!reader.take('}')) {
            reader.unexpected("',' or '}' expected");
            return refuse();
        }
    }
    if (!reader.atEnd()) {
        reader.unexpected("the line's end expected after its object");
        return refuse();
    }
    if (!haveCollection) {
        *error = kCollectionProblem;
        return false;
    }
    if (!haveId) {
        *error = idProblem(nullptr);
        return false;
    }
    if (!haveData) {
        *error = kDataProblem;
        return false;
    }
    *mutation = Mutation{Mutation::Kind::Set, collection, id, fields};
    return true;
}

bool readImportLineEncoded(const QByteArray &line, QString *collection, QString *id,
                           QByteArray *encoded)
{
    const char *p = line.constData();
    const char *const end = p + line.size();
    auto space = [&] {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    };
    auto take = [&](char c) {
        space();
        if (p >= end || *p != c)
            return false;
        ++p;
        return true;
    };
    // A text of printable ASCII without escapes, as names and identifiers mostly are.
    auto text = [&](std::string_view *out) {
        if (!take('"'))
            return false;
        const char *from = p;
        while (p < end && *p != '"') {
            if (*p < 0x20 || *p > 0x7e || *p == '\\')
                return false;
            ++p;
        }
        if (p >= end)
            return false;
        *out = std::string_view(from, size_t(p - from));
        ++p;
        return true;
    };
    if (!take('{'))
        return false;
    bool haveCollection = false, haveId = false, haveData = false;
    do {
        std::string_view key, value;
        if (!text(&key) || !take(':'))
            return false;
        if (key == "collection" && !haveCollection && text(&value)) {
            *collection = QString::fromLatin1(value.data(), qsizetype(value.size()));
            haveCollection = true;
        } else if (key == "id" && !haveId && text(&value)) {
            *id = QString::fromLatin1(value.data(), qsizetype(value.size()));
            haveId = true;
        } else if (key == "data" && !haveData) {
            space();
            if (!encodeTypedJsonData(&p, end, encoded))
                return false;
            haveData = true;
        } else {
            return false;
        }
    } while (take(','));
    if (!take('}') || !haveCollection || !haveId || !haveData)
        return false;
    space();
    return p == end && isValidName(*collection) && idProblem(id).isEmpty();
}

QByteArray exportLine(const QString &collection, const QString &id, const Data &data)
{
    // The keys in the order exports have always had them.
    QByteArray line;
    line.reserve(512);
    line.append("{\"collection\":");
    writeJsonText(line, collection);
    line.append(",\"data\":");
    writeTypedJsonData(line, data);
    line.append(",\"id\":");
    writeJsonText(line, id);
    line.append('}');
    return line;
}

namespace {

// A batch ends at whichever comes first: a few long lines must not take what thousands of short
// ones would, since a batch is held whole, twice over, while it is parsed.
constexpr int kBatchLines = 4000;
constexpr qsizetype kBatchBytes = 8 << 20;
const int kParseThreads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);

// A document's collection and identifier as a 128-bit digest: a million documents are checked
// for repeats without keeping their names.
struct DocumentKey
{
    quint64 high = 0, low = 0;
    bool operator==(const DocumentKey &) const = default;
};

size_t qHash(const DocumentKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.high, key.low);
}

// The line each document of the file was first seen on.
using SeenDocuments = QHash<DocumentKey, std::int64_t>;

// One document in the spool: collection, identifier and encoded fields, each after its length.
// Returns the document's key, made from the same bytes.
DocumentKey appendRecord(QByteArray *out, const Mutation &m, QCryptographicHash *hash)
{
    const QByteArray parts[] = {m.collection.toUtf8(), m.id.toUtf8(), m.encoded};
    for (const QByteArray &part : parts) {
        const quint32 n = quint32(part.size());
        out->append(reinterpret_cast<const char *>(&n), sizeof n);
        out->append(part);
    }
    // Collection names hold no '/', so the pair is read back unambiguously.
    hash->reset();
    hash->addData(parts[0]);
    hash->addData(QByteArrayView("/"));
    hash->addData(parts[1]);
    const QByteArrayView digest = hash->resultView();
    DocumentKey key;
    std::memcpy(&key.high, digest.constData(), 8);
    std::memcpy(&key.low, digest.constData() + 8, 8);
    return key;
}

// Large buffers passed between the reading and the parsing threads and used again: fresh ones
// cost a page fault per page, a large part of reading a big file.
class BufferPool
{
public:
    QByteArray take()
    {
        const std::lock_guard lock(m_mutex);
        return m_free.isEmpty() ? QByteArray() : m_free.takeLast();
    }
    void give(QByteArray buffer)
    {
        // One made large by a very long line is not kept.
        if (buffer.capacity() > 2 * kBatchBytes)
            return;
        buffer.resize(0); // keeps the allocation
        const std::lock_guard lock(m_mutex);
        if (m_free.size() < kKeep)
            m_free.append(std::move(buffer));
    }

private:
    static constexpr qsizetype kKeep = 24;
    std::mutex m_mutex;
    QList<QByteArray> m_free;
};

// A batch of input lines: one block, and where each line ends in it.
struct Lines
{
    QByteArray block;
    QList<qsizetype> ends;
    std::int64_t first = 0;
    bool ended = false;

    QByteArray line(qsizetype i) const
    {
        const qsizetype from = i ? ends[i - 1] : 0;
        return QByteArray::fromRawData(block.constData() + from, ends[i] - from);
    }
};

// A batch parsed, not yet checked against the lines before it.
struct ParsedBatch
{
    Lines lines;
    QList<QByteArray> records; // spool records of the good lines, in order, in a few parts
    QList<DocumentKey> keys;   // per line
    QList<QString> errors;     // per line: what is wrong with it
    QList<bool> blank;         // per line
    QString readError;         // why reading stopped after these lines
};

bool readLine(const QByteArray &line, Mutation *m, QString *why)
{
    // Most lines are read straight into the stored form; the rest, and every bad one, by the
    // full reader, which words what is wrong.
    if (readImportLineEncoded(line, &m->collection, &m->id, &m->encoded))
        return true;
    if (!parseImportLine(line, m, why)) {
        if (why->isEmpty())
            *why = QStringLiteral("unreadable line");
        return false;
    }
    m->encoded = encodeData(m->data);
    m->data = Data();
    return true;
}

// Parses and encodes a batch of lines on a few threads; JSON parsing is most of an import's
// work. Each thread keeps what it makes: memory freed by another thread's allocator is slow to
// free.
ParsedBatch parseBatch(Lines lines, QString readError, BufferPool *pool, QThreadPool *workers)
{
    const qsizetype n = lines.ends.size();
    ParsedBatch parsed{std::move(lines),      {},
                       QList<DocumentKey>(n), QList<QString>(n),
                       QList<bool>(n, false), std::move(readError)};
    const Lines &batch = parsed.lines;
    const int threads = n < 256 ? 1 : kParseThreads;
    parsed.records.resize(threads);
    auto work = [&](int part, qsizetype from, qsizetype to) {
        QByteArray &records = parsed.records[part];
        records = pool->take();
        if (from < to)
            records.reserve(batch.ends[to - 1] - (from ? batch.ends[from - 1] : 0) +
                            64 * (to - from));
        QCryptographicHash hash(QCryptographicHash::Blake2b_160);
        for (qsizetype i = from; i < to; ++i) {
            const QByteArray line = batch.line(i);
            if (std::all_of(line.cbegin(), line.cend(), [](char c) {
                    // JSON's whitespace, as between the parts of a line: a form feed or a
                    // vertical tab is refused there, so it is no blank line either.
                    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
                })) {
                parsed.blank[i] = true;
                continue;
            }
            Mutation m;
            if (readLine(line, &m, &parsed.errors[i]))
                parsed.keys[i] = appendRecord(&records, m, &hash);
        }
    };
    const qsizetype step = (n + threads - 1) / threads;
    std::latch done(threads - 1);
    for (int t = 1; t < threads; ++t)
        workers->start([&, t] {
            work(t, std::min(n, t * step), std::min(n, (t + 1) * step));
            done.count_down();
        });
    work(0, 0, std::min(n, step));
    done.wait();
    return parsed;
}

// Checks a parsed batch in file order: the first bad line, or a document that an earlier line
// also holds, stops the import. *count: the documents of the batch.
bool checkBatch(const ParsedBatch &parsed, SeenDocuments *seen, std::int64_t *count, QString *error)
{
    const Lines &batch = parsed.lines;
    *count = 0;
    for (qsizetype i = 0; i < batch.ends.size(); ++i) {
        if (parsed.blank[i])
            continue;
        const std::int64_t line = batch.first + i;
        if (!parsed.errors[i].isEmpty()) {
            *error = QStringLiteral("line %1: %2").arg(line).arg(parsed.errors[i]);
            return false;
        }
        // A repeat would quietly replace the earlier line's document.
        const auto at = seen->constFind(parsed.keys[i]);
        if (at != seen->constEnd()) {
            Mutation m;
            QString why;
            readLine(batch.line(i), &m, &why);
            *error = QStringLiteral("line %1: the document %2/%3 is also on line %4: give each "
                                    "document one line")
                         .arg(QString::number(line), m.collection, printableText(m.id.left(60)),
                              QString::number(*at));
            return false;
        }
        seen->insert(parsed.keys[i], line);
        ++*count;
    }
    if (!parsed.readError.isEmpty()) {
        *error = QStringLiteral("line %1: %2")
                     .arg(batch.first + batch.ends.size())
                     .arg(parsed.readError);
        return false;
    }
    return true;
}

// Lines of the input, read in large blocks: QFile reads a pipe's lines a byte per system call,
// and a pipe tells nothing of its end before it is read.
class LineReader
{
public:
    explicit LineReader(QIODevice &in) : m_in(in) {}

    // Whole lines (the last may have no line end) read straight into batch->block, up to
    // kBatchLines lines or about kBatchBytes bytes; false when none was left: at the end, and at
    // a line longer than kMaxImportLine (with error() set). A line's length leaves out its line
    // end, "\n" or "\r\n".
    bool next(Lines *batch)
    {
        QByteArray &block = batch->block;
        QList<qsizetype> &ends = batch->ends;
        // Room for a batch and one more read, made once: a block that grows as it fills would
        // be a new allocation each time, and too large to be used again.
        block.reserve(kBatchBytes + 2 * kRead);
        // The start of a line that the last block could not hold whole.
        block.append(m_carry);
        m_carry.resize(0);
        qsizetype lineStart = 0, scanned = 0;
        for (;;) {
            // The mark of the encoding that may start the file is no part of its first line.
            if (m_atStart) {
                if (block.size() < 3 && !m_ended) {
                    fill(&block);
                    continue;
                }
                m_atStart = false;
                if (block.startsWith("\xEF\xBB\xBF"))
                    block.remove(0, 3);
            }
            bool tooLong = false;
            while (ends.size() < kBatchLines && lineStart < kBatchBytes) {
                const qsizetype end = block.indexOf('\n', scanned);
                if (end < 0) {
                    scanned = block.size();
                    break;
                }
                const bool crlf = end > lineStart && block.at(end - 1) == '\r';
                if (end - lineStart - crlf > kMaxImportLine) {
                    tooLong = true;
                    break;
                }
                lineStart = scanned = end + 1;
                ends.append(lineStart);
            }
            if (ends.size() >= kBatchLines || lineStart >= kBatchBytes) {
                m_carry.append(block.constData() + lineStart, block.size() - lineStart);
                block.truncate(lineStart);
                return true;
            }
            // An endless line (a device, a file that is not text) would else take all memory. A
            // line of the longest length may still wait for the "\n" after its "\r".
            const qsizetype pending = block.size() - lineStart;
            if (tooLong || pending > kMaxImportLine + 1 ||
                (pending == kMaxImportLine + 1 && block.back() != '\r')) {
                m_ended = true;
                m_error = QStringLiteral("the line is longer than %1 MiB, more than any "
                                         "document: write one document per line")
                              .arg(kMaxImportLine >> 20);
                block.truncate(lineStart);
                return !ends.isEmpty();
            }
            if (m_ended) {
                if (lineStart < block.size())
                    ends.append(block.size());
                return !ends.isEmpty();
            }
            fill(&block);
        }
    }
    // Why reading stopped before the end; empty when it did not.
    const QString &error() const { return m_error; }

private:
    static constexpr qsizetype kRead = 1 << 20;

    void fill(QByteArray *block)
    {
        const qsizetype kept = block->size();
        block->resize(kept + kRead);
        qint64 n = m_in.read(block->data() + kept, kRead);
        // A device that does not block (a socket, a process) may have nothing yet.
        while (n == 0 && m_in.isSequential() && m_in.waitForReadyRead(-1))
            n = m_in.read(block->data() + kept, kRead);
        if (n <= 0) {
            m_ended = true;
            if (n < 0)
                m_error = QStringLiteral("the file cannot be read: ") + m_in.errorString();
            n = 0;
        }
        block->resize(kept + n);
    }

    QIODevice &m_in;
    QByteArray m_carry;
    bool m_atStart = true;
    bool m_ended = false;
    QString m_error;
};

// Records decoded back into mutations, a batch at a time; with `keepEncoded`, each document is
// left in its compact form (Mutation::encoded) for a backend that takes it so.
bool decodeRecords(const QByteArray &bytes, bool keepEncoded, QList<Mutation> *out, QString *error)
{
    qsizetype at = 0;
    auto part = [&](QByteArray *value) {
        quint32 n = 0;
        if (bytes.size() - at < qsizetype(sizeof n))
            return false;
        std::memcpy(&n, bytes.constData() + at, sizeof n);
        at += sizeof n;
        if (bytes.size() - at < qsizetype(n))
            return false;
        *value = bytes.mid(at, n);
        at += n;
        return true;
    };
    while (at < bytes.size()) {
        QByteArray collection, id, data;
        Mutation m;
        QString why;
        const bool whole = part(&collection) && part(&id) && part(&data);
        if (whole && keepEncoded && data.isEmpty())
            why = QStringLiteral("a document of no bytes");
        if (!whole || !why.isEmpty() || (!keepEncoded && !decodeData(data, &m.data, &why))) {
            *error = QStringLiteral("the temporary copy of the input is damaged: %1").arg(why);
            return false;
        }
        if (keepEncoded)
            m.encoded = std::move(data);
        m.collection = textFromUtf8(collection);
        m.id = textFromUtf8(id);
        out->append(std::move(m));
    }
    return true;
}

} // namespace

// The spool: records appended in large writes, then read back in order.
class ImportSpool::File
{
public:
    bool open(QString *error)
    {
        if (m_file.open())
            return true;
        *error = QStringLiteral("no temporary file for the import in %1: %2")
                     .arg(QDir::tempPath(), m_file.errorString());
        return false;
    }
    // Written with write(2) itself, past QFile's buffer, so that a full disk is told in the
    // system's words rather than "Unknown error".
    bool append(const QByteArray &records, QString *error)
    {
        const int failed = base::writeAll(m_file.handle(), records.constData(), records.size());
        if (failed != 0)
            *error = QStringLiteral("the import cannot be held in a temporary file in %1: %2")
                         .arg(QDir::tempPath(), base::systemErrorText(failed));
        return failed == 0;
    }
    bool finish(QString *error)
    {
        if (m_file.seek(0))
            return true;
        *error = QStringLiteral("the import cannot be held in a temporary file in %1: %2")
                     .arg(QDir::tempPath(), m_file.errorString());
        return false;
    }
    // Whole records of at least `bytes` (fewer at the end, none past it), valid until the next
    // call. Read in large blocks into one buffer, used again: a record's three parts are far too
    // small for a read each, and a fresh buffer costs a page fault per page.
    bool readRecords(qsizetype bytes, QByteArray *out, QString *error)
    {
        out->clear();
        const qsizetype left = m_data.size() - m_at;
        if (left > 0 && m_at > 0)
            std::memmove(m_data.data(), m_data.constData() + m_at, size_t(left));
        m_data.resize(left);
        m_at = 0;
        qsizetype whole = 0;
        for (;;) {
            for (;;) {
                qsizetype next = whole;
                int part = 0;
                for (; part < 3; ++part) {
                    quint32 n = 0;
                    if (m_data.size() - next < qsizetype(sizeof n))
                        break;
                    std::memcpy(&n, m_data.constData() + next, sizeof n);
                    if (m_data.size() - next - qsizetype(sizeof n) < qsizetype(n))
                        break;
                    next += qsizetype(sizeof n) + n;
                }
                if (part < 3)
                    break;
                whole = next;
            }
            if (whole >= bytes || m_ended) {
                if (m_ended && whole < m_data.size())
                    return damaged(error);
                *out = QByteArray::fromRawData(m_data.constData(), whole);
                m_at = whole;
                return true;
            }
            // Enough for the records asked for, or the whole of a long one.
            const qsizetype kept = m_data.size();
            const qsizetype want = std::max<qsizetype>(bytes, 1 << 20);
            m_data.resize(kept + want);
            const qint64 got = m_file.read(m_data.data() + kept, want);
            if (got < 0)
                return damaged(error);
            m_data.resize(kept + got);
            m_ended = got == 0;
        }
    }

private:
    bool damaged(QString *error)
    {
        *error = QStringLiteral("the temporary copy of the input cannot be read back: %1")
                     .arg(m_file.errorString());
        return false;
    }
    QTemporaryFile m_file{QDir::tempPath() + QStringLiteral("/velmora-import-XXXXXX")};
    QByteArray m_data;
    qsizetype m_at = 0;
    bool m_ended = false;
};

ImportSpool::ImportSpool() = default;
ImportSpool::~ImportSpool() = default;

bool ImportSpool::read(QIODevice &in, QString *error)
{
    m_file = std::make_unique<File>();
    m_count = 0;
    if (!m_file->open(error))
        return false;
    std::int64_t nextLine = 1;
    SeenDocuments seen;
    // Reads on this thread, the batch after next while the next one is parsed and the current
    // one checked and spooled.
    LineReader reader(in);
    BufferPool blocks, parts; // of lines, of spool records
    // Threads made once for the whole file, not for each batch.
    QThreadPool workers;
    workers.setMaxThreadCount(kParseThreads - 1);
    auto readLines = [&] {
        Lines batch;
        batch.block = blocks.take();
        batch.first = nextLine;
        batch.ended = !reader.next(&batch);
        nextLine += batch.ends.size();
        return batch;
    };
    auto parse = [&](Lines batch) {
        const QString readError = batch.ended ? reader.error() : QString();
        return std::async(std::launch::async, parseBatch, std::move(batch), readError, &parts,
                          &workers);
    };
    Lines following = readLines();
    const bool onlyOne = following.ended;
    std::future<ParsedBatch> pending = parse(std::move(following));
    if (!onlyOne)
        following = readLines();
    for (;;) {
        ParsedBatch batch = pending.get();
        const bool end = batch.lines.ended;
        if (!end) {
            const bool last = following.ended;
            pending = parse(std::move(following));
            if (!last)
                following = readLines();
        }
        // The batch being parsed uses the pools: whatever ends the loop waits for it first.
        const auto settle = qScopeGuard([&] {
            if (pending.valid())
                pending.wait();
        });
        std::int64_t count = 0;
        if (!checkBatch(batch, &seen, &count, error))
            return false;
        blocks.give(std::move(batch.lines.block));
        for (QByteArray &records : batch.records) {
            if (!m_file->append(records, error))
                return false;
            parts.give(std::move(records));
        }
        m_count += count;
        if (end)
            return m_file->finish(error);
    }
}

bool ImportSpool::commit(Backend &backend, std::int64_t *count, QString *error)
{
    *count = 0;
    if (!m_file) {
        *error = QStringLiteral("nothing was read");
        return false;
    }
    // Reads and decodes the next stretch while the backend writes the current one.
    const bool keepEncoded = backend.takesEncodedSets();
    // One batch in flight at a time, so the spool is read in order.
    auto startBatch = [&] {
        return std::async(std::launch::async, [this, keepEncoded] {
            std::pair<QList<Mutation>, QString> decoded;
            QByteArray records;
            if (m_file->readRecords(4 << 20, &records, &decoded.second))
                decodeRecords(records, keepEncoded, &decoded.first, &decoded.second);
            return decoded;
        });
    };
    std::future<std::pair<QList<Mutation>, QString>> pending = startBatch();
    QList<Mutation> current;
    qsizetype at = 0;
    bool ended = false;
    auto next = [&](Mutation *m, bool *end, Error *e) {
        while (at >= current.size()) {
            if (ended) {
                *end = true;
                return true;
            }
            auto [mutations, why] = pending.get();
            if (!why.isEmpty()) {
                *e = Error{Error::Code::DataLoss, why};
                return false;
            }
            current = std::move(mutations);
            at = 0;
            ended = current.isEmpty();
            if (!ended)
                pending = startBatch();
        }
        *m = std::move(current[at++]);
        return true;
    };
    Error failure;
    const bool ok = backend.commitStream(next, count, &failure);
    if (pending.valid())
        pending.wait();
    if (!ok) {
        *error = failure.message + QStringLiteral(" (nothing was imported)");
        return false;
    }
    return true;
}

bool importJsonLines(Backend &backend, QIODevice &in, std::int64_t *count, QString *error)
{
    *count = 0;
    ImportSpool spool;
    if (!spool.read(in, error)) {
        *error += QStringLiteral(" (nothing was imported)");
        return false;
    }
    return spool.commit(backend, count, error);
}

bool exportJsonLines(Backend &backend, const QStringList &collections, QIODevice &out,
                     std::int64_t *count, QString *error)
{
    *count = 0;
    QStringList names = collections;
    Error failure;
    if (names.isEmpty() && !backend.collections(&names, &failure)) {
        *error = failure.message;
        return false;
    }
    for (const QString &name : std::as_const(names)) {
        if (!isValidName(name)) {
            *error = QStringLiteral("\"%1\" is not a collection name").arg(name.left(60));
            return false;
        }
        bool written = true;
        const bool ok = backend.scan(
            name,
            [&](const QString &id, const Data &data) {
                QByteArray line = exportLine(name, id, data);
                line.append('\n');
                written = out.write(line) == line.size();
                ++*count;
                return written;
            },
            &failure);
        if (!ok) {
            *error = failure.message;
            return false;
        }
        if (!written) {
            *error = QStringLiteral("cannot write the export: %1").arg(out.errorString());
            return false;
        }
    }
    return true;
}

} // namespace cloud
