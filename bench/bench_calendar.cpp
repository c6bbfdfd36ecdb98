// Week calendar figures on a week of 3,000 appointments over 12 slot rows (1366x1024 window):
//   full reload    every visible cell refilled from the slot index, vs a baseline that fills
//                  the same cells by walking every record per cell (no index)
//   index rebuild  the slot index built from scratch over the 3,000 records
//   one modified   one modified appointment applied and shown (only the cells it touches
//                  refilled), vs the same change followed by a full reload
// Goals: full reload under 16 ms median, one modified under 2 ms.

#include "calendar/CalendarScenes.h"
#include "calendar/ContentCollectionViewCell.h"
#include "calendar/WeekViewController.h"
#include "cloud/SqliteSettings.h"

#include "cloud/CloudApp.h"
#include "model/AppointmentFields.h"
#include "platform/Clock.h"
#include "platform/MainWindow.h"
#include "platform/Storyboard.h"
#include "platform/TabBarController.h"
#include "platform/ViewController.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace calendar;

namespace {

// 3,000 appointments, spread by index over six days and the twelve rows from slotRows.
constexpr int kAppointments = 3000;
const QTimeZone kZone(QByteArrayLiteral("Asia/Kolkata"));

// Twelve one-hour rows from 8 to 20 in "hh:mmAP" form. h = 13 gives "01:00PM - 02:00PM", and the
// last row ends at "08:00PM".
QStringList slotRows()
{
    QStringList rows;
    for (int h = 8; h < 20; ++h) {
        const QTime a(h, 0), b(h + 1, 0);
        rows.append(a.toString(QStringLiteral("hh:mmAP")) + QStringLiteral(" - ") +
                    b.toString(QStringLiteral("hh:mmAP")));
    }
    return rows;
}

// Fixture built once in main: a store seeded with the slot rows and every appointment, plus a
// shown week calendar over them.
struct World
{
    QTemporaryDir dir;
    std::unique_ptr<platform::MainWindow> window;
    WeekViewController *week = nullptr;
    QStringList rows = slotRows();

