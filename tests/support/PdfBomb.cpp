/*
 * Builds PDFs byte by byte: streams that expand to gigabytes through deflate, ASCII85, hex or
 * run-length filters, page trees that list themselves, oversized or short images, a
 * password-locked file, and scans and text pages drawn with QPdfWriter. The hand-built ones all go
 * through pdfWithObjects, which numbers the objects and writes the cross-reference table.
 * pdfWithStreams puts a fixed catalog, page tree and page in front of the streams. Large zero
 * payloads come from deflatedZeros, which splices one precomputed compressed megabyte rather than
 * compressing the data itself.
 */
#include "PdfBomb.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>

#include <zlib.h>

#include <algorithm>

namespace testpdf {

namespace {

constexpr qint64 kChunk = 1 << 20;

} // namespace

QByteArray deflated(const QByteArray &input)
{
    // compressBound gives the worst-case output size, so the single compress2 call fits; the array
    // is then cut to the size actually written.
    uLongf size = compressBound(uLong(input.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef *>(out.data()), &size,
              reinterpret_cast<const Bytef *>(input.constData()), uLong(input.size()), 9);
    out.resize(qsizetype(size));
    return out;
}

namespace {

// The raw deflate blocks of one chunk of zeros, ending in a full flush: the same bytes each
// time, since a full flush forgets what came before.
QByteArray zeroChunkBlocks()
{
    z_stream zs{};
    // Window bits of -15 give raw deflate with no header or checksum, so these blocks can be
    // spliced back to back inside the one stream deflatedZeros builds. One deflate call is enough,
    // since a megabyte of zeros compresses to far less than the kChunk buffer.
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(kChunk, '\0');
    QByteArray out(kChunk, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
    zs.avail_in = uInt(zeros.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FULL_FLUSH);
    out.resize(qsizetype(out.size() - zs.avail_out));
    deflateEnd(&zs);
    return out;
}

} // namespace

QByteArray deflatedZeros(qint64 bytes)
{
    static const QByteArray chunk = zeroChunkBlocks();
    QByteArray out("\x78\xDA", 2);
    // For example, 3 MiB + 10 bytes gives 3 copies of the chunk, then one stored block of 10
    // bytes.
    const qint64 chunks = bytes / kChunk;
    out.reserve(qsizetype(2 + chunks * chunk.size() + 64));
    for (qint64 i = 0; i < chunks; ++i)
        out.append(chunk);
    // The rest as stored blocks (at most 65535 bytes each), then an empty final block.
    for (qint64 rest = bytes % kChunk; rest > 0;) {
        const qint64 n = std::min<qint64>(rest, 0xFFFF);
        // After a full flush the stream sits on a byte boundary, so a stored block's header takes
        // this one byte. It is followed by the length and the length's complement, both low byte
        // first.
        out.append('\x00');
        out.append(char(n & 0xFF)).append(char(n >> 8));
        out.append(char(~n & 0xFF)).append(char((~n >> 8) & 0xFF));
        out.append(QByteArray(qsizetype(n), '\0'));
        rest -= n;
    }
    out.append("\x03\x00", 2);
    // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
    const quint32 adler = (quint32(bytes % 65521) << 16) | 1u;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((adler >> shift) & 0xFF));
    return out;
}

QByteArray pdfWithObjects(const QList<QByteArray> &objects, const QByteArray &trailer)
{
    QByteArray pdf("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Each object's byte offset from the start of the file is kept for the table, and objects
        // are numbered from 1 in list order.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Entry 0 is the free head, so /Size counts one more than the objects. Each entry is exactly
    // 20 bytes, as the table format requires, and startxref points at the xref keyword.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " +
           trailer + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray pdfWithStreams(const QList<Stream> &streams)
{
    QList<QByteArray> objects;
    QByteArray contents;
    // Objects 1 to 3 are the catalog, page tree and page, so the streams are objects 4 onward.
    // With two streams, the page's /Contents is [4 0 R 5 0 R ].
    const int firstStream = 4;
    for (int i = 0; i < streams.size(); ++i)
        contents += QByteArray::number(firstStream + i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>"
            << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
            << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [" + contents +
                   "] >>";
    for (const Stream &s : streams)
        objects << "<< /Length " + QByteArray::number(s.stored.size()) + " /Filter " + s.filter +
                       " >>\nstream\n" + s.stored + "\nendstream";
    return pdfWithObjects(objects);
}

QByteArray bombPdf(qint64 inflated, int layers)
{
    QByteArray stored = deflatedZeros(inflated);
    QByteArray filter = "/FlateDecode";
    // Each further layer deflates the previous bytes once more and adds one more /FlateDecode. One
    // layer is given as a bare name, several as an array.
    for (int i = 1; i < layers; ++i) {
        stored = deflated(stored);
        filter += " /FlateDecode";
    }
    return pdfWithStreams({{stored, layers > 1 ? "[" + filter + "]" : filter}});
}

QByteArray selfListingPdf(int kids)
{
    // The tree's kids are the page and then the tree itself, kids times, and /Count claims kids +
    // 1 pages. Following any kid but the first leads back to the same node.
    QByteArray list = "3 0 R";
    for (int i = 0; i < kids; ++i)
        list += " 2 0 R";
    return pdfWithObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>",
         "<< /Type /Pages /Kids [" + list + "] /Count " + QByteArray::number(kids + 1) + " >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
}

namespace {

QByteArray ascii85(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size() * 5 / 4 + 8);
    // Takes the data four bytes at a time as one big-endian word, written as five base-85 digits
    // counted from '!'. A full all-zero group becomes a single z. A last group of n bytes is
    // padded with zeros and cut to n + 1 digits.
    for (qsizetype i = 0; i < data.size(); i += 4) {
        const qsizetype n = std::min<qsizetype>(4, data.size() - i);
        quint32 word = 0;
        for (qsizetype k = 0; k < 4; ++k)
            word = (word << 8) | (k < n ? quint8(data.at(i + k)) : 0);
        if (n == 4 && word == 0) {
            out.append('z');
            continue;
        }
        char group[5];
        for (int k = 4; k >= 0; --k) {
            group[k] = char('!' + word % 85);
            word /= 85;
        }
        out.append(group, n + 1);
    }
    return out + "~>";
}

} // namespace

QByteArray encodedBombPdf(qint64 inflated, TextEncoding encoding)
{
    const QByteArray deflated = deflatedZeros(inflated);
    if (encoding == TextEncoding::Hex)
        return pdfWithStreams({{deflated.toHex() + ">", "[/ASCIIHexDecode /FlateDecode]"}});
    return pdfWithStreams({{ascii85(deflated), "[/ASCII85Decode /FlateDecode]"}});
}

QByteArray runLengthBombPdf(qint64 decoded)
{
    // 129 repeats the next byte 257 - 129 = 128 times; 128 ends the data.
    QByteArray stored;
    stored.reserve(qsizetype(decoded / 64 + 4));
    // Each full 128 bytes costs two stored bytes, so 1 GiB stores as 16 MiB, which the reserve of
    // decoded / 64 covers. A remainder r gets the count 257 - r, for example 252 for 5 bytes.
    // Since a repeat carries at least two bytes, a remainder of 1 is written as 2.
    for (qint64 i = 0; i < decoded / 128; ++i)
        stored.append("\x81\x00", 2);
    if (const qint64 rest = decoded % 128)
        stored.append(char(257 - std::max<qint64>(rest, 2))).append('\0');
    stored.append('\x80');
    return pdfWithStreams({{stored, "/RunLengthDecode"}});
}

QByteArray imageBombPdf(int width, int height)
{
    // The size is widened before multiplying: 40000 x 40000 x 3 is 4.8 billion bytes, past the
    // range of int. The content stream draws the image scaled over the whole 200 by 200 page.
    const QByteArray pixels = deflatedZeros(qint64(width) * height * 3);
    const QByteArray draw = "q 200 0 0 200 0 0 cm /Im0 Do Q";
    return pdfWithObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im0 "
         "5 0 R >> >> /Contents 4 0 R >>",
         "<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw + "\nendstream",
         "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height " +
             QByteArray::number(height) +
             " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
             QByteArray::number(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream"});
}

QImage scanImage(int dpi, int n, QRandomGenerator &random)
{
    // Sizes are in hundredths of an inch, so at 300 dpi the picture is 2481 by 3507 pixels. dpi
    // must be at least 20, since dpi / 20 divides the column index.
    const QSize size(dpi * 827 / 100, dpi * 1169 / 100); // A4
    QImage scan(size, QImage::Format_RGB32);
    // Paper grain: every pixel a little off white, and rows of dark marks as text.
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(scan.scanLine(y));
        // Text rows are bands dpi / 10 pixels high, one band in every three, kept an inch from the
        // top and bottom. Marks fill five of every seven columns of dpi / 20 pixels, shifted by n
        // and by the band.
        const bool text = (y / (dpi / 10)) % 3 == 0 && y > dpi && y < size.height() - dpi;
        for (int x = 0; x < size.width(); ++x) {
            const int grain = int(random.bounded(12));
            const bool mark = text && x > dpi / 2 && x < size.width() - dpi / 2 &&
                              ((x / (dpi / 20) + n + y / (dpi / 10)) % 7) < 5;
            const int v = mark ? 40 + grain : 236 + grain;
            line[x] = qRgb(v, v - 2, v - 6 + n);
        }
    }
    return scan;
}

QByteArray scansPdf(int pages, int dpi, const std::function<QImage(int page)> &scan)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(dpi);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins({});
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // QPdfWriter starts with one page, so a new page is asked for only from the second on.
        // With no margins, each scan is stretched over the whole A4 page at dpi.
        if (page > 0)
            writer.newPage();
        painter.drawImage(QRect(QPoint(0, 0), writer.pageLayout().paintRectPixels(dpi).size()),
                          scan(page));
    }
    // Ending the painter finishes the file in the buffer; until then pdf is incomplete.
    painter.end();
    return pdf;
}

QByteArray scannedPdf(int pages, int dpi)
{
    // A fixed seed makes every call draw the same grain.
    QRandomGenerator random(29);
    return scansPdf(pages, dpi, [&](int page) { return scanImage(dpi, page, random); });
}

QByteArray textPdf(const QString &text)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(24);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, writer.width(), writer.height() / 4), Qt::AlignCenter, text);
    painter.end();
    return pdf;
}

