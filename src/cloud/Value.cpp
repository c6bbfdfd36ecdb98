#include "Value.h"
#include "ValueCodec.h"

#include <QJsonArray>
#include <QSet>
#include <QStringDecoder>
#include <QTimeZone>
#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>

namespace cloud {

Timestamp Timestamp::now()
{
    return fromDateTime(QDateTime::currentDateTimeUtc());
}

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime)
{
    return Timestamp(dateTime.toMSecsSinceEpoch() * 1000);
}

QDateTime Timestamp::toDateTime() const
{
    // Floor division keeps times before 1970 on the right millisecond.
    std::int64_t ms = m_micros / 1000;
    if (m_micros % 1000 < 0)
        --ms;
    // The machine's zone is looked up once: converting through Qt::LocalTime asks the C
    // library, which checks /etc/localtime on every call, and a day's list converts thousands.
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

Value::Value(const List &l) : m_v(std::make_shared<const List>(l)) {}
Value::Value(const Map &m) : m_v(std::make_shared<const Map>(m)) {}

Value::Type Value::type() const
{
    return static_cast<Type>(m_v.index());
}

bool Value::toBool() const
{
    return isBool() ? std::get<bool>(m_v) : false;
}

std::int64_t Value::toInt() const
{
    return isInt() ? std::get<std::int64_t>(m_v) : 0;
}

double Value::toDouble() const
{
    if (isDouble())
        return std::get<double>(m_v);
    if (isInt())
        return double(std::get<std::int64_t>(m_v));
    return 0;
}

QString Value::toString() const
{
    return isString() ? std::get<QString>(m_v) : QString();
}

Timestamp Value::toTimestamp() const
{
    return isTimestamp() ? std::get<Timestamp>(m_v) : Timestamp();
}

List Value::toList() const
{
    return isList() ? *std::get<std::shared_ptr<const List>>(m_v) : List();
}

Map Value::toMap() const
{
    return isMap() ? *std::get<std::shared_ptr<const Map>>(m_v) : Map();
}

namespace {

std::uint64_t sortableInt(std::int64_t i)
{
    return std::uint64_t(i) ^ (std::uint64_t(1) << 63);
}

// NaN sorts before every number and -0.0 equals 0.0, as in the index.
std::uint64_t sortableDouble(double d)
{
    if (std::isnan(d))
        return 0;
    if (d == 0)
        d = 0;
    auto bits = std::bit_cast<std::uint64_t>(d);
    return (bits & (std::uint64_t(1) << 63)) ? ~bits : bits ^ (std::uint64_t(1) << 63);
}

// Exact order across int64 and double: first by the double value, then by the integer part.
std::pair<std::uint64_t, std::uint64_t> numberKey(const Value &v)
{
    if (v.isInt()) {
        std::int64_t i = v.toInt();
        return {sortableDouble(double(i)), sortableInt(i)};
    }
    double d = v.toDouble();
    std::int64_t tie = 0;
    if (std::isnan(d))
        tie = std::numeric_limits<std::int64_t>::min();
    else if (d >= 9223372036854775807.0)
        tie = std::numeric_limits<std::int64_t>::max();
    else if (d <= -9223372036854775808.0)
        tie = std::numeric_limits<std::int64_t>::min();
    else
        tie = std::int64_t(d);
    return {sortableDouble(d), sortableInt(tie)};
}

template <typename T> int cmp(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

QString textFromUtf8(const char *bytes, qsizetype size)
{
    if (size < 3 || std::memcmp(bytes, "\xEF\xBB\xBF", 3) != 0)
        return QString::fromUtf8(bytes, size);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                     QStringDecoder::Flag::Stateless);
    return decoder(QByteArrayView(bytes, size));
}

int compareText(const QString &a, const QString &b)
{
    // Code point order (as UTF-8 bytes sort, which the index uses) without converting: at the
    // first difference, a surrogate stands for a character above every other UTF-16 unit.
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y)
            continue;
        const bool sx = x >= 0xD800 && x <= 0xDFFF, sy = y >= 0xD800 && y <= 0xDFFF;
        if (sx == sy)
            return x < y ? -1 : 1;
        return sx ? 1 : -1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int typeRank(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
        return 0;
    case Value::Type::Bool:
        return 1;
    case Value::Type::Int:
    case Value::Type::Double:
        return 2;
    case Value::Type::Timestamp:
        return 3;
    case Value::Type::String:
        return 4;
    case Value::Type::List:
        return 5;
    case Value::Type::Map:
        return 6;
    }
    return 0;
}

int Value::compare(const Value &other) const
{
    int ra = typeRank(*this), rb = typeRank(other);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 0:
        return 0;
    case 1:
        return cmp(toBool(), other.toBool());
    case 2:
        return cmp(numberKey(*this), numberKey(other));
    case 3:
        return cmp(toTimestamp(), other.toTimestamp());
    case 4:
        return compareText(toString(), other.toString());
    case 5: {
        const List &a = *std::get<std::shared_ptr<const List>>(m_v);
        const List &b = *std::get<std::shared_ptr<const List>>(other.m_v);
        for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
            if (int c = a[i].compare(b[i]))
                return c;
        return cmp(a.size(), b.size());
    }
    default: {
        const Map &a = *std::get<std::shared_ptr<const Map>>(m_v);
        const Map &b = *std::get<std::shared_ptr<const Map>>(other.m_v);
        auto i = a.begin(), j = b.begin();
        for (; i != a.end() && j != b.end(); ++i, ++j) {
            if (int c = compareText(i.key(), j.key()))
                return c;
            if (int c = i.value().compare(j.value()))
                return c;
        }
        return cmp(a.size(), b.size());
    }
    }
}

