// One import line: JSON parsing, the typed form, names and identifiers. Whatever is accepted
// must survive export and re-import unchanged, to the bit (the sign of a zero included), and
// the direct reader of plain lines accepts only what the full reader accepts, giving the same
// document.

#include "cloud/Transfer.h"
#include "cloud/ValueCodec.h"

#include <QJsonDocument>

#include <cstdlib>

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
    QJsonDocument::fromJson(line, &parse);
    if (parse.error != QJsonParseError::NoError)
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