    bool setUp()
    {
        // Zone and clock are fixed so the calendar opens on the week the appointments are written
        // into.
        platform::Clock::setTimeZoneForTesting(kZone);
        platform::Clock::setForTesting(QDateTime(QDate(2026, 3, 9), QTime(6, 0), kZone));
        platform::setAnimationsEnabled(false);
        QString error;
        if (!cloud::CloudApp::configure({QStringLiteral("sqlite:") + dir.filePath("s.sqlite"), {}},
                                        &error)) {
            std::fprintf(stderr, "store: %s\n", qPrintable(error));
            return false;
        }
        cloud::Firestore &db = cloud::Firestore::firestore();
        // Counts writes not yet acknowledged. It goes up before each setData and down in that
        // write's callback, so the wait below ends only when the slot rows and all 3,000
        // appointments are stored.
        int pending = 0;
        auto done = [&](const cloud::Error *) { --pending; };
        ++pending;
        db.collection(QStringLiteral("week_slot"))
            .document(QStringLiteral("rows"))
            .setData({{QStringLiteral("slot"), cloud::List(rows.begin(), rows.end())}}, done);
        for (int i = 0; i < kAppointments; ++i) {
            // The day is i % 6 days after the Monday and the row is (i / 6) % 12, so the 72 (day,
            // row) cells repeat every 72 records. Since 3,000 = 41 × 72 + 48, 48 cells hold 42
            // appointments and 24 cells hold 41.
            const QDate day = QDate(2026, 3, 9).addDays(i % 6);
            ++pending;
            // Ids run from "a00000" to "a02999". modified() rewrites "a00000", which sits in the
            // first row on Monday.
            db.collection(model::kAppointmentsCollection)
                .document(QStringLiteral("a%1").arg(i, 5, 10, QLatin1Char('0')))
                .setData({{model::AppointmentKey::appointmentDate,
                           cloud::Timestamp::fromDateTime(day.startOfDay(kZone))},
                          {model::AppointmentKey::appointmentTime, rows.at((i / 6) % rows.size())},
                          {model::AppointmentKey::patientFirstName, QStringLiteral("P%1").arg(i)},
                          {model::AppointmentKey::caseCategory, cloud::Value(qint64(i % 12))}},
                         done);
        }
        if (!platform::testing::waitUntil([&] { return pending == 0; }, 120000))
            return false;

        registerCalendarScenes(platform::Storyboard::main());
        window = std::make_unique<platform::MainWindow>();
        window->resize(1366, 1024);
        window->show();
        auto tabs = std::make_unique<platform::TabBarController>();
        std::vector<std::unique_ptr<platform::ViewController>> screens;
        screens.push_back(std::make_unique<platform::ViewController>());
        auto calendar = std::make_unique<WeekViewController>();
        week = calendar.get();
        screens.push_back(std::move(calendar));
        tabs->setViewControllers(std::move(screens));
        platform::TabBarController *bar = tabs.get();
        window->setRootViewController(std::move(tabs));
        // Index 1 is the calendar; index 0 is a plain placeholder screen.
        bar->setSelectedIndex(1);
        // Ready only once the calendar has all twelve rows and all 3,000 appointments, so every
        // benchmark sees a full grid.
        return platform::testing::waitUntil(
            [&] {
                return week->timeSlotArray.size() == rows.size() &&
                       week->FirebaseAppointmentArray().size() == kAppointments;
            },
            60000);
    }
};

World *g_world = nullptr;

// The per-cell walk of every record, as a grid without an index fills its cells.
void fillByScanning(WeekViewController *week)
{
    // Each visible cell walks all 3,000 records, so the work grows as visible cells times records.
    platform::CollectionView *grid = week->weekCollectionView;
    const IsoCalendar calendar = isoCalendar();
    for (platform::CollectionViewCell *c : grid->visibleCells()) {
        auto *cell = qobject_cast<ContentCollectionViewCell *>(c);
        // Cells of any other type in the grid are skipped.
        if (!cell)
            continue;
        const platform::IndexPath p = cell->indexPath();
        const QDateTime day = week->dayOfColumn(p.item());
        const QDateTime start = calendar.startOfDay(day), end = calendar.endOfDay(day);
        // Sections are offset by one from timeSlotArray, so section 1 reads the first row. value()
        // gives an empty string for a section that has no row.
        const QString slot = week->timeSlotArray.value(p.section - 1);
        QList<model::AppointmentPtr> found;
        for (const model::AppointmentPtr &r : week->FirebaseAppointmentArray()) {
            // A record matches when its date falls in the half-open day range [start, end) and its
            // time string equals the slot exactly.
            if (r->appointmentDate && *r->appointmentDate >= start && *r->appointmentDate < end &&
                r->appointmentTime == slot)
                found.append(r);
        }
        cell->configure(found);
    }
}

void BM_FullReload(benchmark::State &state)
{
    for (auto _ : state)
        g_world->week->reloadGrid();
    // Records how many visible cells each reload refilled.
    state.counters["cells"] = g_world->week->weekCollectionView->visibleCells().size();
}

// The index built from scratch over the week's records (after a week change or a local move).
void BM_IndexRebuild(benchmark::State &state)
{
    const QDateTime monday = QDate(2026, 3, 9).startOfDay(kZone);
    for (auto _ : state) {
        // Copying and invalidation are paused out of the timing, so the figure covers only the
        // query on the invalidated index.
        state.PauseTiming();
        WeekAppointments copy = g_world->week->weekAppointments();
        copy.invalidate();
        state.ResumeTiming();
        // DoNotOptimize keeps the query from being dropped as unused.
        benchmark::DoNotOptimize(copy.dayAppointmentCount(monday));
    }
}

void BM_FullReloadBaselineScan(benchmark::State &state)
{
    for (auto _ : state)
        fillByScanning(g_world->week);
}

// Builds a Modified change to "a00000" that alternates by iteration between Monday's first row and
// Tuesday's second row, with isConfirmed flipping between 0 and 1, so each call differs from the
// last. Iteration 0 keeps the original cell but renames the patient; iteration 1 moves the
// appointment.
cloud::QuerySnapshot modified(int iteration)
{
    const QStringList &rows = g_world->rows;
    const QDate day = QDate(2026, 3, 9).addDays(iteration % 2);
    cloud::Data data{{model::AppointmentKey::appointmentDate,
                      cloud::Timestamp::fromDateTime(day.startOfDay(kZone))},
                     {model::AppointmentKey::appointmentTime, rows.at(iteration % 2)},
                     {model::AppointmentKey::patientFirstName, QStringLiteral("Moved")},
                     {model::AppointmentKey::isConfirmed, cloud::Value(qint64(iteration % 2))}};
    // Empty first argument; the snapshot carries exactly one document change.
    return cloud::QuerySnapshot({}, {{cloud::DocumentChangeType::Modified,
                                      cloud::DocumentSnapshot(QStringLiteral("a00000"), data)}});
}

void BM_OneModifiedShown(benchmark::State &state)
{
    int i = 0;
    // Applying the snapshot is the whole measured cost, including showing the cells it touches.
    for (auto _ : state)
        g_world->week->applyWeekSnapshot(modified(i++));
}

void BM_OneModifiedBaselineFullReload(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        g_world->week->applyWeekSnapshot(modified(i++));
        // Applies the same change and then refills every visible cell, as the baseline for what
        // the targeted refill saves.
        g_world->week->reloadGrid();
    }
}

} // namespace

// Each benchmark here runs five repetitions and reports only their aggregates.
BENCHMARK(BM_FullReload)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_IndexRebuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_FullReloadBaselineScan)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OneModifiedShown)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_OneModifiedBaselineFullReload)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

int main(int argc, char **argv)
{
    cloud::configureSqlite();
    platform::testing::useOffscreenScreens();
    QApplication app(argc, argv);
    World world;
    if (!world.setUp()) {
        std::fprintf(stderr, "bench_calendar: set-up failed\n");
        return 1;
    }
    g_world = &world;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_world = nullptr;
    // The window is destroyed before the store is reset.
    world.window.reset();
    cloud::CloudApp::reset();
    return 0;
}
