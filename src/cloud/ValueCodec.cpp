// The compact binary form documents are stored in.

#include "ValueCodec.h"
#include "Value.h"

#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>

namespace cloud {

// Text starting with the UTF-8 byte-order mark goes through a decoder told to convert it, so the
// mark comes back as the character U+FEFF and the text reads as written; other text takes the
// plain conversion.
QString textFromUtf8(const char *bytes, qsizetype size)
{
    if (size < 3 || std::memcmp(bytes, "\xEF\xBB\xBF", 3) != 0)
        return QString::fromUtf8(bytes, size);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                     QStringDecoder::Flag::Stateless);
    return decoder(QByteArrayView(bytes, size));
}

void putVarint(QByteArray &out, std::uint64_t n)
{
    // Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300
    // becomes 0xAC 0x02, and anything below 128 takes one byte.
    while (n >= 0x80) {
        out.append(char((n & 0x7f) | 0x80));
        n >>= 7;
    }
    out.append(char(n));
}

void put64(QByteArray &out, std::uint64_t n)
{
    char b[8];
    // Little-endian, the order Reader::u64 reads back.
    for (int i = 0; i < 8; ++i)
        b[i] = char(n >> (8 * i));
    out.append(b, 8);
}

namespace {

bool fail(QString *error, const QString &message)
{
    // A null error pointer is allowed and the message is then dropped; returning false lets
    // callers write return fail(...).
    if (error)
        *error = message;
    return false;
}

void putText(QByteArray &out, const QString &s)
{
    // Names and most values are ASCII: written straight in, without a UTF-8 copy each.
    const qsizetype n = s.size();
    const char16_t *u = reinterpret_cast<const char16_t *>(s.utf16());
    // For pure ASCII the UTF-16 length equals the UTF-8 byte count and each unit fits one byte, so
    // the units are narrowed straight into the output.
    if (std::all_of(u, u + n, [](char16_t c) { return c < 0x80; })) {
        putVarint(out, std::uint64_t(n));
        const qsizetype at = out.size();
        out.resize(at + n);
        std::copy(u, u + n, out.data() + at);
        return;
    }
    const QByteArray utf8 = s.toUtf8();
    // Otherwise the length written is the UTF-8 byte count, not s.size(), so readers see the same
    // length-then-bytes form either way.
    putVarint(out, std::uint64_t(utf8.size()));
    out.append(utf8);
}

// Declared ahead because encodeValue and encodeMap call each other for nested maps.
void encodeMap(QByteArray &out, const Map &map);

void encodeValue(QByteArray &out, const Value &v)
{
    // One tag byte, then its payload: nothing for null and booleans, eight bytes for ints, doubles
    // and timestamps, length-prefixed text, or a count followed by the elements.
    switch (v.type()) {
    case Value::Type::Null:
        out.append(char(TNull));
        break;
    case Value::Type::Bool:
        out.append(char(v.toBool() ? TTrue : TFalse));
        break;
    case Value::Type::Int:
        out.append(char(TInt));
        put64(out, std::uint64_t(v.toInt()));
        break;
    case Value::Type::Double:
        out.append(char(TDouble));
        // The raw bits are kept, so -0.0 and NaN read back unchanged.
        put64(out, std::bit_cast<std::uint64_t>(v.toDouble()));
        break;
    case Value::Type::String:
        out.append(char(TString));
        putText(out, v.toString());
        break;
    case Value::Type::Timestamp:
        out.append(char(TTimestamp));
        put64(out, std::uint64_t(v.toTimestamp().micros()));
        break;
    case Value::Type::List: {
        out.append(char(TList));
        const List list = v.toList();
        putVarint(out, std::uint64_t(list.size()));
        for (const Value &item : list)
            encodeValue(out, item);
        break;
    }
    case Value::Type::Map:
        out.append(char(TMap));
        encodeMap(out, v.toMap());
        break;
    }
}

void encodeMap(QByteArray &out, const Map &map)
{
    // Entries go out in the map's key order, which Reader::map relies on when it appends each key
    // at the end.
    putVarint(out, std::uint64_t(map.size()));
    for (auto it = map.begin(); it != map.end(); ++it) {
        putText(out, it.key());
        encodeValue(out, it.value());
    }
}

// Text longer than this many bytes is never cached.
constexpr std::uint32_t kMaxSharedBytes = 32;
// Being a power of two, kSharedSlots - 1 masks a hash down to a slot index.
constexpr std::uint32_t kSharedSlots = 16384; // a power of two

// Reads from p towards end, moving p past what it consumed; each failure leaves its message in
// error and returns false, and callers stop there.
struct Reader
{
    const unsigned char *p;
    const unsigned char *end;
    QString error;

