#pragma once

// Typed document values. A value keeps its type through storage: an int written is an int read,
// 2 is not 2.0, and a timestamp is not text.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace cloud {

// Microseconds since 1970-01-01 00:00:00 UTC.
class Timestamp
{
public:
    constexpr Timestamp() = default;
    constexpr explicit Timestamp(std::int64_t micros) : m_micros(micros) {}

    static Timestamp now();
    static Timestamp fromDateTime(const QDateTime &dateTime);
    QDateTime toDateTime() const; // in the machine's time zone

    constexpr std::int64_t micros() const { return m_micros; }
    constexpr auto operator<=>(const Timestamp &) const = default;

private:
    std::int64_t m_micros = 0;
};

class Value;
using List = QList<Value>;
using Map = QMap<QString, Value>; // ordered by key
using Data = Map;                 // a document's fields

class Value
{
public:
    enum class Type { Null, Bool, Int, Double, String, Timestamp, List, Map };

    Value() = default; // null
    Value(std::nullptr_t) {}
    Value(bool b) : m_v(b) {}
    Value(int i) : m_v(std::int64_t(i)) {}
    Value(std::int64_t i) : m_v(i) {}
    Value(long long i) : m_v(std::int64_t(i)) {}
    Value(double d) : m_v(d) {}
    Value(const QString &s) : m_v(s) {}
    Value(const char *s) : m_v(QString::fromUtf8(s)) {}
    Value(Timestamp t) : m_v(t) {}
    Value(const List &l);
    Value(const Map &m);

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isTimestamp() const { return type() == Type::Timestamp; }
    bool isList() const { return type() == Type::List; }
    bool isMap() const { return type() == Type::Map; }

    // Accessors return a neutral value (false, 0, empty) when the type differs.
    bool toBool() const;
    std::int64_t toInt() const;
    double toDouble() const; // an int converts
    QString toString() const;
    Timestamp toTimestamp() const;
    List toList() const;
    Map toMap() const;

    // Order across types: null < bool < number < timestamp < string < list < map;
    // ints and doubles compare by numeric value. Used by range queries.
    int compare(const Value &other) const;
    bool operator==(const Value &other) const; // same type and same value (2 != 2.0)
    bool operator!=(const Value &other) const { return !(*this == other); }

private:
    std::variant<std::monostate, bool, std::int64_t, double, QString, Timestamp,
                 std::shared_ptr<const List>, std::shared_ptr<const Map>>
        m_v;
};

// A number without a fractional part: an int, or a double such as 2.0 that holds one (and fits
// in 64 bits). Nothing for every other value: null, a boolean, text (even "2"), a fraction.
// The one reading of an integer field, shared by the document readers and the store's checks.
std::optional<std::int64_t> wholeNumber(const Value &value);

// Typed JSON form, used by import/export (docs/store-json.md). JSON's one number type cannot
// tell 2 from 2.0 and has no timestamp, so every value that JSON would blur is tagged:
//   null, true/false, "text"                   as in JSON
//   {"$int": "42"}                              int64 as decimal text (exact beyond 2^53)
//   {"$double": 2.5}                            also "NaN", "Infinity", "-Infinity"
//   {"$timestamp": "2026-03-01T08:30:00.000000Z"}  UTC, microseconds
//   [ ... ]                                     list
//   {"$map": { "key": ..., ... }}               map
// A bare JSON number or an untagged object is refused rather than guessed at, and so is what
// JSON itself does not allow or leaves open: an invalid escape, a key given twice in one object.
// The form as UTF-8 text; a double keeps the sign of its zero.
QByteArray toTypedJson(const Value &value);
// The whole of `json` as one value. False with what is wrong, and where, on anything else; never
// throws or crashes.
bool fromTypedJson(QByteArrayView json, Value *value, QString *error);

// A document's fields as a plain JSON object whose values are in the typed form.
QByteArray dataToTypedJson(const Data &data);
bool dataFromTypedJson(QByteArrayView json, Data *data, QString *error);

} // namespace cloud
