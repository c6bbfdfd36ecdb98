/*
 * Converts JSON values into the optional fields of records for ObjectReader, and supplies the file
 * reading and top-level array parsing that decodeArray and loadArray build on. Each reader fetches
 * its key through take, which turns an absent key, a null or an earlier failure into no action. It
 * then checks the JSON type and either fills the field or records one error line. Dates are stored
 * as seconds from a fixed reference moment and converted through milliseconds.
 */
#include "JsonDecoding.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace model::json {

namespace {

const QDateTime &referenceDate()
{
    // Built once; 2001-01-01 00:00 UTC is the zero point of dateFromReferenceSeconds.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference;
}

// JSON has one number type; an integer is a finite number without a fraction that fits 64 bits.
bool integral(const QJsonValue &v, qint64 *out)
{
    if (!v.isDouble())
        return false;
    // toInteger returns the fallback for any value that is not a whole number within 64 bits, so
    // the lowest qint64 marks failure; comparing the double with -2^63 tells that marker apart
    // from a genuine value of exactly that size.
    const qint64 asInt = v.toInteger(std::numeric_limits<qint64>::min());
    const double d = v.toDouble();
    if (asInt != std::numeric_limits<qint64>::min() || d == -9223372036854775808.0) {
        *out = asInt;
        return true;
    }
    return false;
}

} // namespace

QDateTime dateFromReferenceSeconds(double seconds)
{
    // Rounded to the nearest millisecond: 86400.5 gives 2001-01-02 00:00:00.500 UTC.
    return referenceDate().addMSecs(std::llround(seconds * 1000.0));
}

double referenceSecondsFromDate(const QDateTime &date)
{
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

bool ObjectReader::take(const char *key, QJsonValue &value) const
{
    if (!ok())
        return false;
    value = m_object.value(QLatin1String(key));
    // A null counts as absent, so it leaves the field unset instead of failing the type check.
    return !value.isUndefined() && !value.isNull();
}

void ObjectReader::fail(const char *key, const char *expected)
{
    // Only reached after take succeeded, which needs ok(), so no earlier error is overwritten.
    m_error = QStringLiteral("\"%1\" is not %2").arg(QLatin1String(key), QLatin1String(expected));
}

bool ObjectReader::require(const char *key)
{
    QJsonValue v;
    if (take(key, v))
        return true;
    // An earlier failure is kept rather than replaced by this missing-key message.
    if (ok())
        m_error = QStringLiteral("\"%1\" is missing").arg(QLatin1String(key));
    return false;
}

void ObjectReader::text(const char *key, std::optional<QString> &out)
{
    QJsonValue v;
    if (!take(key, v))
        return;
    if (!v.isString())
        return fail(key, "a text");
    out = v.toString();
}

void ObjectReader::integer(const char *key, std::optional<qint64> &out)
{
    QJsonValue v;
    if (!take(key, v))
        return;
    qint64 i = 0;
    if (!integral(v, &i))
        return fail(key, "a whole number");
    out = i;
}

void ObjectReader::number(const char *key, std::optional<double> &out)
{
    QJsonValue v;
    if (!take(key, v))
        return;
    if (!v.isDouble())
        return fail(key, "a number");
    out = v.toDouble();
}

void ObjectReader::boolean(const char *key, std::optional<bool> &out)
{
    QJsonValue v;
    if (!take(key, v))
        return;
    if (!v.isBool())
        return fail(key, "true or false");
    out = v.toBool();
}

void ObjectReader::date(const char *key, std::optional<QDateTime> &out)
{
    QJsonValue v;
    if (!take(key, v))
        return;
    // Infinite and NaN values are refused, as they give no date.
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return fail(key, "a number of seconds");
    out = dateFromReferenceSeconds(v.toDouble());
}

void ObjectReader::textList(const char *key, std::optional<QStringList> &out)
{
    QJsonValue v;
    if (!take(key, v))
        return;
    if (!v.isArray())
        return fail(key, "an array of texts");
    QStringList list;
    // One non-text element fails the whole key and leaves `out` unchanged.
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isString())
            return fail(key, "an array of texts");
        list.append(e.toString());
    }
    out = std::move(list);
}

bool ObjectReader::finish(QString *error) const
{
    if (!ok() && error)
        *error = m_error;
    return ok();
}

bool parseArray(const QByteArray &bytes, QJsonArray *array, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not valid JSON (%1 at offset %2)")
                     .arg(parseError.errorString())
                     .arg(parseError.offset);
        return false;
    }
    if (!doc.isArray()) {
        *error = QStringLiteral("the top level is not an array");
        return false;
    }
    *array = doc.array();
    return true;
}

bool readFile(const QString &path, QByteArray *bytes, QString *error, bool *missing)
{
    QFile file(path);
    *missing = !file.exists();
    if (*missing)
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    // A failure during reading is caught after readAll and reported in the same form as a failed
    // open.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace model::json