QByteArray imageClaimPdf(int width, int height, const QByteArray &filter, const QByteArray &data)
{
    const QByteArray content = "q 200 0 0 200 0 0 cm /Im1 Do Q";
    // /Length is the real size of data, whatever the width and height claim, and /Filter is left
    // out when filter is empty.
    return pdfWithObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
         "/Resources << /XObject << /Im1 5 0 R >> >> >>",
         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
             "\nendstream",
         "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height " +
             QByteArray::number(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
             QByteArray::number(data.size()) + (filter.isEmpty() ? "" : " /Filter " + filter) +
             " >>\nstream\n" + data + "\nendstream"});
}

QByteArray jpxHeader(int width, int height)
{
    QByteArray out("\xFF\x4F\xFF\x51", 4); // SOC, SIZ
    const auto u16 = [&](quint16 v) {
        out += char(v >> 8);
        out += char(v & 0xFF);
    };
    const auto u32 = [&](quint32 v) {
        u16(quint16(v >> 16));
        u16(quint16(v & 0xFFFF));
    };
    // The length counts the segment's own bytes: 2 for the length, 2 for the capabilities, 32 for
    // eight 4-byte sizes and offsets, 2 for the component count and 3 for the one component, which
    // makes 41.
    u16(41); // the segment's length, one component
    u16(0);
    u32(quint32(width));
    u32(quint32(height));
    u32(0);
    u32(0);
    u32(quint32(width)); // one tile
    u32(quint32(height));
    u32(0);
    u32(0);
    u16(1);
    out += QByteArray("\x07\x01\x01", 3); // 8 bits unsigned, no subsampling
    return out;
}

