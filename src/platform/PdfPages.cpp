/*
 * Runs a separate page-drawing program on a PDF, feeds it the bytes on its input and reads its
 * pages back from its output as a bounded stream. start() resets the run's state and launches the
 * process; readOutput() and processEnded() both hand the output to parse(), a state machine over
 * m_head, m_page and the note flags, and pageReady() is emitted for each whole page. Every run
 * ends in exactly one of fail() or complete(), and each emits finished() and drops the process
 * through stopProcess(). A single-shot timer bounds the time each page may take; cancel() ends a
 * run with no signal.
 */
#include "PdfPages.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QtEndian>

#include <csignal>
#include <utility>

#include <sys/prctl.h>
#include <sys/resource.h>

namespace platform {

namespace {

// The head and a page record are read whole into m_head before they are decoded; a record's first
// 4 bytes are read on their own first, because they may instead be kEndMark or kNoteMark.
constexpr qsizetype kHeadBytes = 8;    // magic and page count
constexpr qsizetype kRecordBytes = 12; // index, width, height

// Reads the 32-bit little-endian word at byte offset `at`; callers only ask once m_head holds at
// least at + 4 bytes.
quint32 wordAt(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Runs in the forked child before the program starts: nothing but system calls.
void limitChild()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Soft and hard limits are the same, so the program cannot raise its own address space above 1
    // GiB.
    const rlimit space{rlim_t(PdfPages::kAddressSpaceBytes), rlim_t(PdfPages::kAddressSpaceBytes)};
    ::setrlimit(RLIMIT_AS, &space);
    // The program gives each page its own share of the soft limit, within the hard one.
    const rlimit cpu{rlim_t(PdfPages::kCpuSeconds), rlim_t(PdfPages::kCpuSecondsInAll)};
    ::setrlimit(RLIMIT_CPU, &cpu);
    // A zero core limit keeps a crashing program from writing a core file.
    const rlimit core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
}

} // namespace

// The timer is started by start(), next() and each delivered page of an unpaced run, and stopped
// once the end mark is seen; when it fires, the run fails and the message depends on whether any
// page came.
PdfPages::PdfPages(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Rounds up to whole seconds: 8000 ms reads as 8, 8500 ms as 9.
        const int seconds = (m_timeLimitMs + 999) / 1000;
        // With no page delivered yet the time went on opening the document; otherwise the page
        // after the last delivered one is named, counted from 1, so with index 0 delivered it says
        // page 2.
        if (m_delivered == 0)
            fail(tr("it took more than %1 seconds to open.").arg(seconds));
        else
            fail(tr("its page %1 took more than %2 seconds to draw.")
                     .arg(m_lastIndex + 2)
                     .arg(seconds));
    });
}

// stopProcess() leaves a killed process as a child that deletes itself on finishing; any still
// present are disconnected, killed again and waited for up to two seconds each so none outlives
// this object.
PdfPages::~PdfPages()
{
    stopProcess();
    // Killed ones are reaped here rather than left behind: SIGKILL ends them in moments.
    for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        process->disconnect();
        process->kill();
        process->waitForFinished(2000);
    }
}

__attribute__((weak)) QString PdfPages::program()
{
    // The program is looked for in the directory of the running executable.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/velmora-pdf-pages");
}

QString PdfPages::noteText(quint32 note)
{
    // Only the two known kinds have words; any other value gives an empty string, which parse()
    // takes as a protocol break.
    switch (note) {
    case kImageNotDrawn:
        return tr("An image on this page could not be drawn: it claims more than it holds or "
                  "more than may be drawn.");
    case kPageNotDrawn:
        return tr("This page could not be drawn.");
    default:
        return {};
    }
}

bool PdfPages::isRunning() const
{
    // True from start() until fail(), complete() or cancel() clears m_process.
    return m_process != nullptr;
}

