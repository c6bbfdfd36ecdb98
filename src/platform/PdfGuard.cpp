#include "PdfGuard.h"

namespace platform {

bool PdfGuard::isPdf(const QByteArray &bytes)
{
    return bytes.startsWith("%PDF-");
}

void PdfGuard::readStoredDocument(const QUrl &url, qint64 maxBytes, QObject *context,
                                  ImageLoader::ObjectDone done)
{
    ImageLoader::shared().readObject(url, maxBytes, context, std::move(done));
}

} // namespace platform
