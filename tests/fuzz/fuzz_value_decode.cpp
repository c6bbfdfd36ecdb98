// The stored binary form: damaged bytes must give an error, never a crash, and whatever decodes
// must encode back to a form that decodes to the same document. Reading only some fields
// accepts and refuses what reading the whole document does, and gives the same values.

#include "cloud/ValueCodec.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    cloud::Data decoded;
    QString error;
    const bool whole = cloud::decodeData(bytes, &decoded, &error);
    QList<QByteArray> names{"k"};
    if (whole && !decoded.isEmpty())
        names.append(decoded.lastKey().toUtf8());
    cloud::Data some;
    if (cloud::decodeFields(bytes, names, &some, &error) != whole)
        std::abort();
    if (!whole)
        return 0;
    for (auto it = some.begin(); it != some.end(); ++it)
        if (!decoded.contains(it.key()) || !(decoded.value(it.key()) == it.value()))
            std::abort();
    cloud::Data again;
    if (!cloud::decodeData(cloud::encodeData(decoded), &again, &error) || !(again == decoded))
        std::abort();
    // The index keys of every scalar field must be computable too.
    for (auto it = decoded.begin(); it != decoded.end(); ++it) {
        QByteArray key;
        cloud::sortableKey(it.value(), &key);
    }
    return 0;
}