qint64 PdfPages::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void PdfPages::start(const QByteArray &pdf, const Request &request)
{
    // Drops any earlier run without a signal, then resets every piece of parse state so nothing of
    // that run carries over.
    cancel();
    m_request = request;
    m_head.clear();
    m_page = QImage();
    m_pageIndex = -1;
    m_pageFilled = 0;
    m_received = 0;
    m_documentPages = -1;
    m_delivered = 0;
    m_lastIndex = -1;
    m_note = kNoNote;
    m_noteComing = false;
    m_ended = false;

    m_process = new QProcess(this);
    m_process->setProgram(program());
    QStringList arguments;
    // A width above zero wins over dpi; with neither set, pages are drawn at 96 dpi.
    if (request.width > 0)
        arguments << QStringLiteral("--width") << QString::number(request.width);
    else
        arguments << QStringLiteral("--dpi") << QString::number(request.dpi > 0 ? request.dpi : 96);
    // The program is told the input length so it knows where the PDF ends, even when the input
    // stays open in a paced run.
    arguments << QStringLiteral("--max-pages") << QString::number(request.maxPages)
              << QStringLiteral("--max-bytes") << QString::number(request.maxBytes)
              << QStringLiteral("--input-bytes") << QString::number(pdf.size());
    if (request.paced)
        arguments << QStringLiteral("--paced") << QStringLiteral("1");
    m_process->setArguments(arguments);
    // What it says about a PDF goes to the desk's log, unbuffered here.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program draw without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process->setProcessEnvironment(environment);
    m_process->setChildProcessModifier(limitChild);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &PdfPages::readOutput);
    connect(m_process, &QProcess::finished, this, &PdfPages::processEnded);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(tr("the page renderer %1 could not be started.").arg(program()));
    });
    // The timer starts before the process does, so opening the document counts toward the first
    // page's time.
    m_timer->start(m_timeLimitMs);
    m_process->start(QIODevice::ReadWrite);
    // When the process cannot be started, the errorOccurred handler can run inside start(); fail()
    // then has already cleared m_process and emitted finished().
    if (!m_process)
        return; // failed at once
    m_process->write(pdf);
    // A paced run keeps the input open for later one-byte requests from next(); an unpaced run
    // closes it so the program reads end-of-input after the PDF.
    if (request.paced)
        m_process->write("n", 1); // the first page
    else
        m_process->closeWriteChannel();
}

void PdfPages::next()
{
    // Does nothing without a paced run in progress or after the end mark, since no further page
    // can come.
    if (!m_process || !m_request.paced || m_ended)
        return;
    m_timer->start(m_timeLimitMs);
    m_process->write("n", 1);
}

void PdfPages::cancel()
{
    m_timer->stop();
    stopProcess();
}

void PdfPages::stopProcess()
{
    // Clearing m_process first and disconnecting from this object means no signal of the old
    // process reaches readOutput(), processEnded() or fail() afterwards.
    if (!m_process)
        return;
    QProcess *process = m_process;
    m_process = nullptr;
    process->disconnect(this);
    // A process that has already ended is deleted on the next event loop pass; a running one is
    // killed and deletes itself once it reports finished.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Reaped when it has gone; nothing waits for it here.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->kill();
}

void PdfPages::fail(const QString &error)
{
    m_timer->stop();
    stopProcess();
    // Drops a page that was still being filled so its partial pixels are not kept.
    m_page = QImage();
    emit finished(error);
}

void PdfPages::complete()
{
    m_timer->stop();
    // All is in: a program that lingers after its end mark is let go, not waited for.
    stopProcess();
    emit finished({});
}

void PdfPages::readOutput()
{
    // Output that arrives after the run was ended is ignored.
    if (!m_process)
        return;
    if (!parse())
        fail(tr("its pages did not come back whole."));
    else if (m_ended)
        endMarked();
}

void PdfPages::endMarked()
{
    // The end mark only completes the run when no page is half-received and no note is waiting for
    // its page; either would be a page cut short.
    if (m_page.isNull() && m_note == kNoNote)
        complete();
    else
        fail(tr("its pages did not come back whole."));
}

