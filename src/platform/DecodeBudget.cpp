#include "DecodeBudget.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QImage>
#include <QImageReader>
#include <QVarLengthArray>

#include <utility>

namespace platform {

namespace {

// Row buffers, tables and the like of one decoder, whatever the picture.
constexpr qint64 kDecoderOverhead = 1024 * 1024;
// How often a waiting decode looks whether it was cancelled.
constexpr int kCancelPollMs = 50;

struct JpegFrame
{
    qint64 width = 0;
    qint64 height = 0;
    // Every coefficient of the picture is held until the last scan: progressive pictures and
    // sequential ones whose components come in separate scans.
    bool buffered = false;
    struct Component
    {
        int h = 1;
        int v = 1;
    };
    QVarLengthArray<Component, 4> components;
};

int bigEndian16(const uchar *p)
{
    return (p[0] << 8) | p[1];
}

// The frame header (SOFn) of a JPEG and whether its first scan holds every component. Markers
// are walked by their lengths; anything short or odd is "not known".
bool readJpegFrame(const QByteArray &bytes, JpegFrame *frame)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return false;
    bool haveFrame = false;
    qsizetype i = 2;
    while (i + 2 <= n) {
        if (p[i] != 0xFF)
            return false;
        const uchar marker = p[i + 1];
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        i += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) // no length
            continue;
        if (marker == 0xD9 || i + 2 > n)
            return false;
        const int length = bigEndian16(p + i);
        if (length < 2 || i + length > n)
            return false;
        const uchar *segment = p + i + 2;
        const int size = length - 2;
        if (marker == 0xDA) { // the first scan
            if (!haveFrame || size < 1)
                return false;
            if (segment[0] < frame->components.size())
                frame->buffered = true;
            return true;
        }
        // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            if (haveFrame || size < 6)
                return false;
            frame->height = bigEndian16(segment + 1);
            frame->width = bigEndian16(segment + 3);
            const int count = segment[5];
            if (frame->width == 0 || frame->height == 0 || count == 0 || size < 6 + 3 * count)
                return false;
            for (int c = 0; c < count; ++c) {
                const uchar sampling = segment[6 + 3 * c + 1];
                const JpegFrame::Component component{sampling >> 4, sampling & 0x0F};
                if (component.h == 0 || component.v == 0)
                    return false;
                frame->components.append(component);
            }
            // SOF2, SOF6, SOF10 and SOF14 are the progressive ones.
            frame->buffered = (marker & 0x03) == 0x02;
            haveFrame = true;
        }
        i += length;
    }
    return false;
}

qint64 ceilDiv(qint64 a, qint64 b)
{
    return (a + b - 1) / b;
}

qint64 jpegCost(const JpegFrame &frame, QSize out)
{
    int hMax = 1, vMax = 1;
    for (const JpegFrame::Component &c : frame.components) {
        hMax = qMax(hMax, c.h);
        vMax = qMax(vMax, c.v);
    }
    qint64 coefficients = 0;
    if (frame.buffered) {
        // 64 two-byte coefficients per 8x8 block, each component padded to whole MCUs.
        for (const JpegFrame::Component &c : frame.components) {
            const qint64 across = ceilDiv(ceilDiv(frame.width * c.h, hMax), 8);
            const qint64 down = ceilDiv(ceilDiv(frame.height * c.v, vMax), 8);
            coefficients += ceilDiv(across, c.h) * c.h * ceilDiv(down, c.v) * c.v * 128;
        }
    }
    // Decoded at the largest of 1/8, 1/4, 1/2 that is not smaller than asked, then scaled.
    qint64 denominator = 1;
    if (out.width() < frame.width || out.height() < frame.height) {
        const qint64 fit =
            qMin(frame.width / qMax(1, out.width()), frame.height / qMax(1, out.height()));
        denominator = fit >= 8 ? 8 : fit >= 4 ? 4 : fit >= 2 ? 2 : 1;
    }
    const qint64 decoded =
        ceilDiv(frame.width, denominator) * ceilDiv(frame.height, denominator) * 4;
    const qint64 scaled = out == QSize(int(frame.width), int(frame.height))
                              ? 0
                              : qint64(out.width()) * out.height() * 4;
    return coefficients + decoded + scaled + kDecoderOverhead;
}

} // namespace

qint64 DecodeBudget::estimate(const QByteArray &bytes, QSize box)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return -1;
    QSize out = full;
    if (box.isValid() && !box.isEmpty() &&
        (full.width() > box.width() || full.height() > box.height()))
        out = full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    JpegFrame frame;
    if (readJpegFrame(bytes, &frame) && frame.width == full.width() &&
        frame.height == full.height())
        return jpegCost(frame, out);
    // Other formats are decoded whole, then scaled.
    const QImage::Format format = reader.imageFormat();
    const qint64 depth = qMax<qint64>(
        4, format == QImage::Format_Invalid ? 4 : QImage::toPixelFormat(format).bitsPerPixel() / 8);
    qint64 cost = qint64(full.width()) * full.height() * depth + kDecoderOverhead;
    if (out != full)
        cost += qint64(out.width()) * out.height() * depth;
    return cost;
}

DecodeBudget::DecodeBudget(qint64 capacity) : m_capacity(qMax<qint64>(0, capacity)) {}

DecodeBudget::Admission::Admission(Admission &&other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(other.m_bytes)
{
}

DecodeBudget::Admission &DecodeBudget::Admission::operator=(Admission &&other) noexcept
{
    if (this != &other) {
        if (m_budget)
            m_budget->release(m_bytes);
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = other.m_bytes;
    }
    return *this;
}

DecodeBudget::Admission::~Admission()
{
    if (m_budget)
        m_budget->release(m_bytes);
}

DecodeBudget::Admission DecodeBudget::admit(qint64 bytes, const std::atomic<bool> *cancelled)
{
    bytes = qMax<qint64>(0, bytes);
    QMutexLocker lock(&m_mutex);
    const quint64 ticket = m_nextTicket++;
    m_line.push_back(ticket);
    for (;;) {
        if (cancelled && cancelled->load(std::memory_order_relaxed)) {
            m_line.remove(ticket);
            m_changed.wakeAll();
            return {};
        }
        if (m_line.front() == ticket && (m_admitted == 0 || m_inUse + bytes <= m_capacity))
            break;
        // Cancelling does not wake the waiters: they look again now and then.
        m_changed.wait(&m_mutex, QDeadlineTimer(kCancelPollMs));
    }
    m_line.pop_front();
    m_inUse += bytes;
    ++m_admitted;
    // The next in line may fit beside this one.
    m_changed.wakeAll();
    return Admission(this, bytes);
}

void DecodeBudget::release(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_inUse -= bytes;
    --m_admitted;
    m_changed.wakeAll();
}

qint64 DecodeBudget::capacity() const
{
    QMutexLocker lock(&m_mutex);
    return m_capacity;
}

void DecodeBudget::setCapacity(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_capacity = qMax<qint64>(0, bytes);
    m_changed.wakeAll();
}

qint64 DecodeBudget::inUse() const
{
    QMutexLocker lock(&m_mutex);
    return m_inUse;
}

int DecodeBudget::waiting() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_line.size());
}

} // namespace platform