bool Value::operator==(const Value &other) const
{
    if (type() != other.type())
        return false;
    switch (type()) {
    case Type::Double: {
        double a = toDouble(), b = other.toDouble();
        return a == b || (std::isnan(a) && std::isnan(b));
    }
    case Type::List:
        return *std::get<std::shared_ptr<const List>>(m_v) ==
               *std::get<std::shared_ptr<const List>>(other.m_v);
    case Type::Map:
        return *std::get<std::shared_ptr<const Map>>(m_v) ==
               *std::get<std::shared_ptr<const Map>>(other.m_v);
    default:
        return m_v == other.m_v;
    }
}

// ---- typed JSON ----

namespace {

constexpr int kMaxDepth = 64;

// Formatting and parsing by hand: QDateTime's format strings cost tens of microseconds a call,
// which an import of a million documents feels.
const qint64 kEpochJulianDay = 2440588;

QString formatTimestamp(Timestamp t)
{
    std::int64_t us = t.micros();
    std::int64_t secs = us / 1000000, frac = us % 1000000;
    if (frac < 0) {
        frac += 1000000;
        --secs;
    }
    std::int64_t days = secs / 86400, rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const QDate date = QDate::fromJulianDay(kEpochJulianDay + days);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", date.year(), date.month(),
                  date.day(), int(rest / 3600), int(rest / 60 % 60), int(rest % 60), int(frac));
    return QString::fromLatin1(buf);
}

bool parseTimestamp(const QString &text, Timestamp *t)
{
    // yyyy-MM-ddTHH:mm:ss[.f{1,6}]Z
    const qsizetype n = text.size();
    if (n < 20 || n > 27 || text[n - 1] != QLatin1Char('Z'))
        return false;
    auto digits = [&](qsizetype from, int count, int *out) {
        int v = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = text[from + i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            v = v * 10 + (c.unicode() - '0');
        }
        *out = v;
        return true;
    };
    int y, mo, d, h, mi, sec;
    if (!digits(0, 4, &y) || text[4] != QLatin1Char('-') || !digits(5, 2, &mo) ||
        text[7] != QLatin1Char('-') || !digits(8, 2, &d) || text[10] != QLatin1Char('T') ||
        !digits(11, 2, &h) || text[13] != QLatin1Char(':') || !digits(14, 2, &mi) ||
        text[16] != QLatin1Char(':') || !digits(17, 2, &sec))
        return false;
    int frac = 0;
    if (n > 20) {
        const int fracDigits = int(n - 21);
        if (text[19] != QLatin1Char('.') || fracDigits < 1 || !digits(20, fracDigits, &frac))
            return false;
        for (int i = fracDigits; i < 6; ++i)
            frac *= 10;
    }
    const QDate date(y, mo, d);
    if (!date.isValid() || h > 23 || mi > 59 || sec > 59)
        return false;
    const std::int64_t days = date.toJulianDay() - kEpochJulianDay;
    *t = Timestamp((days * 86400 + h * 3600 + mi * 60 + sec) * 1000000 + frac);
    return true;
}

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

