#pragma once

// Strict decoding of records from JSON, with the rules shared by every resource record: a missing
// key or a null leaves the field absent, unknown keys are ignored, and a value of another JSON
// type fails the record (and with it the whole file).

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace model {

// The result of decoding a list: on failure `records` is empty and `error` holds one line.
// A resource that does not exist is not an error: both are empty.
template <class T> struct Decoded
{
    QList<T> records;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

namespace json {

// Seconds since 2001-01-01 00:00:00 UTC, the date form of the resource files.
QDateTime dateFromReferenceSeconds(double seconds);
double referenceSecondsFromDate(const QDateTime &date);

// Reads the fields of one object; the first failure sticks and later reads do nothing.
class ObjectReader
{
public:
    explicit ObjectReader(const QJsonObject &object) : m_object(object) {}

    void text(const char *key, std::optional<QString> &out);
    void integer(const char *key, std::optional<qint64> &out); // integral numbers only
    void number(const char *key, std::optional<double> &out);
    void boolean(const char *key, std::optional<bool> &out);
    void date(const char *key, std::optional<QDateTime> &out);
    void textList(const char *key, std::optional<QStringList> &out);
    // A key that must be present (and not null).
    bool require(const char *key);

    template <class T>
    void objects(const char *key, std::optional<QList<T>> &out,
                 const std::function<bool(const QJsonObject &, T *, QString *)> &decode)
    {
        QJsonValue v;
        if (!take(key, v))
            return;
        if (!v.isArray())
            return fail(key, "an array");
        QList<T> list;
        const QJsonArray array = v.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (!array.at(i).isObject())
                return fail(key, "an array of objects");
            T item{};
            QString error;
            if (!decode(array.at(i).toObject(), &item, &error)) {
                m_error =
                    QStringLiteral("\"%1\"[%2]: %3").arg(QLatin1String(key)).arg(i).arg(error);
                return;
            }
            list.append(std::move(item));
        }
        out = std::move(list);
    }

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    // Convenience for decoders: copies the error out and returns ok().
    bool finish(QString *error) const;

private:
    // False when the key is absent or null, or a failure happened before.
    bool take(const char *key, QJsonValue &value) const;
    void fail(const char *key, const char *expected);

    QJsonObject m_object;
    QString m_error;
};

// Decodes a JSON array of objects, all or nothing. `name` prefixes the error line.
template <class T>
Decoded<T> decodeArray(const QByteArray &bytes, const QString &name,
                       const std::function<bool(const QJsonObject &, T *, QString *)> &decode);

// Reads a file (a ":/..." resource or a path). Missing: empty result and no error.
bool readFile(const QString &path, QByteArray *bytes, QString *error, bool *missing);

// Implementation of decodeArray, shared by the record files.
bool parseArray(const QByteArray &bytes, QJsonArray *array, QString *error);

template <class T>
Decoded<T> decodeArray(const QByteArray &bytes, const QString &name,
                       const std::function<bool(const QJsonObject &, T *, QString *)> &decode)
{
    Decoded<T> result;
    QJsonArray array;
    QString error;
    if (!parseArray(bytes, &array, &error)) {
        result.error = name + QStringLiteral(": ") + error;
        return result;
    }
    for (qsizetype i = 0; i < array.size(); ++i) {
        T item{};
        if (!array.at(i).isObject()) {
            result.error = name + QStringLiteral(": element %1 is not an object").arg(i);
            result.records.clear();
            return result;
        }
        if (!decode(array.at(i).toObject(), &item, &error)) {
            result.error = name + QStringLiteral(": element %1: %2").arg(i).arg(error);
            result.records.clear();
            return result;
        }
        result.records.append(std::move(item));
    }
    return result;
}

template <class T>
Decoded<T> loadArray(const QString &path, const QString &name,
                     const std::function<bool(const QJsonObject &, T *, QString *)> &decode)
{
    QByteArray bytes;
    QString error;
    bool missing = false;
    if (!readFile(path, &bytes, &error, &missing)) {
        Decoded<T> result;
        if (!missing)
            result.error = name + QStringLiteral(": ") + error;
        return result;
    }
    return decodeArray<T>(bytes, name, decode);
}

} // namespace json
} // namespace model
