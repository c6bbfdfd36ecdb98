#pragma once

// PDFs built byte by byte for the stored-PDF checks: hostile ones (that loop or expand), and a
// scan as a scanner writes one.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <functional>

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

// A PDF of the objects given (numbered from 1, the first the catalog), with its cross-reference
// table; `trailer` adds entries to its trailer.
QByteArray pdfWithObjects(const QList<QByteArray> &objects, const QByteArray &trailer = {});

// A page tree whose node lists itself among its kids, `kids` more times: a few hundred bytes.
QByteArray selfListingPdf(int kids = 1);

// A page whose content, `inflated` zero bytes, is deflated and then written out in ASCII85 or
// in hex, under the chain [/ASCII85Decode /FlateDecode] or [/ASCIIHexDecode /FlateDecode].
enum class TextEncoding { Ascii85, Hex };
QByteArray encodedBombPdf(qint64 inflated, TextEncoding encoding);

// A page whose content is a RunLength stream of `decoded` zero bytes (2 bytes stored per 128).
QByteArray runLengthBombPdf(qint64 decoded);

// A page that draws one RGB image of width x height pixels, deflated zeros.
QByteArray imageBombPdf(int width, int height);

// A page that draws one image whose dictionary claims `width` x `height` RGB pixels, stored as
// `data` under `filter` (none when empty): an image that cannot be drawn when its data is short
// of the claim, or the claim is past what may be drawn.
QByteArray imageClaimPdf(int width, int height, const QByteArray &filter, const QByteArray &data);

// The start of a JPEG 2000 codestream claiming `width` x `height` pixels of one component.
QByteArray jpxHeader(int width, int height);

// A page locked with a password (the standard security handler, revision 2): it does not open
// without one.
QByteArray lockedPdf();

// An A4 page scanned at `dpi`, in colour: a picture of paper grain drawn from `random`, with
// lines of dark marks placed and tinted by `n`.
QImage scanImage(int dpi, int n, QRandomGenerator &random);

// `pages` A4 pages at `dpi`, page i showing scan(i), written with QPdfWriter as a scanning
// program does.
QByteArray scansPdf(int pages, int dpi, const std::function<QImage(int page)> &scan);

// `pages` A4 pages scanned at `dpi`, in colour: a noisy picture with lines of dark marks on each,
// written with QPdfWriter as a scanning program does.
QByteArray scannedPdf(int pages, int dpi = 300);

// A one-page PDF with `text` on it, written with QPdfWriter.
QByteArray textPdf(const QString &text);

// The hostile PDFs every viewer of stored PDFs is tried with, by name; each stays within the
// size a stored receipt may have (32 MiB).
struct Hostile
{
    const char *name;
    QByteArray pdf;
};
QList<Hostile> hostilePdfs();

} // namespace testpdf