bool fromJson(const QJsonValue &json, Value *value, QString *error, int depth)
{
    if (depth > kMaxDepth)
        return fail(error, QStringLiteral("values nested too deeply"));
    switch (json.type()) {
    case QJsonValue::Null:
        *value = Value();
        return true;
    case QJsonValue::Bool:
        *value = Value(json.toBool());
        return true;
    case QJsonValue::String: {
        QString text = json.toString();
        if (loneSurrogateAt(text) >= 0)
            return fail(error, loneSurrogateMessage(text));
        *value = Value(std::move(text));
        return true;
    }
    case QJsonValue::Double:
        return fail(error, QStringLiteral("bare number %1: write {\"$int\": \"…\"} or "
                                          "{\"$double\": …}")
                               .arg(json.toDouble()));
    case QJsonValue::Array: {
        List list;
        const QJsonArray array = json.toArray();
        list.reserve(array.size());
        for (const QJsonValue &item : array) {
            Value v;
            if (!fromJson(item, &v, error, depth + 1))
                return false;
            list.append(v);
        }
        *value = Value(list);
        return true;
    }
    case QJsonValue::Object: {
        const QJsonObject object = json.toObject();
        const QString tag = object.isEmpty() ? QString() : object.begin().key();
        if (object.isEmpty() || !tag.startsWith(QLatin1Char('$')))
            return fail(error, QStringLiteral("an object without a type tag: write a map as "
                                              "{\"$map\": {…}}; the other tags are $int, "
                                              "$double and $timestamp (docs/store-json.md)"));
        if (object.size() != 1)
            return fail(error, QStringLiteral("a tagged object has exactly one key, one of "
                                              "$int, $double, $timestamp or $map"));
        const QJsonValue inner = object.begin().value();
        if (tag == QLatin1String("$int")) {
            bool ok = false;
            qlonglong i = inner.isString() ? inner.toString().toLongLong(&ok, 10) : 0;
            if (!ok)
                return fail(error, QStringLiteral("$int needs a decimal text within 64 bits"));
            *value = Value(std::int64_t(i));
            return true;
        }
        if (tag == QLatin1String("$double")) {
            if (inner.isDouble()) {
                *value = Value(inner.toDouble());
                return true;
            }
            const QString s = inner.toString();
            if (s == QLatin1String("NaN"))
                *value = Value(std::numeric_limits<double>::quiet_NaN());
            else if (s == QLatin1String("Infinity"))
                *value = Value(std::numeric_limits<double>::infinity());
            else if (s == QLatin1String("-Infinity"))
                *value = Value(-std::numeric_limits<double>::infinity());
            else
                return fail(error, QStringLiteral("$double needs a number"));
            return true;
        }
        if (tag == QLatin1String("$timestamp")) {
            Timestamp t;
            if (!inner.isString() || !parseTimestamp(inner.toString(), &t))
                return fail(error, QStringLiteral("$timestamp needs UTC text like "
                                                  "2026-03-01T08:30:00.000000Z"));
            *value = Value(t);
            return true;
        }
        if (tag == QLatin1String("$map")) {
            if (!inner.isObject())
                return fail(error, QStringLiteral("$map needs an object"));
            Map map;
            const QJsonObject fields = inner.toObject();
            for (auto it = fields.begin(); it != fields.end(); ++it) {
                if (loneSurrogateAt(it.key()) >= 0)
                    return fail(error,
                                QStringLiteral("a key of $map: ") + loneSurrogateMessage(it.key()));
                Value v;
                if (!fromJson(it.value(), &v, error, depth + 1))
                    return false;
                map.insert(it.key(), v);
            }
            *value = Value(map);
            return true;
        }
        return fail(error, QStringLiteral("unknown type tag \"%1\": the tags are $int, $double, "
                                          "$timestamp and $map")
                               .arg(tag.left(40)));
    }
    case QJsonValue::Undefined:
        break;
    }
    return fail(error, QStringLiteral("undefined value"));
}

} // namespace