    bool bad(const char *why)
    {
        error = QString::fromLatin1(why);
        return false;
    }
    bool varint(std::uint64_t *n)
    {
        *n = 0;
        // At most ten bytes; a tenth byte that still has its continuation bit set fails as "length
        // too long".
        for (int shift = 0; shift < 64; shift += 7) {
            if (p >= end)
                return bad("truncated length");
            unsigned char b = *p++;
            *n |= std::uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80))
                return true;
        }
        return bad("length too long");
    }
    // A length or count, which can never exceed the bytes left.
    bool count(std::uint64_t *n, const char *why)
    {
        if (!varint(n))
            return false;
        // Every text needs its bytes and every element at least its tag byte, so a count above the
        // bytes left can only come from damage; it also keeps list reserve() within the input's
        // size.
        if (*n > std::uint64_t(end - p))
            return bad(why);
        return true;
    }
    bool u64(std::uint64_t *n)
    {
        if (end - p < 8)
            return bad("truncated number");
        *n = 0;
        for (int i = 0; i < 8; ++i)
            *n |= std::uint64_t(p[i]) << (8 * i);
        p += 8;
        return true;
    }
    bool text(QString *s)
    {
        std::uint64_t n;
        if (!count(&n, "truncated text"))
            return false;
        *s = textFromUtf8(reinterpret_cast<const char *>(p), qsizetype(n));
        p += n;
        return true;
    }
    // Field names and short values (times, statuses, rooms) repeat from document to document:
    // share one copy of each, which saves an allocation per field and memory in large views.
    // A direct-mapped cache: a value seen again since it came in keeps its slot, so unique
    // values (phone numbers, e-mails) pass through without pushing out the repeating ones.
    struct SharedSlot
    {
        // Size 0 marks an empty slot: empty text bypasses the cache, so such a slot never matches.
        std::uint32_t size = 0;
        // Set when the slot's text is read again while it holds the slot.
        bool seenAgain = false;
        char bytes[kMaxSharedBytes];
        QString text;
    };
    bool shared(QString *s)
    {
        std::uint64_t n;
        if (!count(&n, "truncated text"))
            return false;
        const char *bytes = reinterpret_cast<const char *>(p);
        p += n;
        // Empty text and text over kMaxSharedBytes are decoded directly; p is already past them,
        // which count() allowed.
        if (n > kMaxSharedBytes || n == 0) {
            *s = textFromUtf8(bytes, qsizetype(n));
            return true;
        }
        // 32-bit FNV-1a over the raw bytes.
        std::uint32_t h = 2166136261u;
        for (std::uint64_t i = 0; i < n; ++i)
            h = (h ^ std::uint8_t(bytes[i])) * 16777619u;
        // One cache per thread, made on first use, so threads decoding at once never touch the
        // same slots.
        thread_local const auto cache = std::make_unique<SharedSlot[]>(kSharedSlots);
        // Folds the high half of the hash into the low bits before masking it to a slot index.
        SharedSlot &slot = cache[(h ^ (h >> 16)) & (kSharedSlots - 1)];
        // A hit needs equal size and equal bytes, not just the same slot, so a collision never
        // returns the wrong text.
        if (slot.size == n && std::memcmp(slot.bytes, bytes, n) == 0) {
            slot.seenAgain = true;
            *s = slot.text;
            return true;
        }
        *s = textFromUtf8(bytes, qsizetype(n));
        // A slot whose text repeated survives one miss: its flag is cleared and the new text
        // returned unshared. Example: "Room 1" is stored, read again (flag set), then a colliding
        // e-mail leaves it in place; a second colliding value before another "Room 1" replaces it.
        if (slot.seenAgain) {
            slot.seenAgain = false; // one more chance to be seen again
            return true;
        }
        slot.text = *s;
        slot.size = std::uint32_t(n);
        std::memcpy(slot.bytes, bytes, n);
        return true;
    }
    bool map(Map *m, int depth)
    {
        std::uint64_t n;
        if (!count(&n, "bad field count"))
            return false;
        // Filled as a std::map and handed over whole: QMap's insert detaches and copies on
        // every call, a third of a document's decoding.
        std::map<QString, Value> fields;
        for (std::uint64_t i = 0; i < n; ++i) {
            QString k;
            Value v;
            // Keys come through the shared cache; their values sit one level deeper than the map.
            if (!shared(&k) || !value(&v, depth + 1))
                return false;
            // Keys are written in order, so the end is the right place; a repeated key (only in
            // damaged bytes) keeps the last value.
            fields.insert_or_assign(fields.end(), std::move(k), std::move(v));
        }
        *m = Map(std::move(fields));
        return true;
    }
    // Whether a value at `depth` may start here.
    bool valueAhead(int depth)
    {
        // Bounds the recursion of value(), map() and skip(), so deeply nested bytes fail here
        // instead of recursing without limit.
        if (depth > kMaxDepth)
            return bad("nested too deeply");
        if (p >= end)
            return bad("truncated value");
        return true;
    }
    bool value(Value *v, int depth)
    {
        if (!valueAhead(depth))
            return false;
        std::uint64_t n;
        // The tag byte is consumed here; each case then reads its own payload.
        switch (*p++) {
        case TNull:
            *v = Value();
            return true;
        case TFalse:
            *v = Value(false);
            return true;
        case TTrue:
            *v = Value(true);
            return true;
        case TInt:
            if (!u64(&n))
                return false;
            *v = Value(std::int64_t(n));
            return true;
        case TDouble:
            if (!u64(&n))
                return false;
            *v = Value(std::bit_cast<double>(n));
            return true;
        case TTimestamp:
            if (!u64(&n))
                return false;
            *v = Value(Timestamp(std::int64_t(n)));
            return true;
        case TString: {
            QString s;
            if (!shared(&s))
                return false;
            *v = Value(s);
            return true;
        }
        case TList: {
            if (!count(&n, "bad list size"))
                return false;
            List list;
            list.reserve(qsizetype(n));
            for (std::uint64_t i = 0; i < n; ++i) {
                Value item;
                if (!value(&item, depth + 1))
                    return false;
                list.append(item);
            }
            *v = Value(list);
            return true;
        }
        case TMap: {
            Map m;
            // depth, not depth + 1: map() adds the level for its values.
            if (!map(&m, depth))
                return false;
            *v = Value(m);
            return true;
        }
        default:
            return bad("unknown value tag");
        }
    }
    // Past one value, checking it as value() would, without making it.
    bool skip(int depth)
    {
        if (!valueAhead(depth))
            return false;
        std::uint64_t n;
        // The same checks as value(), but text is stepped over without decoding and nothing enters
        // the shared cache.
        switch (*p++) {
        case TNull:
        case TFalse:
        case TTrue:
            return true;
        case TInt:
        case TDouble:
        case TTimestamp:
            return u64(&n);
        case TString:
            return skipText();
        case TList:
            if (!count(&n, "bad list size"))
                return false;
            for (std::uint64_t i = 0; i < n; ++i)
                if (!skip(depth + 1))
                    return false;
            return true;
        case TMap:
            if (!count(&n, "bad field count"))
                return false;
            for (std::uint64_t i = 0; i < n; ++i)
                if (!skipText() || !skip(depth + 1))
                    return false;
            return true;
        default:
            return bad("unknown value tag");
        }
    }
    bool skipText()
    {
        std::uint64_t n;
        if (!count(&n, "truncated text"))
            return false;
        p += n;
        return true;
    }
};

} // namespace

