#pragma once

// Stored PDFs are checked before they are rendered: a few megabytes of deflated content can
// stand for gigabytes once inflated, and the PDF engine would inflate them all in this process.
// Every viewer of a stored document reads it through PdfGuard::readStoredDocument, which
// refuses such a PDF with a reason instead of handing it on.

#include "ImageLoader.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace platform {

class PdfGuard
{
public:
    // What all of a PDF's deflated streams may inflate to, together.
    static constexpr qint64 kMaxInflatedBytes = 64 * 1024 * 1024;

    // True when the bytes are a PDF (they start as one does).
    static bool isPdf(const QByteArray &bytes);

    // Empty when every deflated stream of `pdf` inflates, nested deflation included, to at most
    // `budget` bytes in all; else why the PDF is refused. Streams that do not inflate are left to
    // the PDF engine. Holds at most `budget` inflated bytes at a time; thread-safe.
    static QString problem(const QByteArray &pdf, qint64 budget = kMaxInflatedBytes);

    // ImageLoader::readObject, and for a PDF (by stored type or by its bytes) the check above on
    // a worker thread: `done` gets the bytes, or an error when the PDF is refused. `done` runs on
    // the main thread unless `context` died first.
    static void readStoredDocument(const QUrl &url, qint64 maxBytes, QObject *context,
                                   ImageLoader::ObjectDone done);
};

} // namespace platform
