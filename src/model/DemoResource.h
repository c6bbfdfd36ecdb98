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
// The rules are those of JsonDecoding.h: a missing key or a null leaves the field absent, unknown
// keys are ignored, and a value of another JSON type anywhere (nested lists included) fails the
// whole resource with one error line. A resource that does not exist gives no rows and no error.
// Field types: QString, bool, qint64, double, QStringList, and QList<R> of another such record R.

#include "JsonDecoding.h"

#include <QJsonObject>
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

template <class T> bool decodeRecord(const QJsonObject &object, T *out, QString *error);

namespace detail {

inline void readField(ObjectReader &r, const char *key, std::optional<QString> &out)
{
    r.text(key, out);
}
inline void readField(ObjectReader &r, const char *key, std::optional<bool> &out)
{
    r.boolean(key, out);
}
inline void readField(ObjectReader &r, const char *key, std::optional<qint64> &out)
{
    r.integer(key, out);
}
inline void readField(ObjectReader &r, const char *key, std::optional<double> &out)
{
    r.number(key, out);
}
inline void readField(ObjectReader &r, const char *key, std::optional<QStringList> &out)
{
    r.textList(key, out);
}
template <class R> void readField(ObjectReader &r, const char *key, std::optional<QList<R>> &out)
{
    r.objects<R>(key, out, &decodeRecord<R>);
}

} // namespace detail

// Decodes one object by T::fields(); false with *error set on the first wrongly typed value.
template <class T> bool decodeRecord(const QJsonObject &object, T *out, QString *error)
{
    ObjectReader reader(object);
    std::apply([&](const auto &...f) { (detail::readField(reader, f.key, out->*(f.member)), ...); },
               T::fields());
    return reader.finish(error);
}

} // namespace json

// The path of a demonstration resource; tests may point the lookup at a folder of their own.
QString demoResourcePath(const QString &name);
void setDemoResourceFolderForTesting(const QString &folder);

// Decodes bytes holding a top-level array of T, all or nothing.
template <class T> Decoded<T> decodeDemoRecords(const QByteArray &bytes, const QString &name)
{
    return json::decodeArray<T>(bytes, name, &json::decodeRecord<T>);
}

// Reads and decodes the resource `name`. Missing: no rows, no error.
template <class T> Decoded<T> loadDemoResource(const QString &name)
{
    return json::loadArray<T>(demoResourcePath(name), name, &json::decodeRecord<T>);
}

// Writes a failed load's error as one console line; does nothing on success.
void reportDemoResourceError(const QString &error);

} // namespace model
