// Values, their order across types, and what names and identifiers may hold.

#include "Value.h"
#include "ValueCodec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace cloud {

// The list is copied once into shared, immutable storage, so later copies of this Value share it
// instead of copying the elements again; the map constructor below works the same way.
Value::Value(const List &l) : m_v(std::make_shared<const List>(l)) {}
Value::Value(const Map &m) : m_v(std::make_shared<const Map>(m)) {}

Value::Type Value::type() const
{
    // The variant's alternatives are declared in the same order as Type's enumerators, so the
    // index is the type: 0 is Null, 4 is String, 7 is Map.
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
    // An int beyond ±2^53 may round here, which is why compare() orders numbers through numberKey
    // and not through this value alone.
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
    // Flipping the sign bit makes unsigned order match signed order: INT64_MIN becomes 0, -1
    // becomes 2^63 - 1 and 0 becomes 2^63.
    return std::uint64_t(i) ^ (std::uint64_t(1) << 63);
}

// NaN sorts before every number and -0.0 equals 0.0, as in the index.
std::uint64_t sortableDouble(double d)
{
    // 0 is below every key a real number can get: the lowest, for -infinity, is the complement of
    // its bits, which is above zero.
    if (std::isnan(d))
        return 0;
    // Rewrites -0.0 as +0.0, since the two compare equal but have different bits.
    if (d == 0)
        d = 0;
    auto bits = std::bit_cast<std::uint64_t>(d);
    // A negative double has every bit flipped, so a larger magnitude sorts lower; a positive one
    // gets its sign bit set, which puts it above every negative.
    return (bits & (std::uint64_t(1) << 63)) ? ~bits : bits ^ (std::uint64_t(1) << 63);
}

// Exact order across int64 and double: first by the double value, then by the integer part.
std::pair<std::uint64_t, std::uint64_t> numberKey(const Value &v)
{
    // Example: int 2^53+1 converts to the double 2^53 and ties with the double 2^53 on the first
    // key; the second key then holds 2^53+1 against 2^53, so the int sorts after.
    if (v.isInt()) {
        std::int64_t i = v.toInt();
        return {sortableDouble(double(i)), sortableInt(i)};
    }
    double d = v.toDouble();
    // The tie is the double's integer part; doubles past the int64 range take the nearest limit
    // instead of an out-of-range conversion, so 1e19 gets INT64_MAX.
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
        // At the first difference a surrogate outranks any other unit. Example: U+FFFD against
        // 0xD83D, the first half of U+1F600: as units 0xFFFD is larger, but the surrogate stands
        // for the higher code point, so that side sorts after.
        return sx ? 1 : -1;
    }
    // When one text is a prefix of the other, the shorter sorts first; 0 only for identical text.
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int typeRank(const Value &value)
{
    // Rank, not the Type enumerator, orders values across types: Int and Double share rank 2 so
    // they compare by value, and Timestamp ranks below String although it follows it in the enum.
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
    // Different ranks decide at once, whatever the values: any bool is below any number.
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
        // Lists compare element by element; the first difference decides, otherwise the shorter
        // list is smaller, so [1] < [1, 0].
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
        // Both maps are walked side by side in their own key order, comparing the key and then the
        // value at each position; {a: 1} sorts before {b: 0} on the keys alone.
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

// Example: 2.0 gives 2, while 2.5, NaN and 9.3e18 (past INT64_MAX) give nothing.
std::optional<std::int64_t> wholeNumber(const Value &value)
{
    if (value.isInt())
        return value.toInt();
    if (value.isDouble()) {
        const double d = value.toDouble();
        // 2^63 itself does not fit; -2^63 does.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0)
            return std::int64_t(d);
    }
    return std::nullopt;
}

bool Value::operator==(const Value &other) const
{
    // A different type is never equal, so int 2 and double 2.0 differ here although compare()
    // returns 0 for them.
    if (type() != other.type())
        return false;
    switch (type()) {
    case Type::Double: {
        double a = toDouble(), b = other.toDouble();
        // Unlike plain double ==, NaN equals NaN here; -0.0 and 0.0 are equal as well.
        return a == b || (std::isnan(a) && std::isnan(b));
    }
    case Type::List:
        // Compares contents, not pointers, so two separately built lists with equal elements are
        // equal.
        return *std::get<std::shared_ptr<const List>>(m_v) ==
               *std::get<std::shared_ptr<const List>>(other.m_v);
    case Type::Map:
        return *std::get<std::shared_ptr<const Map>>(m_v) ==
               *std::get<std::shared_ptr<const Map>>(other.m_v);
    default:
        // The types already match, so the variant's == compares the held values directly.
        return m_v == other.m_v;
    }
}

QByteArray rankKey(int rank)
{
    // One byte holding the rank, placed first so keys of different ranks order as compare() does.
    return QByteArray(1, char(rank));
}

bool sortableKey(const Value &value, QByteArray *key)
{
    // Big-endian, so comparing the key byte by byte agrees with comparing n as an unsigned number.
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
        // Both halves of numberKey are written, so keys of ints and doubles interleave in numeric
        // order, as in compare().
        auto [a, b] = numberKey(value);
        be(out, a);
        be(out, b);
        break;
    }
    case Value::Type::Timestamp:
        be(out, sortableInt(value.toTimestamp().micros()));
        break;
    case Value::Type::String:
        // UTF-8 byte order is code point order, which compareText reproduces on QString.
        out.append(value.toString().toUtf8());
        break;
    case Value::Type::List:
    case Value::Type::Map:
        // Lists and maps get no key: *key is left untouched and the caller gets false.
        return false;
    }
    *key = out;
    return true;
}

bool isValidName(const QString &name)
{
    // Accepts 1 to 128 ASCII letters, digits and underscores with no digit first: "room_2" passes,
    // "2room" and "room-2" fail.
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
    // 1 to 256 UTF-16 units, with no '/', no control character below 0x20 and no DEL.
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
        // A high surrogate followed by a low one is a whole character and both are skipped; a low
        // one first, or a high one at the end or before anything else, is lone.
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        return i;
    }
    // -1 when there are no surrogates or every one is paired.
    return -1;
}

QString loneSurrogateMessage(const QString &text)
{
    const qsizetype at = loneSurrogateAt(text);
    // Example: a lone 0xDE00 prints as "DE00"; with no lone surrogate the code shown is "0000".
    const QString code =
        QString::number(at >= 0 ? text.at(at).unicode() : 0, 16).toUpper().rightJustified(4, '0');
    return QStringLiteral("text holds a lone UTF-16 surrogate (\\u%1) that cannot be stored as "
                          "it is: write the whole character (both halves of the pair) or "
                          "leave it out")
        .arg(code);
}

} // namespace cloud
