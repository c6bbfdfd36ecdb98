// velmora-pdf-pages: opens the PDF on standard input and writes the pages asked for, drawn, to
// standard output (the protocol is described in platform/PdfPages.h). It runs apart from the
// desk so that a PDF that loops or expands stops this program alone, at the limits below.

#include "base/FileWrite.h"
#include "platform/PdfPages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPdfDocument>
#include <QRegularExpression>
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

// An image claiming more pixels than this is not drawn within the address-space limit.
constexpr qint64 kMaxImagePixels = 100'000'000;

// Lowers a limit (never raises what the desk set).
void lower(int resource, rlim_t soft, rlim_t hard)
{
    rlimit current{};
    if (::getrlimit(resource, &current) != 0)
        return;
    hard = std::min(current.rlim_max, hard);
    const rlimit wanted{std::min({current.rlim_cur, soft, hard}), hard};
    ::setrlimit(resource, &wanted);
}

// Gives the next page its own CPU time: a long document is not cut off by the sum of its pages,
// while each page keeps the bound (up to the hard limit, which the desk set for the document).
void allowCpuForOnePage()
{
    rusage used{};
    rlimit current{};
    if (::getrusage(RUSAGE_SELF, &used) != 0 || ::getrlimit(RLIMIT_CPU, &current) != 0)
        return;
    const rlim_t spent = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1);
    const rlimit wanted{std::min(current.rlim_max, spent + rlim_t(PdfPages::kCpuSeconds)),
                        current.rlim_max};
    ::setrlimit(RLIMIT_CPU, &wanted);
}

