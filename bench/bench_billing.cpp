// Billing report figures:
//   loader         a 10 MB "billDetail" resource decoded into typed rows (MB/s), vs the bare
//                  JSON parse of the same bytes as a baseline
//   csv export     100,000 rows written atomically as a CSV file, vs building the text only
//   scroll         the report over 100,000 rows scrolled a page at a time; "cells" counts every
//                  row widget alive (visible or pooled)
// Goals: loader at least 50 MB/s, CSV export under 300 ms, cells a screenful.

#include "billing/BillingCsv.h"
#include "billing/BillingRecords.h"
#include "billing/BillingReportsViewController.h"
#include "cloud/SqliteSettings.h"

#include "app/Extension.h"
#include "model/DemoResource.h"
#include "platform/MainWindow.h"
#include "platform/ViewController.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace billing;

namespace {

// Appends rows to a JSON array until the array reaches at least targetBytes, so it can overshoot
// by up to one row. The row count goes to *count when that is not null. Each field varies with the
// index i. The day is i % 28 + 1 padded to two digits: i = 27 gives "28" and i = 28 wraps to "01".
// The amount is 500 + i % 3000. Rows with i % 3 == 0 (0, 3, 6 and so on) pay in cash and the rest
// pay by UPI.
QByteArray reportRows(qsizetype targetBytes, int *count)
{
    QByteArray json = "[";
    int i = 0;
    while (json.size() < targetBytes) {
        // The separator goes only between rows, so the array has no trailing comma and stays valid
        // JSON.
        if (i)
            json += ",\n";
        json += QStringLiteral(R"({"sn":"%1","date":"%2/11/2026","name":"Patient %1 Sharma",)"
                               R"("mobile_no":"98%3","amount_paid":"₹%4","payment_method":"%5"})")
                    .arg(i + 1)
                    .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                    .arg(10000000 + i)
                    .arg(500 + i % 3000)
                    .arg(i % 3 == 0 ? QStringLiteral("Cash") : QStringLiteral("UPI"))
                    .toUtf8();
        ++i;
    }
    json += "]";
    if (count)
        *count = i;
    return json;
}

// Shared fixture for every benchmark: the raw bytes, the decoded rows and a shown report screen,
// all built once in main before any benchmark runs.
struct World
{
    QTemporaryDir dir;
    QByteArray tenMegabytes;
    QList<billingDetail> rows; // 100,000
    std::unique_ptr<platform::MainWindow> window;
    // Not owned: the window owns the screen once the screen is set as its root view controller.
    BillingReportsViewController *report = nullptr;

    bool setUp()
    {
        // About 10 MB of rows, used unchanged by both loader benchmarks.
        tenMegabytes = reportRows(10 * 1024 * 1024, nullptr);
        int count = 0;
        QByteArray hundredThousand;
        // Rows are requested at about 150 bytes each so that one pass gives at least 100,000 rows.
        // The loop runs again while the count falls short.
        while (count < 100000)
            hundredThousand = reportRows(qsizetype(100000) * 150, &count);
        const model::Decoded<billingDetail> decoded =
            model::decodeDemoRecords<billingDetail>(hundredThousand, QStringLiteral("billDetail"));
        if (!decoded.ok())
            return false;
        // Cut to exactly 100,000 rows, because the pass can produce a few more.
        rows = decoded.records.mid(0, 100000);

        QFile file(dir.filePath(QStringLiteral("billDetail.json")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(hundredThousand);
        file.close();
        // Points the demo resource folder at the temporary directory, so the report screen reads
        // the 100,000-row file just written.
        model::setDemoResourceFolderForTesting(dir.path());
        Extension::setDocumentsFolderForTesting(dir.filePath(QStringLiteral("documents")));

        // With animations off, view work finishes within drainEvents instead of spreading over
        // later frames.
        platform::setAnimationsEnabled(false);
        window = std::make_unique<platform::MainWindow>();
        window->resize(1366, 1024);
        window->show();
        auto screen = std::make_unique<BillingReportsViewController>();
        // The raw pointer is taken before the unique_ptr is moved into the window.
        report = screen.get();
        window->setRootViewController(std::move(screen));
        platform::testing::drainEvents();
        // Set-up succeeds only if the screen has loaded the whole file, so the scroll benchmark
        // runs over all 100,000 rows.
        return report->billingReportArray.size() >= 100000;
    }
};

// Set by main after set-up succeeds and cleared afterwards. The benchmarks dereference it without
// checking.
World *g_world = nullptr;

void BM_LoaderTyped(benchmark::State &state)
{
    const QByteArray &bytes = g_world->tenMegabytes;
    for (auto _ : state) {
        auto d = model::decodeDemoRecords<billingDetail>(bytes, QStringLiteral("billDetail"));
        benchmark::DoNotOptimize(d.records.size());
    }
    // Bytes per iteration times iterations lets the library report throughput, which is compared
    // with the 50 MB/s goal.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_LoaderBaselineParseOnly(benchmark::State &state)
{
    const QByteArray &bytes = g_world->tenMegabytes;
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(doc.isArray());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_CsvExport100k(benchmark::State &state)
{
    const QString folder = g_world->dir.filePath(QStringLiteral("csv"));
    // Passed as the export's time and advanced by one each iteration, so no two exports get the
    // same value.
    qint64 ms = 1765700000000;
    for (auto _ : state) {
        const CsvExport result = exportBillingCsv(g_world->rows, folder, ms++);
        if (!result.ok())
            state.SkipWithError("export failed");
        // Removing the file is kept out of the timed region, so only the export is measured and
        // each iteration starts without the previous file.
        state.PauseTiming();
        QFile::remove(result.path);
        state.ResumeTiming();
    }
}

// Builds the same rows into CSV text without writing a file, to show what the atomic write adds.
void BM_CsvBaselineTextOnly100k(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(billingCsv(g_world->rows).size());
}

void BM_ScrollReport100k(benchmark::State &state)
{
    QScrollBar *bar = g_world->report->tbl_billing_report->verticalScrollBar();
    const int page = bar->pageStep();
    int value = 0;
    for (auto _ : state) {
        // Moves one page per iteration and wraps to the top once the next page would pass the
        // maximum. With a page of 800 and a maximum of 2000, the values go 800, 1600, 0, 800.
        value = value + page > bar->maximum() ? 0 : value + page;
        bar->setValue(value);
        // Lets the table lay out and recycle its row widgets for the new position before the
        // iteration ends.
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = g_world->report->tbl_billing_report->numberOfRows(0);
    // Read after the loop ends. The goal is a screenful of row widgets alive, not 100,000.
    state.counters["cells"] = g_world->report->tbl_billing_report->cellWidgetCount();
}

} // namespace

// Each benchmark here runs three repetitions and reports only their aggregates.
BENCHMARK(BM_LoaderTyped)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_LoaderBaselineParseOnly)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_CsvExport100k)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_CsvBaselineTextOnly100k)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_ScrollReport100k)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

int main(int argc, char **argv)
{
    cloud::configureSqlite();
    // Offscreen screens let the window show and paint without a display.
    platform::testing::useOffscreenScreens();
    QApplication app(argc, argv);
    World world;
    // Exits with 1 before any benchmark runs, because every benchmark reads g_world.
    if (!world.setUp()) {
        std::fprintf(stderr, "bench_billing: set-up failed\n");
        return 1;
    }
    g_world = &world;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world = nullptr;
    // The window is torn down while the QApplication object still exists.
    world.window.reset();
    return 0;
}