QJsonValue toTypedJson(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
        return QJsonValue(QJsonValue::Null);
    case Value::Type::Bool:
        return value.toBool();
    case Value::Type::Int:
        return QJsonObject{{QStringLiteral("$int"), QString::number(value.toInt())}};
    case Value::Type::Double: {
        double d = value.toDouble();
        QJsonValue inner = std::isnan(d)   ? QJsonValue(QStringLiteral("NaN"))
                           : std::isinf(d) ? QJsonValue(d > 0 ? QStringLiteral("Infinity")
                                                              : QStringLiteral("-Infinity"))
                                           : QJsonValue(d);
        return QJsonObject{{QStringLiteral("$double"), inner}};
    }
    case Value::Type::String:
        return value.toString();
    case Value::Type::Timestamp:
        return QJsonObject{{QStringLiteral("$timestamp"), formatTimestamp(value.toTimestamp())}};
    case Value::Type::List: {
        QJsonArray array;
        for (const Value &v : value.toList())
            array.append(toTypedJson(v));
        return array;
    }
    case Value::Type::Map:
        return QJsonObject{{QStringLiteral("$map"), dataToTypedJson(value.toMap())}};
    }
    return QJsonValue();
}

bool fromTypedJson(const QJsonValue &json, Value *value, QString *error)
{
    return fromJson(json, value, error, 0);
}

QJsonObject dataToTypedJson(const Data &data)
{
    QJsonObject object;
    for (auto it = data.begin(); it != data.end(); ++it)
        object.insert(it.key(), toTypedJson(it.value()));
    return object;
}

bool dataFromTypedJson(const QJsonObject &json, Data *data, QString *error)
{
    Data result;
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (loneSurrogateAt(it.key()) >= 0)
            return fail(error, QStringLiteral("a field name: ") + loneSurrogateMessage(it.key()));
        Value v;
        QString why;
        if (!fromJson(it.value(), &v, &why, 1))
            return fail(error, QStringLiteral("field \"%1\": %2").arg(it.key().left(60), why));
        result.insert(it.key(), v);
    }
    *data = result;
    return true;
}

// ---- binary form ----