bool writeAll(const char *data, qint64 size)
{
    return base::writeAll(STDOUT_FILENO, data, size) == 0;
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

// The PDF: `expected` bytes when given (the input stays open after them), else all the input.
QByteArray readInput(qint64 expected, bool *tooLarge)
{
    if (expected > kMaxInputBytes) {
        *tooLarge = true;
        return {};
    }
    QByteArray input;
    char chunk[1 << 16];
    while (expected < 0 || input.size() < expected) {
        const qint64 want = expected < 0 ? qint64(sizeof chunk)
                                         : std::min<qint64>(sizeof chunk, expected - input.size());
        const ssize_t n = ::read(STDIN_FILENO, chunk, size_t(want));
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

// Waits for the desk's word to draw the next page; false when the desk has closed the input.
bool waitForNext()
{
    char go = 0;
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, &go, 1);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1;
    }
}

// Whether the PDF holds an image that cannot be drawn: one claiming more pixels than may be
// drawn, or, stored without a filter, fewer bytes than its pixels take. Read from the bytes as
// written (dictionaries inside object streams are not seen); used only to explain a page that
// comes out blank.
bool holdsUndrawableImage(const QByteArray &pdf)
{
    static const QRegularExpression subtype(QStringLiteral("/Subtype\\s*/Image\\b"));
    static const QRegularExpression width(QStringLiteral("/Width\\s+(\\d{1,10})\\b"));
    static const QRegularExpression height(QStringLiteral("/Height\\s+(\\d{1,10})\\b"));
    static const QRegularExpression length(
        QStringLiteral("/Length\\s+(\\d{1,12})\\b(?!\\s+\\d+\\s+R)"));
    static const QRegularExpression bits(QStringLiteral("/BitsPerComponent\\s+(\\d{1,2})\\b"));
    constexpr qsizetype kAround = 2048;
    for (qsizetype at = pdf.indexOf("/Image"); at >= 0; at = pdf.indexOf("/Image", at + 6)) {
        // The image's dictionary: from its object's start to its stream.
        const qsizetype start = std::max<qsizetype>(0, pdf.lastIndexOf(" obj", at));
        qsizetype end = pdf.indexOf("stream", at);
        if (end < 0 || end - at > kAround)
            end = std::min(pdf.size(), at + kAround);
        if (at - start > kAround)
            continue;
        const QString dict = QString::fromLatin1(pdf.mid(start, end - start));
        if (!subtype.match(dict).hasMatch())
            continue;
        const qint64 w = width.match(dict).captured(1).toLongLong();
        const qint64 h = height.match(dict).captured(1).toLongLong();
        if (double(w) * double(h) > double(kMaxImagePixels))
            return true;
        const QRegularExpressionMatch stored = length.match(dict);
        if (!dict.contains(QLatin1String("/Filter")) && stored.hasMatch() && w > 0 && h > 0) {
            const int components = dict.contains(QLatin1String("/DeviceCMYK"))   ? 4
                                   : dict.contains(QLatin1String("/DeviceGray")) ? 1
                                                                                 : 3;
            const qint64 perComponent =
                std::max<qint64>(1, bits.match(dict).captured(1).toLongLong());
            const qint64 needed = (w * components * perComponent + 7) / 8 * h;
            if (stored.captured(1).toLongLong() < needed)
                return true;
        }
    }
    return false;
}

// True when every pixel of `page` is white.
bool isBlank(const QImage &page)
{
    for (int y = 0; y < page.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x)
            if ((line[x] & 0xFFFFFF) != 0xFFFFFF)
                return false;
    }
    return true;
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
    lower(RLIMIT_AS, rlim_t(PdfPages::kAddressSpaceBytes), rlim_t(PdfPages::kAddressSpaceBytes));
    lower(RLIMIT_CPU, rlim_t(PdfPages::kCpuSeconds), rlim_t(PdfPages::kCpuSecondsInAll));
    lower(RLIMIT_CORE, 0, 0);

    QCoreApplication app(argc, argv);
    int width = 0;
    int dpi = 0;
    int maxPages = PdfPages::kMaxPages;
    qint64 maxBytes = 0;
    qint64 inputBytes = -1;
    bool paced = false;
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
        else if (name == QLatin1String("--input-bytes"))
            inputBytes = value;
        else if (name == QLatin1String("--paced"))
            paced = value != 0;
        else
            return PdfPages::kBadInput;
    }
    if ((width <= 0 && dpi <= 0) || (paced && inputBytes < 0))
        return PdfPages::kBadInput;

    bool tooLarge = false;
    QByteArray input = readInput(inputBytes, &tooLarge);
    if (tooLarge)
        return PdfPages::kBadInput;
    QBuffer buffer(&input);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready) {
        const QPdfDocument::Error error = document.error();
        return error == QPdfDocument::Error::IncorrectPassword ||
                       error == QPdfDocument::Error::UnsupportedSecurityScheme
                   ? PdfPages::kNeedsPassword
                   : PdfPages::kUnreadable;
    }
    const int pages = document.pageCount();
    if (pages < 1)
        return PdfPages::kNoPages;
    if (!writeAll(PdfPages::kMagic, 4) || !writeWords({quint32(pages)}))
        return 1;
    int undrawable = -1; // whether the PDF holds an image that cannot be drawn; -1 not looked
    qint64 sent = 0;
    for (int page = 0; page < std::min(pages, maxPages); ++page) {
        const QSize size = pixelSize(document.pagePointSize(page), width, dpi);
        const qint64 bytes = qint64(size.width()) * size.height() * 4;
        if (sent + bytes > maxBytes)
            break; // the rest is more than the desk holds
        if (paced && !waitForNext())
            return 0; // the desk wants no more
        allowCpuForOnePage();
        QImage page32 = onWhite(document.render(page, size));
        quint32 note = PdfPages::kNoNote;
        if (page32.size() != size) {
            // Shown as a blank page that says so, rather than ending the document here.
            page32 = QImage(size, QImage::Format_RGB32);
            if (page32.isNull())
                return PdfPages::kUnreadable;
            page32.fill(Qt::white);
            note = PdfPages::kPageNotDrawn;
        } else if (isBlank(page32)) {
            if (undrawable < 0)
                undrawable = holdsUndrawableImage(input) ? 1 : 0;
            if (undrawable)
                note = PdfPages::kImageNotDrawn;
        }
        if (note != PdfPages::kNoNote && !writeWords({PdfPages::kNoteMark, note}))
            return 1;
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