QByteArray lockedPdf()
{
    // The user key does not match the empty password: the reader needs one.
    const QByteArray key = QByteArray(32, '\x5A').toHex();
    const QByteArray id = QByteArray(16, '\x11').toHex();
    // Object 4 is the encryption dictionary, named in the trailer together with the file
    // identifier given twice.
    return pdfWithObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
         "<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O <" + key + "> /U <" + key + "> >>"},
        "/Encrypt 4 0 R /ID [<" + id + "> <" + id + ">]");
}

QList<Hostile> hostilePdfs()
{
    constexpr qint64 MiB = 1024 * 1024;
    // Stored sizes stay small: run-length to 1 GiB stores 16 MiB, and a single deflate to 2 GiB is
    // 2048 spliced chunks.
    return {
        {"a page tree that lists itself", selfListingPdf(1)},
        {"a page tree that lists itself many times", selfListingPdf(64)},
        {"[/ASCII85Decode /FlateDecode] to 1.5 GiB",
         encodedBombPdf(1536 * MiB, TextEncoding::Ascii85)},
        {"[/ASCIIHexDecode /FlateDecode] to 1.1 GiB",
         encodedBombPdf(1100 * MiB, TextEncoding::Hex)},
        {"RunLength to 1 GiB", runLengthBombPdf(1024 * MiB)},
        {"deflate to 2 GiB", bombPdf(2048 * MiB)},
        {"deflated twice to 1 GiB", bombPdf(1024 * MiB, 2)},
        {"deflated three times to 512 MiB", bombPdf(512 * MiB, 3)},
        {"an image of 40000 x 40000 pixels", imageBombPdf(40000, 40000)},
    };
}

} // namespace testpdf