namespace {

enum Tag : unsigned char { TNull, TFalse, TTrue, TInt, TDouble, TString, TTimestamp, TList, TMap };

void putVarint(QByteArray &out, std::uint64_t n)
{
    while (n >= 0x80) {
        out.append(char((n & 0x7f) | 0x80));
        n >>= 7;
    }
    out.append(char(n));
}

void put64(QByteArray &out, std::uint64_t n)
{
    char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = char(n >> (8 * i));
    out.append(b, 8);
}

void putText(QByteArray &out, const QString &s)
{
    // Names and most values are ASCII: written straight in, without a UTF-8 copy each.
    const qsizetype n = s.size();
    const char16_t *u = reinterpret_cast<const char16_t *>(s.utf16());
    if (std::all_of(u, u + n, [](char16_t c) { return c < 0x80; })) {
        putVarint(out, std::uint64_t(n));
        const qsizetype at = out.size();
        out.resize(at + n);
        std::copy(u, u + n, out.data() + at);
        return;
    }
    const QByteArray utf8 = s.toUtf8();
    putVarint(out, std::uint64_t(utf8.size()));
    out.append(utf8);
}

void encodeMap(QByteArray &out, const Map &map);

void encodeValue(QByteArray &out, const Value &v)
{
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
    putVarint(out, std::uint64_t(map.size()));
    for (auto it = map.begin(); it != map.end(); ++it) {
        putText(out, it.key());
        encodeValue(out, it.value());
    }
}

constexpr std::uint32_t kMaxSharedBytes = 32;
constexpr std::uint32_t kSharedSlots = 16384; // a power of two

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
        if (!varint(&n))
            return false;
        if (n > std::uint64_t(end - p))
            return bad("truncated text");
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
        std::uint32_t size = 0;
        bool seenAgain = false;
        char bytes[kMaxSharedBytes];
        QString text;
    };
    bool shared(QString *s)
    {
        std::uint64_t n;
        if (!varint(&n))
            return false;
        if (n > std::uint64_t(end - p))
            return bad("truncated text");
        const char *bytes = reinterpret_cast<const char *>(p);
        p += n;
        if (n > kMaxSharedBytes || n == 0) {
            *s = textFromUtf8(bytes, qsizetype(n));
            return true;
        }
        std::uint32_t h = 2166136261u;
        for (std::uint64_t i = 0; i < n; ++i)
            h = (h ^ std::uint8_t(bytes[i])) * 16777619u;
        thread_local const auto cache = std::make_unique<SharedSlot[]>(kSharedSlots);
        SharedSlot &slot = cache[(h ^ (h >> 16)) & (kSharedSlots - 1)];
        if (slot.size == n && std::memcmp(slot.bytes, bytes, n) == 0) {
            slot.seenAgain = true;
            *s = slot.text;
            return true;
        }
        *s = textFromUtf8(bytes, qsizetype(n));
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
        if (!varint(&n))
            return false;
        if (n > std::uint64_t(end - p))
            return bad("bad field count");
        // Filled as a std::map and handed over whole: QMap's insert detaches and copies on
        // every call, a third of a document's decoding.
        std::map<QString, Value> fields;
        for (std::uint64_t i = 0; i < n; ++i) {
            QString k;
            Value v;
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
            if (!varint(&n))
                return false;
            if (n > std::uint64_t(end - p))
                return bad("bad list size");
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
            if (!varint(&n))
                return false;
            if (n > std::uint64_t(end - p))
                return bad("bad list size");
            for (std::uint64_t i = 0; i < n; ++i)
                if (!skip(depth + 1))
                    return false;
            return true;
        case TMap:
            if (!varint(&n))
                return false;
            if (n > std::uint64_t(end - p))
                return bad("bad field count");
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
        if (!varint(&n))
            return false;
        if (n > std::uint64_t(end - p))
            return bad("truncated text");
        p += n;
        return true;
    }
};

} // namespace

bool decodeFields(const QByteArray &bytes, const QList<QByteArray> &names, Data *data,
                  QString *error)
{
    auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    Reader r{p, p + bytes.size(), {}};
    if (bytes.isEmpty() || *r.p++ != 1)
        return fail(error, QStringLiteral("unknown document format"));
    std::uint64_t n;
    if (!r.varint(&n))
        return fail(error, r.error);
    if (n > std::uint64_t(r.end - r.p))
        return fail(error, QStringLiteral("bad field count"));
    Data out;
    for (std::uint64_t i = 0; i < n; ++i) {
        const unsigned char *key = r.p;
        std::uint64_t size;
        if (!r.varint(&size))
            return fail(error, r.error);
        if (size > std::uint64_t(r.end - r.p))
            return fail(error, QStringLiteral("truncated text"));
        const QByteArrayView name(r.p, qsizetype(size));
        r.p = key;
        if (!names.contains(name)) {
            if (!r.skipText() || !r.skip(1))
                return fail(error, r.error);
            continue;
        }
        QString k;
        Value v;
        if (!r.shared(&k) || !r.value(&v, 1))
            return fail(error, r.error);
        out.insert(k, v);
    }
    if (r.p != r.end)
        return fail(error, QStringLiteral("trailing bytes after document"));
    *data = std::move(out);
    return true;
}

QByteArray encodeData(const Data &data)
{
    QByteArray out;
    out.reserve(1024);
    out.append(char(1)); // format version
    encodeMap(out, data);
    return out;
}

namespace {

// The typed JSON form read straight into the compact one, for the lines an import mostly holds.
// Anything out of the ordinary (a byte outside printable ASCII, a \u escape, a number, a repeated
// key, deep nesting, any error) is "not taken", and the caller reads the line with Qt's reader
// and fromJson, which decide it and word what is wrong: this reader only ever accepts what those
// accept, and writes what encodeData would write.
struct TypedJsonReader
{
    const char *p;
    const char *end;

