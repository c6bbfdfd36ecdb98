// Stored PDFs drawn by the page renderer (velmora-pdf-pages, beside this program), as the
// receipt viewer and the case sheet ask for them:
//   hostile/N   each PDF of testpdf::hostilePdfs() from start to refusal (or pages shown);
//               "shown" is 1 when pages came back; "desk_mb" the most this process's resident
//               memory rose meanwhile; "child_peak_mb" the renderer's largest address space
//               seen; "max_stall_ms" the longest the main thread went without running a 1 ms
//               timer
//   scan/N      a 300 dpi colour scan of N pages from start to all its pages shown
//   print/N/T   a 300 dpi colour scan of N pages printed as the print dialog leaves it: T = 0 to a
//               CUPS queue of a private scheduler (the one the tests use), until the scheduler
//               says the job printed; T = 1 to a file. "printed" is 1 when it did; "pages_out"
//               the pages of what came out; "desk_mb", "max_stall_ms" as above
// Goals: every hostile PDF refused or shown within 10 s, the desk under +300 MB and answering
// throughout; a ten-page scan shown; a 200-page scan printed to a queue and to a file with the
// desk under +300 MB and answering (no stall over 250 ms).

#include "platform/PdfPageView.h"
#include "platform/Printing.h"
#include "support/PdfBomb.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

// A field of /proc/PID/status in kB (VmRSS, VmPeak...); 0 when gone.
qint64 statusKb(qint64 pid, const QByteArray &field)
{
    QFile file(pid ? QStringLiteral("/proc/%1/status").arg(pid)
                   : QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

struct Run
{
    bool shown = false;
    QString error;
    qint64 deskKb = 0, childKb = 0, stallMs = 0, ms = 0;
    int pages = 0;
};

// Samples the desk into `run` every `intervalMs` from its making to its end: the longest the main
// thread went without running the timer, the most this process's resident memory rose, and the
// largest address space of the renderer that `rendererPid` gives (0 while there is none).
class DeskMeter
{
public:
    DeskMeter(Run *run, int intervalMs, std::function<qint64()> rendererPid = {})
        : m_base(statusKb(0, "VmRSS"))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, run, rendererPid] {
            const qint64 now = m_clock.elapsed();
            run->stallMs = std::max(run->stallMs, now - m_last);
            m_last = now;
            run->deskKb = std::max(run->deskKb, statusKb(0, "VmRSS") - m_base);
            if (const qint64 pid = rendererPid ? rendererPid() : 0)
                run->childKb = std::max(run->childKb, statusKb(pid, "VmPeak"));
        });
        m_clock.start();
        m_timer.start(intervalMs);
    }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    const qint64 m_base;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    QTimer m_timer;
};

Run draw(const QByteArray &pdf)
{
    platform::PdfPageView view;
    view.resize(1024, 700);
    view.show();
    Run run;
    bool ended = false;
    QObject::connect(&view, &platform::PdfPageView::loaded, [&] { ended = run.shown = true; });
    QObject::connect(&view, &platform::PdfPageView::failed, [&](const QString &why) {
        ended = true;
        run.error = why;
    });
    const DeskMeter meter(&run, 1, [&] { return view.renderer()->processId(); });
    view.load(pdf);
    platform::testing::waitUntil([&] { return ended; }, 120000);
    view.viewport()->repaint();
    run.ms = meter.elapsedMs();
    run.pages = int(view.pages().size());
    return run;
}

void report(benchmark::State &state, const Run &run)
{
    state.counters["shown"] = run.shown ? 1 : 0;
    state.counters["pages"] = run.pages;
    state.counters["desk_mb"] = run.deskKb / 1024.0;
    state.counters["child_peak_mb"] = run.childKb / 1024.0;
    state.counters["max_stall_ms"] = double(run.stallMs);
    if (!run.error.isEmpty())
        state.SetLabel(run.error.toStdString());
}

void BM_Hostile(benchmark::State &state)
{
    static const QList<testpdf::Hostile> pdfs = testpdf::hostilePdfs();
    const testpdf::Hostile &hostile = pdfs.at(state.range(0));
    Run worst;
    for (auto _ : state) {
        const Run run = draw(hostile.pdf);
        state.SetIterationTime(run.ms / 1e3);
        worst.shown = run.shown;
        worst.error = QString::fromUtf8(hostile.name) + ": " + (run.shown ? "shown" : run.error);
        worst.pages = run.pages;
        worst.deskKb = std::max(worst.deskKb, run.deskKb);
        worst.childKb = std::max(worst.childKb, run.childKb);
        worst.stallMs = std::max(worst.stallMs, run.stallMs);
    }
    report(state, worst);
}

void BM_Scan(benchmark::State &state)
{
    const QByteArray pdf = testpdf::scannedPdf(int(state.range(0)));
    Run worst;
    for (auto _ : state) {
        const Run run = draw(pdf);
        state.SetIterationTime(run.ms / 1e3);
        worst = run;
    }
    report(state, worst);
    state.counters["pdf_mb"] = pdf.size() / 1048576.0;
}

