#pragma once

// Watches the desk while a stored PDF is drawn: a timer on the main thread counts its ticks (a
// desk that answers keeps ticking), and at each tick the renderer's largest address space and
// this process's resident memory are read from /proc.

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace testpdf {

class RendererWatch
{
public:
    // `rendererPid` gives the running renderer's process id, 0 when none.
    explicit RendererWatch(std::function<qint64()> rendererPid);

    // Stops watching (before what the renderer's owner is closed).
    void stop();

    int ticks() const { return m_ticks; }
    // The longest the main thread went without a tick while watched, the time since the last
    // one included.
    qint64 longestGapMs() const;
    // Whether the desk answered throughout: its longest gap stayed within kAnswerWithinMs, far
    // longer than a loaded machine keeps a thread waiting and far shorter than a page drawn or
    // a file read on the main thread takes.
    static constexpr qint64 kAnswerWithinMs = 2000;
    bool deskAnswered() const { return longestGapMs() <= kAnswerWithinMs; }
    qint64 rendererPeakBytes() const { return m_rendererPeak; }
    qint64 deskRiseBytes() const { return m_deskRise; }

    // A field of /proc/PID/status (VmRSS, VmPeak...) in bytes; pid 0 is this process.
    static qint64 statusBytes(qint64 pid, const char *field);

private:
    std::function<qint64()> m_pid;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_ticks = 0;
    qint64 m_lastTickMs = 0;
    qint64 m_longestGapMs = 0;
    bool m_stopped = false;
    qint64 m_base = 0;
    qint64 m_rendererPeak = 0;
    qint64 m_deskRise = 0;
};

} // namespace testpdf
