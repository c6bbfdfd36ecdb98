// velmora-pdf-pages: opens the PDF on standard input and writes the pages asked for, drawn, to
// standard output (the protocol is described in platform/PdfPages.h). It runs apart from the
// desk so that a PDF that loops or expands stops this program alone, at the limits below.

#include "platform/PdfPages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPdfDocument>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

using platform::PdfPages;

namespace {

// The largest PDF taken (the desk reads no larger stored document).
constexpr qint64 kMaxInputBytes = 64 * 1024 * 1024;

// Lowers a limit (never raises what the desk set).
void lower(int resource, rlim_t value)
{
    rlimit current{};
    if (::getrlimit(resource, &current) != 0)
        return;
    const rlim_t soft = std::min(current.rlim_cur, value);
    const rlim_t hard = std::min(current.rlim_max, value);
    const rlimit wanted{std::min(soft, hard), hard};
    ::setrlimit(resource, &wanted);
}

bool writeAll(const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size_t(std::min<qint64>(size, 1 << 20)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool writeWords(std::initializer_list<quint32> words)
{
    QByteArray bytes;
    for (quint32 word : words) {
        char le[4];
        qToLittleEndian(word, le);
        bytes.append(le, 4);
    }
    return writeAll(bytes.constData(), bytes.size());
}

QByteArray readInput(bool *tooLarge)
{
    QByteArray input;
    char chunk[1 << 16];
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (input.size() + n > kMaxInputBytes) {
            *tooLarge = true;
            return {};
        }
        input.append(chunk, qsizetype(n));
    }
    return input;
}

// The pixel size of a page of `points`, within the bounds the desk accepts.
QSize pixelSize(QSizeF points, int width, int dpi)
{
    if (!(points.width() > 0) || !(points.height() > 0))
        points = QSizeF(595, 842);
    double w = width > 0 ? width : points.width() * dpi / 72.0;
    double h = w * points.height() / points.width();
    const double side = std::max(w, h);
    if (side > PdfPages::kMaxSide) {
        w *= PdfPages::kMaxSide / side;
        h *= PdfPages::kMaxSide / side;
    }
    if (w * h > double(PdfPages::kMaxPagePixels)) {
        const double k = std::sqrt(double(PdfPages::kMaxPagePixels) / (w * h));
        w *= k;
        h *= k;
    }
    return QSize(std::clamp(int(w), 1, PdfPages::kMaxSide),
                 std::clamp(int(h), 1, PdfPages::kMaxSide));
}

// `page` on white, as RGB32.
QImage onWhite(const QImage &page)
{
    QImage argb = page.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(argb.size(), QImage::Format_RGB32);
    if (out.isNull() || argb.isNull())
        return {};
    for (int y = 0; y < argb.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = in[x];
            const int rest = 255 - qAlpha(p);
            line[x] = qRgb(qRed(p) + rest, qGreen(p) + rest, qBlue(p) + rest);
        }
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // Whoever starts this program, a PDF runs under these limits.
    lower(RLIMIT_AS, rlim_t(PdfPages::kAddressSpaceBytes));
    lower(RLIMIT_CPU, rlim_t(PdfPages::kCpuSeconds + 1));
    lower(RLIMIT_CORE, 0);

    QCoreApplication app(argc, argv);
    int width = 0;
    int dpi = 0;
    int maxPages = PdfPages::kMaxPages;
    qint64 maxBytes = 0;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &name = arguments.at(i);
        bool ok = false;
        const qint64 value = arguments.at(i + 1).toLongLong(&ok);
        if (!ok || value < 0)
            return PdfPages::kBadInput;
        if (name == QLatin1String("--width"))
            width = int(std::min<qint64>(value, PdfPages::kMaxSide));
        else if (name == QLatin1String("--dpi"))
            dpi = int(std::min<qint64>(value, 1200));
        else if (name == QLatin1String("--max-pages"))
            maxPages = int(std::min<qint64>(value, PdfPages::kMaxPages));
        else if (name == QLatin1String("--max-bytes"))
            maxBytes = value;
        else
            return PdfPages::kBadInput;
    }
    if (width <= 0 && dpi <= 0)
        return PdfPages::kBadInput;

    bool tooLarge = false;
    QByteArray input = readInput(&tooLarge);
    if (tooLarge)
        return PdfPages::kBadInput;
    QBuffer buffer(&input);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready)
        return PdfPages::kUnreadable;
    const int pages = document.pageCount();
    if (pages < 1)
        return PdfPages::kNoPages;
    if (!writeAll(PdfPages::kMagic, 4) || !writeWords({quint32(pages)}))
        return 1;
    qint64 sent = 0;
    for (int page = 0; page < std::min(pages, maxPages); ++page) {
        const QSize size = pixelSize(document.pagePointSize(page), width, dpi);
        const qint64 bytes = qint64(size.width()) * size.height() * 4;
        if (sent + bytes > maxBytes)
            break; // the rest is more than the desk holds
        const QImage page32 = onWhite(document.render(page, size));
        if (page32.size() != size)
            return PdfPages::kUnreadable;
        if (!writeWords({quint32(page), quint32(size.width()), quint32(size.height())}))
            return 1;
        for (int y = 0; y < page32.height(); ++y)
            if (!writeAll(reinterpret_cast<const char *>(page32.constScanLine(y)),
                          qint64(size.width()) * 4))
                return 1;
        sent += bytes;
    }
    if (!writeWords({PdfPages::kEndMark}))
        return 1;
    return 0;
}
