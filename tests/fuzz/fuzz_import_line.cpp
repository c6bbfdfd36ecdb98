// One import line: JSON parsing, the typed form, names and identifiers. Whatever is accepted
// must survive export and re-import unchanged, to the bit (the sign of a zero included), its
// tagged texts must stand exactly as the typed form has them, and the direct reader of plain
// lines accepts only what the full reader accepts, giving the same document.

#include "cloud/Transfer.h"
#include "cloud/ValueCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdlib>

namespace {

// Every tagged text the import took is written exactly as the typed form has it: nothing
// trimmed, no sign but a '-', no other digits.
bool taggedTextsExact(const QJsonValue &v)
{
    static const QRegularExpression intText(QStringLiteral("\\A-?[0-9]+\\z"));
    static const QRegularExpression timestampText(QStringLiteral(
        "\\A[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{1,6})?Z\\z"));
    if (v.isArray()) {
        for (const QJsonValue &item : v.toArray())
            if (!taggedTextsExact(item))
                return false;
        return true;
    }
    if (!v.isObject())
        return true;
    const QJsonObject o = v.toObject();
    if (o.size() == 1 && o.contains(QLatin1String("$int")))
        return intText.match(o.value(QLatin1String("$int")).toString()).hasMatch();
    if (o.size() == 1 && o.contains(QLatin1String("$timestamp")))
        return timestampText.match(o.value(QLatin1String("$timestamp")).toString()).hasMatch();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!taggedTextsExact(it.value()))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));
    cloud::Mutation m;
    QString error;
    QString directCollection, directId;
    QByteArray directEncoded;
    const bool direct =
        cloud::readImportLineEncoded(line, &directCollection, &directId, &directEncoded);
    if (!cloud::parseImportLine(line, &m, &error)) {
        if (direct)
            std::abort();
        if (error.isEmpty())
            std::abort(); // every refusal says why
        return 0;
    }
    // The import is the stricter reader: what it takes, Qt's reader finds JSON too.
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parse);
    if (parse.error != QJsonParseError::NoError)
        std::abort();
    if (!taggedTextsExact(document.object().value(QLatin1String("data"))))
        std::abort();
    if (direct && (directCollection != m.collection || directId != m.id ||
                   directEncoded != cloud::encodeData(m.data)))
        std::abort();
    cloud::Mutation again;
    if (!cloud::parseImportLine(cloud::exportLine(m.collection, m.id, m.data), &again, &error))
        std::abort();
    // The compact form holds a double's bits: -0.0 == 0.0, but not there.
    if (again.collection != m.collection || again.id != m.id || !(again.data == m.data) ||
        cloud::encodeData(again.data) != cloud::encodeData(m.data))
        std::abort();
    return 0;
}
