// The stored binary form: damaged bytes must give an error, never a crash, and whatever decodes
// must encode back to a form that decodes to the same document.

#include "cloud/ValueCodec.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cloud::Data decoded;
    QString error;
    if (!cloud::decodeData(reinterpret_cast<const char *>(data), qsizetype(size), &decoded, &error))
        return 0;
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