// Decodes only top-level fields whose names are in names and steps over the rest with skip(); the
// whole document is still checked, so an empty names gives an empty Data only if the bytes are
// sound.
bool decodeFields(const QByteArray &bytes, const QList<QByteArray> &names, Data *data,
                  QString *error)
{
    auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    Reader r{p, p + bytes.size(), {}};
    if (bytes.isEmpty() || *r.p++ != 1)
        return fail(error, QStringLiteral("unknown document format"));
    std::uint64_t n;
    if (!r.count(&n, "bad field count"))
        return fail(error, r.error);
    Data out;
    for (std::uint64_t i = 0; i < n; ++i) {
        // The key's length is read to view its raw UTF-8 bytes for the lookup, then p is rewound
        // to the key so shared() or skipText() reads it again from the start.
        const unsigned char *key = r.p;
        std::uint64_t size;
        if (!r.count(&size, "truncated text"))
            return fail(error, r.error);
        const QByteArrayView name(r.p, qsizetype(size));
        r.p = key;
        // Names are matched as stored UTF-8 bytes, so each entry in names has to be the UTF-8 form
        // of a field name.
        if (!names.contains(name)) {
            if (!r.skipText() || !r.skip(1))
                return fail(error, r.error);
            continue;
        }
        QString k;
        Value v;
        // Values start at depth 1, as they would under decodeData's map(&m, 0).
        if (!r.shared(&k) || !r.value(&v, 1))
            return fail(error, r.error);
        // A repeated key keeps the last value, as in Reader::map.
        out.insert(k, v);
    }
    // Every byte must be consumed; bytes after the top-level map refuse the document.
    if (r.p != r.end)
        return fail(error, QStringLiteral("trailing bytes after document"));
    *data = std::move(out);
    return true;
}

QByteArray encodeData(const Data &data)
{
    QByteArray out;
    // Room reserved up front cuts reallocations while small documents are encoded; the version
    // byte written next is the one both decoders require.
    out.reserve(1024);
    out.append(char(1)); // format version
    encodeMap(out, data);
    return out;
}

bool decodeData(const char *bytes, qsizetype size, Data *data, QString *error)
{
    auto *p = reinterpret_cast<const unsigned char *>(bytes);
    Reader r{p, p + size, {}};
    // An empty buffer or any first byte other than 1 is refused before anything else is read.
    if (size < 1 || *r.p++ != 1)
        return fail(error, QStringLiteral("unknown document format"));
    Map m;
    if (!r.map(&m, 0))
        return fail(error, r.error);
    if (r.p != r.end)
        return fail(error, QStringLiteral("trailing bytes after document"));
    *data = std::move(m);
    return true;
}

bool decodeData(const QByteArray &bytes, Data *data, QString *error)
{
    return decodeData(bytes.constData(), bytes.size(), data, error);
}

} // namespace cloud
