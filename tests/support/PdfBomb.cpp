#include "PdfBomb.h"

#include <zlib.h>

#include <algorithm>

namespace testpdf {

namespace {

constexpr qint64 kChunk = 1 << 20;

} // namespace

QByteArray deflated(const QByteArray &input)
{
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
    const qint64 chunks = bytes / kChunk;
    out.reserve(qsizetype(2 + chunks * chunk.size() + 64));
    for (qint64 i = 0; i < chunks; ++i)
        out.append(chunk);
    // The rest as stored blocks (at most 65535 bytes each), then an empty final block.
    for (qint64 rest = bytes % kChunk; rest > 0;) {
        const qint64 n = std::min<qint64>(rest, 0xFFFF);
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

QByteArray pdfWithStreams(const QList<Stream> &streams)
{
    QList<QByteArray> objects;
    QByteArray contents;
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
    QByteArray pdf("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray bombPdf(qint64 inflated, int layers)
{
    QByteArray stored = deflatedZeros(inflated);
    QByteArray filter = "/FlateDecode";
    for (int i = 1; i < layers; ++i) {
        stored = deflated(stored);
        filter += " /FlateDecode";
    }
    return pdfWithStreams({{stored, layers > 1 ? "[" + filter + "]" : filter}});
}

} // namespace testpdf
