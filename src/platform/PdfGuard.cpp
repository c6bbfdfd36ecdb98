/*
 * Helpers for stored documents: a PDF signature test on the first bytes, the wording of load
 * errors, and a read passed straight to the shared ImageLoader.
 */
#include "PdfGuard.h"

namespace platform {

bool PdfGuard::isPdf(const QByteArray &bytes)
{
    return bytes.startsWith("%PDF-");
}

QString PdfGuard::withReason(const QString &lead, const QString &reason)
{
    // Reason trimmed: empty gives "lead."; one starting upper-case follows ". ", any other follows
    // ": "; no full stop is added after the reason.
    const QString why = reason.trimmed();
    if (why.isEmpty())
        return lead + u'.';
    if (why.front().isUpper())
        return lead + QStringLiteral(". ") + why;
    return lead + QStringLiteral(": ") + why;
}

void PdfGuard::readStoredDocument(const QUrl &url, qint64 maxBytes, QObject *context,
                                  ImageLoader::ObjectDone done)
{
    ImageLoader::shared().readObject(url, maxBytes, context, std::move(done));
}

} // namespace platform
