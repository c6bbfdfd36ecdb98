#pragma once

// Demonstration records read from the application's JSON resources (":/json/<name>.json"), typed
// by a field table instead of hand-written decoders:
//
//     struct material {
//         std::optional<QString> name, qty;
//         static constexpr auto fields() {
//             return std::tuple{model::json::field("name", &material::name),
//                               model::json::field("qty", &material::qty)};
//         }
//     };
//     model::Decoded<material> d = model::loadDemoResource<material>("propsmaterials");
//
// The bytes are decoded straight into the records (JsonCursor.h), with the rules of
// JsonDecoding.h: a missing key or a null leaves the field absent, unknown
// keys are ignored, and a value of another JSON type anywhere (nested lists included) fails the
// whole resource with one error line. A resource that does not exist gives no rows and no error.
// Field types: QString, bool, qint64, double, QStringList, and QList<R> of another such record R.

#include "JsonCursor.h"
#include "JsonDecoding.h"

#include <QString>

#include <optional>
#include <tuple>

namespace model {

namespace json {

template <class T, class M> struct FieldDef
{
    const char *key;
    std::optional<M> T::*member;
};

template <class T, class M>
constexpr FieldDef<T, M> field(const char *key, std::optional<M> T::*member)
{
    return {key, member};
}

// The same rules, read straight from the bytes.
template <class T> bool readRecord(Cursor &c, T *out);

namespace detail {

inline bool readValue(Cursor &c, const char *key, std::optional<QString> &out)
{
    if (c.peek() != '"')
        return c.typeError(key, "a text");
    QString text;
    if (!c.string(&text))
        return false;
    out = std::move(text);
    return true;
}
inline bool readValue(Cursor &c, const char *key, std::optional<bool> &out)
{
    const char first = c.peek();
    if (first != 't' && first != 'f')
        return c.typeError(key, "true or false");
    if (!c.literal(first == 't' ? "true" : "false"))
        return false;
    out = first == 't';
    return true;
}
inline bool readValue(Cursor &c, const char *key, std::optional<qint64> &out)
{
    const char first = c.peek();
    if (first != '-' && (first < '0' || first > '9'))
        return c.typeError(key, "a whole number");
    qint64 i = 0;
    bool integral = false;
    if (!c.number(nullptr, &i, &integral))
        return false;
    if (!integral)
        return c.typeError(key, "a whole number");
    out = i;
    return true;
}
inline bool readValue(Cursor &c, const char *key, std::optional<double> &out)
{
    const char first = c.peek();
    if (first != '-' && (first < '0' || first > '9'))
        return c.typeError(key, "a number");
    double d = 0;
    if (!c.number(&d, nullptr, nullptr))
        return false;
    out = d;
    return true;
}
inline bool readValue(Cursor &c, const char *key, std::optional<QStringList> &out)
{
    if (!c.consume('['))
        return c.typeError(key, "an array of texts");
    QStringList list;
    if (!c.consume(']')) {
        do {
            if (c.peek() != '"')
                return c.typeError(key, "an array of texts");
            QString text;
            if (!c.string(&text))
                return false;
            list.append(std::move(text));
        } while (c.consume(','));
        if (!c.consume(']'))
            return c.syntaxError("',' or ']' expected");
    }
    out = std::move(list);
    return true;
}
template <class R> bool readValue(Cursor &c, const char *key, std::optional<QList<R>> &out)
{
    if (!c.consume('['))
        return c.typeError(key, "an array");
    QList<R> list;
    if (!c.consume(']')) {
        do {
            if (c.peek() != '{')
                return c.typeError(key, "an array of objects");
            R item{};
            if (!readRecord(c, &item)) {
                c.setError(QStringLiteral("\"%1\"[%2]: %3")
                               .arg(QString::fromUtf8(key))
                               .arg(list.size())
                               .arg(c.error()));
                return false;
            }
            list.append(std::move(item));
        } while (c.consume(','));
        if (!c.consume(']'))
            return c.syntaxError("',' or ']' expected");
    }
    out = std::move(list);
    return true;
}

// A null leaves the field absent (a later null for a repeated key too).
template <class M> bool readField(Cursor &c, const char *key, std::optional<M> &out)
{
    if (c.peek() == 'n') {
        out.reset();
        return c.literal("null");
    }
    return readValue(c, key, out);
}

} // namespace detail

template <class T> bool readRecord(Cursor &c, T *out)
{
    if (!c.consume('{'))
        return c.syntaxError("'{' expected");
    if (c.consume('}'))
        return true;
    do {
        QByteArray key;
        if (!c.key(&key))
            return false;
        if (!c.consume(':'))
            return c.syntaxError("':' expected");
        bool matched = false;
        bool ok = true;
        std::apply(
            [&](const auto &...f) {
                ((!matched && key == f.key
                      ? (matched = true, ok = detail::readField(c, f.key, out->*(f.member)))
                      : false),
                 ...);
            },
            T::fields());
        if (!ok)
            return false;
        if (!matched && !c.skipValue())
            return false;
    } while (c.consume(','));
    return c.consume('}') || c.syntaxError("',' or '}' expected");
}

} // namespace json

// The path of a demonstration resource; tests may point the lookup at a folder of their own
// (the setter is in the test support library only).
QString demoResourcePath(const QString &name);
void setDemoResourceFolderForTesting(const QString &folder);

// Decodes bytes holding a top-level array of T, all or nothing.
template <class T> Decoded<T> decodeDemoRecords(const QByteArray &bytes, const QString &name)
{
    Decoded<T> result;
    json::Cursor c(bytes.constData(), bytes.constData() + bytes.size());
    auto fail = [&](const QString &error) {
        result.records.clear();
        result.error = name + QStringLiteral(": ") + error;
        return result;
    };
    if (!c.consume('['))
        return fail(c.atEnd() ? QStringLiteral("not valid JSON (empty)")
                              : QStringLiteral("the top level is not an array"));
    if (!c.consume(']')) {
        do {
            if (c.peek() != '{') {
                if (!c.skipValue())
                    return fail(c.error());
                return fail(
                    QStringLiteral("element %1 is not an object").arg(result.records.size()));
            }
            T item{};
            if (!json::readRecord(c, &item)) {
                return fail(
                    QStringLiteral("element %1: %2").arg(result.records.size()).arg(c.error()));
            }
            result.records.append(std::move(item));
        } while (c.consume(','));
        if (!c.consume(']')) {
            c.syntaxError("',' or ']' expected");
            return fail(c.error());
        }
    }
    if (!c.atEnd()) {
        c.syntaxError("garbage after the array");
        return fail(c.error());
    }
    return result;
}

// Reads and decodes the resource `name`. Missing: no rows, no error.
template <class T> Decoded<T> loadDemoResource(const QString &name)
{
    QByteArray bytes;
    QString error;
    bool missing = false;
    if (!json::readFile(demoResourcePath(name), &bytes, &error, &missing)) {
        Decoded<T> result;
        if (!missing)
            result.error = name + QStringLiteral(": ") + error;
        return result;
    }
    return decodeDemoRecords<T>(bytes, name);
}

// Writes a failed load's error as one console line; does nothing on success.
void reportDemoResourceError(const QString &error);

} // namespace model
