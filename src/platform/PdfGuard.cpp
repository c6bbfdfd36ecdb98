#include "PdfGuard.h"

#include "Dispatch.h"

#include <QPointer>
#include <QThreadPool>

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace platform {

namespace {

// Deflation inside deflation ([/FlateDecode /FlateDecode]) is followed this deep.
constexpr int kMaxNesting = 4;

// True when `data` starts with a zlib header of deflated data (RFC 1950).
bool looksDeflated(const char *data, qint64 size)
{
    if (size < 2)
        return false;
    const auto cmf = quint8(data[0]);
    const auto flg = quint8(data[1]);
    return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
}

enum class Inflated { Done, NotDeflated, OverBudget };

// Inflates the zlib data at the start of `input`, counting what comes out against `*budget`.
// Keeps the output in `*kept` (at most the budget) when that is not null, so that a nested
// layer can be inflated in turn.
Inflated inflateCounted(const char *input, qint64 size, qint64 *budget, QByteArray *kept)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return Inflated::NotDeflated;
    std::unique_ptr<z_stream, int (*)(z_stream *)> end(&zs, inflateEnd);
    constexpr qint64 kChunk = 64 * 1024;
    unsigned char out[kChunk];
    qint64 consumed = 0;
    qint64 produced = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (zs.avail_in == 0) {
            const qint64 left = size - consumed;
            if (left <= 0)
                break; // cut short: the engine finds what there is
            const auto step = uInt(std::min<qint64>(left, 1 << 30));
            zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input + consumed));
            zs.avail_in = step;
            consumed += step;
        }
        zs.next_out = out;
        zs.avail_out = uInt(kChunk);
        status = inflate(&zs, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            break; // corrupt from here on: what came out so far is counted
        const qint64 got = kChunk - zs.avail_out;
        if (got == 0 && status == Z_BUF_ERROR && zs.avail_in != 0)
            break;
        produced += got;
        if (got > *budget)
            return Inflated::OverBudget;
        *budget -= got;
        if (kept) {
            kept->append(reinterpret_cast<const char *>(out), got);
            // Only output that is deflated again is worth keeping.
            if (kept->size() >= 2 && !looksDeflated(kept->constData(), kept->size())) {
                kept->clear();
                kept = nullptr;
            }
        }
    }
    return produced > 0 || status == Z_STREAM_END ? Inflated::Done : Inflated::NotDeflated;
}

// Inflates the deflated data at the start of `input`, and whatever it holds that is deflated
// again, within `*budget`.
bool withinBudget(const char *input, qint64 size, qint64 *budget, int depth)
{
    if (!looksDeflated(input, size))
        return true;
    QByteArray inner;
    const bool nested = depth < kMaxNesting;
    switch (inflateCounted(input, size, budget, nested ? &inner : nullptr)) {
    case Inflated::OverBudget:
        return false;
    case Inflated::NotDeflated:
        return true;
    case Inflated::Done:
        break;
    }
    return !nested || withinBudget(inner.constData(), inner.size(), budget, depth + 1);
}

// Where the data of the stream whose keyword ends at `pos` starts: after its end of line.
qint64 dataStart(const QByteArray &pdf, qint64 pos)
{
    if (pos < pdf.size() && pdf.at(pos) == '\r')
        ++pos;
    if (pos < pdf.size() && pdf.at(pos) == '\n')
        ++pos;
    return pos;
}

} // namespace

bool PdfGuard::isPdf(const QByteArray &bytes)
{
    return bytes.startsWith("%PDF-");
}

QString PdfGuard::problem(const QByteArray &pdf, qint64 budget)
{
    static const QByteArray keyword("stream");
    qint64 left = budget;
    qint64 from = 0;
    while (true) {
        const qint64 at = pdf.indexOf(keyword, from);
        if (at < 0)
            break;
        from = at + keyword.size();
        // "endstream" ends a stream; only a keyword followed by an end of line starts one.
        if (at >= 3 && pdf.mid(at - 3, 3) == "end")
            continue;
        if (from >= pdf.size() || (pdf.at(from) != '\r' && pdf.at(from) != '\n'))
            continue;
        const qint64 start = dataStart(pdf, from);
        // The data runs to its own end; the next "endstream" may lie inside it.
        if (!withinBudget(pdf.constData() + start, pdf.size() - start, &left, 1))
            return QObject::tr("Its content would take more than %1 MB to open.").arg(budget >> 20);
    }
    return {};
}

void PdfGuard::readStoredDocument(const QUrl &url, qint64 maxBytes, QObject *context,
                                  ImageLoader::ObjectDone done)
{
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    ImageLoader::shared().readObject(
        url, maxBytes, context,
        [guard, hasContext, done](const QByteArray &bytes, const QString &type,
                                  const QString &error) {
            if (!error.isEmpty() ||
                (!type.startsWith(QLatin1String("application/pdf")) && !isPdf(bytes))) {
                done(bytes, type, error);
                return;
            }
            QThreadPool::globalInstance()->start([guard, hasContext, done, bytes, type] {
                const QString why = problem(bytes);
                Dispatch::mainAsync([guard, hasContext, done, bytes, type, why] {
                    if (hasContext && !guard)
                        return;
                    if (why.isEmpty())
                        done(bytes, type, {});
                    else
                        done({}, type, why);
                });
            });
        });
}

} // namespace platform