// `pages` A4 pages scanned at 300 dpi in colour. A PDF stores an image once however often its
// pages show it, so eight noisy scans take turns: the file stays within what the desk prints
// (32 MiB) while every page is still drawn, and sent, at 300 dpi.
QByteArray longScan(int pages)
{
    constexpr int dpi = 300;
    QList<QImage> scans;
    QRandomGenerator random(31);
    for (int n = 0; n < 8; ++n)
        scans.append(testpdf::scanImage(dpi, n, random));
    return testpdf::scansPdf(pages, dpi, [&](int page) { return scans.at(page % scans.size()); });
}

// The private scheduler of the printing test, started once; empty when it cannot run here.
// `output` is where its queue writes a job.
QString cupsQueue(QString *output)
{
    static QTemporaryDir state;
    *output = state.filePath(QStringLiteral("out/job.pdf"));
    static const QString queue = [] {
        QProcess start;
        start.start(QStringLiteral(VELMORA_CUPS_SERVER), {QStringLiteral("start"), state.path()});
        if (!start.waitForFinished(60000) || start.exitCode() != 0 ||
            QFile::exists(state.filePath(QStringLiteral("unavailable"))))
            return QString();
        const QString socket = state.filePath(QStringLiteral("cups.sock"));
        qputenv("CUPS_SERVER", QFile::encodeName(socket));
        // The job's pages come out in the scheduler's folder, counted and then removed.
        QProcess admin;
        admin.start(QStringLiteral("lpadmin"),
                    {QStringLiteral("-p"), QStringLiteral("velmora-bench"), QStringLiteral("-E"),
                     QStringLiteral("-v"),
                     QStringLiteral("file://") + state.filePath(QStringLiteral("out/job.pdf")),
                     QStringLiteral("-P"),
                     QStringLiteral("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd")});
        if (!admin.waitForFinished(30000) || admin.exitCode() != 0)
            return QString();
        return QStringLiteral("velmora-bench");
    }();
    static const bool stopAtExit = [] {
        std::atexit([] {
            QProcess::execute(QStringLiteral(VELMORA_CUPS_SERVER),
                              {QStringLiteral("stop"), state.path()});
        });
        return true;
    }();
    Q_UNUSED(stopAtExit);
    return queue;
}

void BM_Print(benchmark::State &state)
{
    const int pages = int(state.range(0));
    const bool toFile = state.range(1) == 1;
    static QMap<int, QByteArray> made;
    if (!made.contains(pages))
        made.insert(pages, longScan(pages));
    const QByteArray pdf = made.value(pages);
    QString output;
    const QString queue = toFile ? QString() : cupsQueue(&output);
    if (!toFile && queue.isEmpty()) {
        state.SkipWithError("no CUPS scheduler here");
        return;
    }
    QTemporaryDir folder;
    Run worst;
    bool printed = false;
    int outPages = 0;
    QString said;
    for (auto _ : state) {
        QPrinter chosen(QPrinter::HighResolution);
        if (toFile) {
            chosen.setOutputFormat(QPrinter::PdfFormat);
            chosen.setOutputFileName(folder.filePath(QStringLiteral("scan.pdf")));
        } else {
            chosen.setPrinterName(queue);
        }
        platform::DialogPrinter printer;
        printer.followMs = 1800000; // the scheduler's own filters take their time with 2 GB
        platform::PrintJob job;
        job.jobName = QStringLiteral("Long scan");
        std::optional<platform::PrintOutcome> outcome;
        Run run;
        const DeskMeter meter(&run, 5);
        printer.printTo(chosen, pdf, job, [&](const platform::PrintOutcome &o) { outcome = o; });
        platform::testing::waitUntil([&] { return outcome.has_value(); }, 3600000);
        run.ms = meter.elapsedMs();
        state.SetIterationTime(run.ms / 1e3);
        printed = outcome && (outcome->kind == platform::PrintOutcome::Kind::Printed ||
                              outcome->kind == platform::PrintOutcome::Kind::Saved);
        said = outcome ? outcome->message : QStringLiteral("no answer");
        // What came out: the queue's output (after the driver's job lines), or the file.
        QFile out(toFile ? folder.filePath(QStringLiteral("scan.pdf")) : output);
        if (out.open(QIODevice::ReadOnly)) {
            QByteArray bytes = out.readAll();
            bytes.remove(0, std::max<qsizetype>(0, bytes.indexOf("%PDF-")));
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QPdfDocument document;
            document.load(&buffer);
            outPages = document.pageCount();
            out.remove();
        }
        worst.deskKb = std::max(worst.deskKb, run.deskKb);
        worst.stallMs = std::max(worst.stallMs, run.stallMs);
        QFile::remove(folder.filePath(QStringLiteral("scan.pdf")));
    }
    state.counters["printed"] = printed ? 1 : 0;
    state.counters["pages_out"] = outPages;
    state.counters["desk_mb"] = worst.deskKb / 1024.0;
    state.counters["max_stall_ms"] = double(worst.stallMs);
    state.counters["pdf_mb"] = pdf.size() / 1048576.0;
    if (!printed)
        state.SetLabel(said.toStdString());
}

} // namespace

BENCHMARK(BM_Hostile)
    ->DenseRange(0, 8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Scan)
    ->Arg(1)
    ->Arg(3)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Print)
    ->Args({200, 0})
    ->Args({200, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
