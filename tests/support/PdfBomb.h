#pragma once

// PDFs built byte by byte for the stored-PDF checks: one page whose content stream is deflated.

#include <QByteArray>
#include <QList>

namespace testpdf {

// `input` deflated (zlib format).
QByteArray deflated(const QByteArray &input);

// A deflated run of `bytes` zero bytes, made without deflating them: one flushed block of
// 1 MiB of zeros repeated (about 1 KiB each), so that gigabytes cost a few megabytes.
QByteArray deflatedZeros(qint64 bytes);

// A one-page PDF whose content streams are `streams`, each given as it is stored together with
// its /Filter entry (for example "/FlateDecode" or "[/FlateDecode /FlateDecode]").
struct Stream
{
    QByteArray stored;
    QByteArray filter;
};
QByteArray pdfWithStreams(const QList<Stream> &streams);

// A page whose content inflates to `inflated` bytes; `layers` deflations deep.
QByteArray bombPdf(qint64 inflated, int layers = 1);

} // namespace testpdf