// Takes what the program wrote so far; false when it breaks the protocol or a bound.
bool PdfPages::parse()
{
    // Each pass takes one step: pixels for the page being filled, or more bytes of the head, a
    // mark, a note or a page record.
    while (m_process && m_process->bytesAvailable() > 0) {
        if (m_ended)
            return false; // nothing may follow the end mark
        // While a page is being filled, output goes straight into its pixel buffer, at most up to
        // the bytes still missing.
        if (!m_page.isNull()) {
            const qint64 size = m_page.sizeInBytes();
            const qint64 got = m_process->read(
                reinterpret_cast<char *>(m_page.bits()) + m_pageFilled, size - m_pageFilled);
            // Bytes were reported as available, so reading none or getting an error breaks the
            // run.
            if (got <= 0)
                return false;
            m_pageFilled += got;
            // State is reset before pageReady() is emitted, so slots see the page as delivered and
            // the next record as expected.
            if (m_pageFilled == size) {
                const QImage page = m_page;
                const int index = m_pageIndex;
                const QString note = noteText(std::exchange(m_note, kNoNote));
                m_page = QImage();
                ++m_delivered;
                // A paced run's time starts again when the next page is asked for.
                if (m_request.paced)
                    m_timer->stop();
                else
                    m_timer->start(m_timeLimitMs);
                emit pageReady(index, page, note);
            }
            continue;
        }
        // What m_head must hold next: 8 bytes for the head; 8 for a note (the 4-byte mark is
        // already in m_head); the first 4 bytes of a record, to test them for a mark; else the
        // full 12-byte record.
        qsizetype need = kRecordBytes;
        if (m_documentPages < 0)
            need = kHeadBytes;
        else if (m_noteComing)
            need = 8; // the mark and the note
        else if (m_head.size() < 4)
            need = 4;
        m_head += m_process->read(need - m_head.size());
        // Short reads wait for more output, with the bytes kept in m_head.
        if (m_head.size() < need)
            continue;
        if (m_documentPages < 0) {
            const quint32 pages = wordAt(m_head, 4);
            // The head must begin with the magic and give between 1 and 100 million pages.
            if (!m_head.startsWith(kMagic) || pages < 1 || pages > 100'000'000)
                return false;
            m_documentPages = int(pages);
            m_head.clear();
            continue;
        }
        // A first word that is neither mark stays in m_head, so the next pass reads the other 8
        // bytes of that record.
        if (need == 4) {
            const quint32 word = wordAt(m_head, 0);
            if (word == kEndMark) {
                m_ended = true;
                m_timer->stop();
                m_head.clear();
            } else if (word == kNoteMark) {
                m_noteComing = true;
            }
            continue;
        }
        if (m_noteComing) {
            // One note, of a known kind, for the page that follows.
            const quint32 note = wordAt(m_head, 4);
            m_head.clear();
            m_noteComing = false;
            // A second note before its page, or a note of an unknown kind, breaks the protocol.
            if (m_note != kNoNote || noteText(note).isEmpty())
                return false;
            m_note = note;
            continue;
        }
        const quint32 index = wordAt(m_head, 0);
        const quint32 width = wordAt(m_head, 4);
        const quint32 height = wordAt(m_head, 8);
        m_head.clear();
        // 4 bytes a pixel, computed in 64 bits: a 1000 × 1400 page is 1.4 million pixels and 5.6
        // million bytes.
        const qint64 bytes = qint64(width) * height * 4;
        // A record is refused when its index lies outside the document or does not exceed the last
        // index, either side is outside 1 to kMaxSide, the pixel count exceeds kMaxPagePixels,
        // maxPages are already delivered, or its bytes would push the run past maxBytes.
        if (index >= quint32(m_documentPages) || int(index) <= m_lastIndex || width < 1 ||
            height < 1 || width > quint32(kMaxSide) || height > quint32(kMaxSide) ||
            qint64(width) * height > kMaxPagePixels || m_delivered >= m_request.maxPages ||
            m_received + bytes > m_request.maxBytes)
            return false;
        m_page = QImage(int(width), int(height), QImage::Format_RGB32);
        // Pixels are read into bits() as one contiguous block, so allocation must have succeeded
        // and rows must carry no padding.
        if (m_page.isNull() || m_page.bytesPerLine() != qsizetype(width) * 4)
            return false;
        m_received += bytes;
        m_lastIndex = int(index);
        m_pageIndex = int(index);
        m_pageFilled = 0;
    }
    return true;
}

void PdfPages::processEnded()
{
    // A process already dropped by fail(), complete() or cancel() reports nothing.
    if (!m_process)
        return;
    // Output may still be unread when the process finishes, so it is parsed before the exit is
    // judged.
    if (!parse()) {
        fail(tr("its pages did not come back whole."));
        return;
    }
    if (m_ended) {
        endMarked();
        return;
    }
    const QProcess::ExitStatus status = m_process->exitStatus();
    const int code = m_process->exitCode();
    // A program ended by a signal, as the CPU limit does, is reported as having needed more memory
    // or time.
    if (status == QProcess::CrashExit) {
        fail(tr("it needs more memory or time than a stored document may take."));
        return;
    }
    switch (code) {
    // A clean exit without the end mark means the stream stopped early.
    case 0:
        fail(tr("its pages did not come back whole."));
        return;
    case kUnreadable:
        fail(tr("it is not a readable PDF."));
        return;
    case kNeedsPassword:
        fail(tr("it is locked with a password, which the desk does not have."));
        return;
    case kNoPages:
        fail(tr("it has no pages."));
        return;
    case kBadInput:
        fail(tr("it is larger than a stored document may be."));
        return;
    default:
        fail(tr("the page renderer stopped (status %1).").arg(code));
        return;
    }
}

} // namespace platform