    static constexpr int kFastDepth = 16;

    void space()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }
    bool take(char c)
    {
        space();
        if (p >= end || *p != c)
            return false;
        ++p;
        return true;
    }
    bool peek(char c)
    {
        space();
        return p < end && *p == c;
    }
    // A text of printable ASCII and short escapes; *raw is its source between the quotes and
    // *size its length once unescaped.
    bool text(std::string_view *raw, qsizetype *size, bool escapesAllowed)
    {
        if (!take('"'))
            return false;
        const char *from = p;
        qsizetype n = 0;
        for (;; ++n) {
            if (p >= end)
                return false;
            const char c = *p++;
            if (c == '"')
                break;
            if (c < 0x20 || c > 0x7e)
                return false;
            if (c == '\\') {
                if (!escapesAllowed || p >= end)
                    return false;
                switch (*p++) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    break;
                default:
                    return false;
                }
            }
        }
        *raw = std::string_view(from, size_t(p - 1 - from));
        *size = n;
        return true;
    }
    static void unescape(std::string_view raw, char *out)
    {
        for (size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (c == '\\') {
                switch (raw[++i]) {
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                default:
                    c = raw[i];
                    break;
                }
            }
            *out++ = c;
        }
    }
    void putRaw(QByteArray &out, std::string_view raw, qsizetype size)
    {
        putVarint(out, std::uint64_t(size));
        const qsizetype at = out.size();
        out.resize(at + size);
        unescape(raw, out.data() + at);
    }
    bool word(const char *w)
    {
        const size_t n = std::strlen(w);
        if (size_t(end - p) < n || std::memcmp(p, w, n) != 0)
            return false;
        p += n;
        return true;
    }

    bool value(QByteArray &out, int depth)
    {
        if (depth > kFastDepth)
            return false;
        space();
        if (p >= end)
            return false;
        switch (*p) {
        case '"': {
            std::string_view raw;
            qsizetype size = 0;
            if (!text(&raw, &size, true))
                return false;
            out.append(char(TString));
            putRaw(out, raw, size);
            return true;
        }
        case 'n':
            out.append(char(TNull));
            return word("null");
        case 't':
            out.append(char(TTrue));
            return word("true");
        case 'f':
            out.append(char(TFalse));
            return word("false");
        case '[': {
            ++p;
            QByteArray items;
            qsizetype count = 0;
            if (!take(']')) {
                do {
                    if (!value(items, depth + 1))
                        return false;
                    ++count;
                } while (take(','));
                if (!take(']'))
                    return false;
            }
            out.append(char(TList));
            putVarint(out, std::uint64_t(count));
            out.append(items);
            return true;
        }
        case '{':
            return tagged(out, depth);
        default:
            return false; // numbers, and what is not JSON
        }
    }

    bool tagged(QByteArray &out, int depth)
    {
        ++p;
        std::string_view tag;
        qsizetype size = 0;
        if (!text(&tag, &size, false) || !take(':'))
            return false;
        if (tag == "$int") {
            std::string_view digits;
            if (!text(&digits, &size, false))
                return false;
            // Eighteen digits always fit in 64 bits, so there is nothing to round or refuse.
            const bool negative = !digits.empty() && digits.front() == '-';
            if (negative)
                digits.remove_prefix(1);
            if (digits.empty() || digits.size() > 18)
                return false;
            std::int64_t i = 0;
            for (const char c : digits) {
                if (c < '0' || c > '9')
                    return false;
                i = i * 10 + (c - '0');
            }
            out.append(char(TInt));
            put64(out, std::uint64_t(negative ? -i : i));
        } else if (tag == "$timestamp") {
            std::string_view raw;
            Timestamp t;
            if (!text(&raw, &size, false) ||
                !parseTimestamp(QString::fromLatin1(raw.data(), qsizetype(raw.size())), &t))
                return false;
            out.append(char(TTimestamp));
            put64(out, std::uint64_t(t.micros()));
        } else if (tag == "$map") {
            out.append(char(TMap));
            if (!object(out, depth + 1))
                return false;
        } else {
            return false; // $double and unknown tags
        }
        return take('}');
    }

    // An object of fields as encodeMap writes it: its keys in order, each once.
    bool object(QByteArray &out, int depth)
    {
        if (depth > kFastDepth || !take('{'))
            return false;
        struct Field
        {
            std::string_view key;
            qsizetype from, to;
        };
        QVarLengthArray<Field, 32> fields;
        QByteArray values; // encoded, in the order read
        values.reserve(512);
        if (!take('}')) {
            do {
                std::string_view key;
                qsizetype size = 0;
                if (!text(&key, &size, false) || !take(':'))
                    return false;
                const qsizetype from = values.size();
                if (!value(values, depth + 1))
                    return false;
                fields.append({key, from, values.size()});
            } while (take(','));
            if (!take('}'))
                return false;
        }
        // ASCII keys: byte order is the UTF-16 order of Data's keys.
        std::sort(fields.begin(), fields.end(),
                  [](const Field &a, const Field &b) { return a.key < b.key; });
        for (qsizetype i = 1; i < fields.size(); ++i)
            if (fields[i].key == fields[i - 1].key)
                return false;
        putVarint(out, std::uint64_t(fields.size()));
        for (const Field &f : fields) {
            putVarint(out, std::uint64_t(f.key.size()));
            out.append(f.key.data(), qsizetype(f.key.size()));
            out.append(values.constData() + f.from, f.to - f.from);
        }
        return true;
    }
};

} // namespace

