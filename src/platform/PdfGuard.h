#pragma once

// Stored documents are read for the screens that show them. A PDF is never opened in the desk:
// the screens hand its bytes to PdfPageView, whose pages are drawn in a process of its own under
// hard limits (PdfPages), since no check of the bytes catches every PDF that loops or expands.

#include "ImageLoader.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace platform {

class PdfGuard
{
public:
    // True when the bytes are a PDF (they start as one does).
    static bool isPdf(const QByteArray &bytes);

    // `lead` and why, as the screens say it: "The receipt could not be loaded: it is not a PDF."
    // for a reason worded as the rest of a sentence, and "... could not be loaded. No object at
    // ..." for one that is a sentence of its own (what the store says).
    static QString withReason(const QString &lead, const QString &reason);

    // ImageLoader::readObject: `done` gets the bytes or an error, on the main thread unless
    // `context` died first.
    static void readStoredDocument(const QUrl &url, qint64 maxBytes, QObject *context,
                                   ImageLoader::ObjectDone done);
};

} // namespace platform
