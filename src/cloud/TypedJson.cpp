// Values in the typed JSON form (docs/store-json.md).

#include "Value.h"
#include "ValueCodec.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace cloud {

namespace {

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

} // namespace cloud
