/*
 * Samples every 10 ms on a Qt timer, so it measures only while an event loop runs in its thread.
 * The longest gap between ticks shows how long that thread was held up. The rise in resident size
 * over its level at construction shows this process's own memory. The renderer's peak virtual size
 * is read whenever rendererPid returns a nonzero pid.
 */
#include "RendererWatch.h"

#include <QFile>

namespace testpdf {

// Reads a /proc status line such as "VmRSS: 2048 kB" and returns its number times 1024, here 2
// MiB. Pid 0 reads this process, and an unreadable file or a missing field gives 0.
qint64 RendererWatch::statusBytes(qint64 pid, const char *field)
{
    QFile file(pid ? QStringLiteral("/proc/%1/status").arg(pid)
                   : QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

RendererWatch::RendererWatch(std::function<qint64()> rendererPid)
    : m_pid(std::move(rendererPid)), m_base(statusBytes(0, "VmRSS"))
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        ++m_ticks;
        const qint64 now = m_clock.elapsed();
        m_longestGapMs = std::max(m_longestGapMs, now - m_lastTickMs);
        m_lastTickMs = now;
        m_deskRise = std::max(m_deskRise, statusBytes(0, "VmRSS") - m_base);
        if (const qint64 pid = m_pid())
            m_rendererPeak = std::max(m_rendererPeak, statusBytes(pid, "VmPeak"));
    });
    m_timer.start(10);
    m_clock.start();
}

void RendererWatch::stop()
{
    if (m_stopped)
        return;
    m_timer.stop();
    // The time since the last tick counts as a gap too, so a stall at the very end is not missed;
    // longestGapMs does the same while the watch runs.
    m_longestGapMs = std::max(m_longestGapMs, m_clock.elapsed() - m_lastTickMs);
    m_stopped = true;
}

qint64 RendererWatch::longestGapMs() const
{
    return m_stopped ? m_longestGapMs : std::max(m_longestGapMs, m_clock.elapsed() - m_lastTickMs);
}

} // namespace testpdf
