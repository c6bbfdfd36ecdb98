#include "Transfer.h"
#include "ValueCodec.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace cloud {

bool parseImportLine(const QByteArray &line, Mutation *mutation, QString *error)
{
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not JSON (%1 at character %2)")
                     .arg(parse.errorString())
                     .arg(parse.offset);
        return false;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("a line must hold one object");
        return false;
    }
    const QJsonObject o = doc.object();
    const QJsonValue collection = o.value(QLatin1String("collection"));
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue data = o.value(QLatin1String("data"));
    if (!collection.isString() || !isValidName(collection.toString())) {
        *error = QStringLiteral("\"collection\" must be a name like appointments");
        return false;
    }
    if (!id.isString() || !isValidDocumentId(id.toString())) {
        *error = QStringLiteral("\"id\" must be a text without '/'");
        return false;
    }
    if (!data.isObject()) {
        *error = QStringLiteral("\"data\" must be an object of fields");
        return false;
    }
    Data fields;
    if (!dataFromTypedJson(data.toObject(), &fields, error))
        return false;
    *mutation = Mutation{Mutation::Kind::Set, collection.toString(), id.toString(), fields};
    return true;
}

QByteArray exportLine(const QString &collection, const QString &id, const Data &data)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("collection"), collection},
                                     {QStringLiteral("id"), id},
                                     {QStringLiteral("data"), dataToTypedJson(data)}})
        .toJson(QJsonDocument::Compact);
}

bool importJsonLines(Backend &backend, QIODevice &in, std::int64_t *count, QString *error)
{
    std::int64_t lineNumber = 0;
    QString lineError;
    Error failure;
    auto next = [&](Mutation *m, bool *end, Error *e) {
        while (!in.atEnd()) {
            const QByteArray line = in.readLine();
            ++lineNumber;
            if (line.trimmed().isEmpty())
                continue;
            QString why;
            if (!parseImportLine(line, m, &why)) {
                *e = Error{Error::Code::InvalidArgument,
                           QStringLiteral("line %1: %2").arg(lineNumber).arg(why)};
                return false;
            }
            return true;
        }
        *end = true;
        return true;
    };
    if (!backend.commitStream(next, count, &failure)) {
        *error = failure.message + QStringLiteral(" (nothing was imported)");
        return false;
    }
    return true;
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
