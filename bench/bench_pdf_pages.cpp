// Stored PDFs drawn by the page renderer (velmora-pdf-pages, beside this program), as the
// receipt viewer and the case sheet ask for them:
//   hostile/N   each PDF of testpdf::hostilePdfs() from start to refusal (or pages shown);
//               "shown" is 1 when pages came back; "desk_mb" the most this process's resident
//               memory rose meanwhile; "child_peak_mb" the renderer's largest address space
//               seen; "max_stall_ms" the longest the main thread went without running a 1 ms
//               timer
//   scan/N      a 300 dpi colour scan of N pages from start to all its pages shown
// Goals: every hostile PDF refused or shown within 10 s, the desk under +300 MB and answering
// throughout; a ten-page scan shown.

#include "platform/PdfPageView.h"
#include "support/PdfBomb.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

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
    const qint64 base = statusKb(0, "VmRSS");
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer meter;
    QObject::connect(&meter, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        run.stallMs = std::max(run.stallMs, now - last);
        last = now;
        run.deskKb = std::max(run.deskKb, statusKb(0, "VmRSS") - base);
        if (const qint64 pid = view.renderer()->processId())
            run.childKb = std::max(run.childKb, statusKb(pid, "VmPeak"));
    });
    clock.start();
    meter.start(1);
    view.load(pdf);
    platform::testing::waitUntil([&] { return ended; }, 120000);
    view.viewport()->repaint();
    run.ms = clock.elapsed();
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