bool encodeTypedJsonData(const char **at, const char *end, QByteArray *out)
{
    TypedJsonReader reader{*at, end};
    out->clear();
    out->reserve(1024);
    out->append(char(1)); // format version
    if (!reader.object(*out, 0))
        return false;
    *at = reader.p;
    return true;
}

bool decodeData(const char *bytes, qsizetype size, Data *data, QString *error)
{
    auto *p = reinterpret_cast<const unsigned char *>(bytes);
    Reader r{p, p + size, {}};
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

QByteArray rankKey(int rank)
{
    return QByteArray(1, char(rank));
}

bool sortableKey(const Value &value, QByteArray *key)
{
    auto be = [](QByteArray &out, std::uint64_t n) {
        for (int i = 7; i >= 0; --i)
            out.append(char(n >> (8 * i)));
    };
    QByteArray out = rankKey(typeRank(value));
    switch (value.type()) {
    case Value::Type::Null:
        break;
    case Value::Type::Bool:
        out.append(char(value.toBool() ? 1 : 0));
        break;
    case Value::Type::Int:
    case Value::Type::Double: {
        auto [a, b] = numberKey(value);
        be(out, a);
        be(out, b);
        break;
    }
    case Value::Type::Timestamp:
        be(out, sortableInt(value.toTimestamp().micros()));
        break;
    case Value::Type::String:
        out.append(value.toString().toUtf8());
        break;
    case Value::Type::List:
    case Value::Type::Map:
        return false;
    }
    *key = out;
    return true;
}

bool isValidName(const QString &name)
{
    if (name.isEmpty() || name.size() > 128)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        QChar c = name[i];
        bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                      (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('_');
        bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!(letter || (i > 0 && digit)))
            return false;
    }
    return true;
}

bool isValidDocumentId(const QString &id)
{
    if (id.isEmpty() || id.size() > 256)
        return false;
    for (QChar c : id)
        if (c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

qsizetype loneSurrogateAt(const QString &text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        return i;
    }
    return -1;
}

QString loneSurrogateMessage(const QString &text)
{
    const qsizetype at = loneSurrogateAt(text);
    const QString code =
        QString::number(at >= 0 ? text.at(at).unicode() : 0, 16).toUpper().rightJustified(4, '0');
    return QStringLiteral("text holds a lone UTF-16 surrogate (\\u%1) that cannot be stored as "
                          "it is: write the whole character (both halves of the pair) or "
                          "leave it out")
        .arg(code);
}

} // namespace cloud
