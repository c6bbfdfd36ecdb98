// Booking figures (1366x1024 window, embedded store, the desk's style sheet):
//   search first snapshot  100,000 stored patients until the search has them all, vs a bare
//                          read of the collection; and the memory the open search holds
//   keystroke              one keystroke filtered and shown: the first character (a full scan)
//                          and one more character (narrowing), vs the plain rule that lowercases
//                          four fields of every patient per keystroke
//   submit                 an existing patient without photos, from the tap on Submit until the
//                          calendar's cell shows the booking
//   photo stall            three 12-megapixel photos encoded and uploaded by a submit: the longest
//                          the main thread is held, vs encoding them on the main thread
// Goals: first snapshot under 1 s, keystroke under 10 ms median, under 150 MB held, submit under
// 20 ms median, no main-thread stall over 16 ms.

#include "app/ClinicalPhotoStrip.h"
#include "calendar/WeekViewController.h"
#include "cloud/CloudApp.h"
#include "cloud/SqliteSettings.h"
#include "cloud/Transfer.h"
#include "model/AppointmentFields.h"
#include "model/PatientFields.h"
#include "patients/oldPatientSearchViewController.h"
#include "patients/patientRegistrationTableViewController.h"
#include "platform/BusyOverlay.h"
#include "platform/Clock.h"
#include "platform/MainWindow.h"
#include "platform/Storyboard.h"
#include "platform/Style.h"
#include "platform/TabBarController.h"
#include "shell/Shell.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace patients;

namespace {

// Number of patients seeded. The search section waits for exactly this many.
constexpr int kPatients = 100000;
// The single zone used for the clock and for every seeded date-time.
const QTimeZone kZone(QByteArrayLiteral("Asia/Kolkata"));
// Eight first-name stems. Patient i uses stem i % 8 followed by i % 977.
const QStringList kFirst = {QStringLiteral("Rahul"), QStringLiteral("Priya"),
                            QStringLiteral("Arav"),  QStringLiteral("Meera"),
                            QStringLiteral("Kiran"), QStringLiteral("Zoya"),
                            QStringLiteral("Imran"), QStringLiteral("Ananya")};

// Resident memory in MB: the VmRSS value in kilobytes divided by 1024. Returns 0 if the file
// cannot be opened or the field is missing.
double rssMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // mid(6) skips the six-character "VmRSS:" label, and the first space-separated token is
        // the number.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Takes v by value, so sorting leaves the caller's list untouched. For an even size it takes the
// upper middle without averaging, so 40 samples give the 21st smallest. An empty list gives 0.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// The default limit is 120,000 ms. The result is false if pred has not become true by then.
bool wait(const std::function<bool()> &pred, int ms = 120000)
{
    return platform::testing::waitUntil(pred, ms);
}

// Fixture: a store holding 100,000 patients and two slot rows, plus a window whose tab bar shows
// the week calendar.
struct World
{
    QTemporaryDir dir;
    std::unique_ptr<platform::MainWindow> window;
    calendar::WeekViewController *week = nullptr;
    platform::TabBarController *tabs = nullptr;

    bool setUp()
    {
        // Zone and clock are fixed so the calendar opens on the same week on every run.
        platform::Clock::setTimeZoneForTesting(kZone);
        platform::Clock::setForTesting(QDateTime(QDate(2026, 3, 9), QTime(6, 0), kZone));
        platform::setAnimationsEnabled(false);
        QString error;
        // The sqlite store lives inside the temporary directory, so each run starts from an empty
        // store.
        if (!cloud::CloudApp::configure({QStringLiteral("sqlite:") + dir.filePath("s.sqlite"), {}},
                                        &error)) {
            std::fprintf(stderr, "store: %s\n", qPrintable(error));
            return false;
        }
        QByteArray lines;
        for (int i = 0; i < kPatients; ++i) {
            model::NewPatient p;
            // Month stays within 1..12 and day within 1..28, so every birth date exists.
            p.dob = QDateTime(QDate(1950 + i % 60, 1 + i % 12, 1 + i % 28), QTime(0, 0), kZone);
            p.email = QStringLiteral("patient%1@example.org").arg(i);
            p.firstName = kFirst.at(i % kFirst.size()) + QString::number(i % 977);
            p.lastName = QStringLiteral("Surname%1").arg(i % 541);
            p.gender = i % 2 ? QStringLiteral("Male") : QStringLiteral("Female");
            // "9" followed by 100000000 + i padded to nine digits. For i = 1 this gives
            // "9100000001", the number somePatient uses.
            p.mobile = QStringLiteral("9%1").arg(100000000 + i, 9, 10, QLatin1Char('0'));
            p.signupDatetime = p.dob;
            p.address = QStringLiteral("%1 Main Road").arg(i % 300);
            p.area = QStringLiteral("Area %1").arg(i % 40);
            p.viewableId = model::makeViewablePatientId();
            // The document id is "pat" plus the index padded to six digits, such as "pat000001".
            // Each line holds one exported document.
            lines += cloud::exportLine(model::kPatientsCollection,
                                       QStringLiteral("pat%1").arg(i, 6, 10, QLatin1Char('0')),
                                       p.toDocument());
            lines += '\n';
        }
        // All 100,000 documents enter through one bulk import of JSON lines rather than one write
        // per document.
        QBuffer in(&lines);
        in.open(QIODevice::ReadOnly);
        std::int64_t count = 0;
        if (!cloud::importJsonLines(*cloud::Firestore::firestore().backend(), in, &count, &error)) {
            std::fprintf(stderr, "import: %s\n", qPrintable(error));
            return false;
        }
        // Two slot rows. The set-up's final wait is for the calendar to have loaded both.
        const QStringList rows = {QStringLiteral("09:00AM - 10:00AM"),
                                  QStringLiteral("10:00AM - 11:00AM")};
        bool done = false;
        // The write reports completion only through its callback, so set-up waits on done before
        // building any screens.
        cloud::Firestore::firestore()
            .collection(QStringLiteral("week_slot"))
            .document(QStringLiteral("rows"))
            .setData({{QStringLiteral("slot"), cloud::List(rows.begin(), rows.end())}},
                     [&](const cloud::Error *) { done = true; });
        wait([&] { return done; });

        // Scenes are registered before any storyboard instantiation below.
        Shell::registerAllScenes();
        window = std::make_unique<platform::MainWindow>();
        window->resize(1366, 1024);
        window->show();
        window->makeKeyWindow();
        auto bar = std::make_unique<platform::TabBarController>();
        std::vector<std::unique_ptr<platform::ViewController>> screens;
        screens.push_back(std::make_unique<platform::ViewController>());
        auto calendar = std::make_unique<calendar::WeekViewController>();
        week = calendar.get();
        screens.push_back(std::move(calendar));
        bar->setViewControllers(std::move(screens));
        tabs = bar.get();
        window->setRootViewController(std::move(bar));
        // Tab 1 is the calendar; tab 0 is a plain placeholder screen.
        tabs->setSelectedIndex(1);
        return wait([&] { return week->timeSlotArray.size() == rows.size(); });
    }
};

World *g_world = nullptr;
double g_workMs = 0;

// Times the search screen's first full load against a bare collection read, records the worst
// main-thread gap and the memory the open search adds, then times keystrokes.
void searchFigures()
{
    // Baseline: the collection read once, bare.
    QElapsedTimer t;
    t.start();
    bool done = false;
    cloud::Firestore::firestore()
        .collection(model::kPatientsCollection)
        .getDocuments([&](const cloud::QuerySnapshot *, const cloud::Error *) { done = true; });
    wait([&] { return done; });
    const double bare = t.nsecsElapsed() / 1e6;

    // Resident memory before the screen exists. The difference after loading is reported as what
    // the open search holds.
    const double rssBefore = rssMegabytes();
    auto screen = platform::Storyboard::main().instantiate<oldPatientSearchViewController>(
        QStringLiteral("oldpatientsearch"));
    oldPatientSearchViewController *search = screen.get();
    // The longest the main thread is held meanwhile (the rest is the store reading on its own
    // thread), from the gaps between ticks of a 1 ms timer.
    QElapsedTimer ticks;
    ticks.start();
    qint64 lastTick = 0, worstGap = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worstGap = std::max(worstGap, ticks.nsecsElapsed() - lastTick);
        lastTick = ticks.nsecsElapsed();
    });
    t.restart();
    g_world->tabs->present(std::move(screen), false);
    // The gap count starts at presentation, so the first gap is measured from here.
    lastTick = ticks.nsecsElapsed();
    tick.start();
    // Finished when all 100,000 patients have reached the screen's array.
    wait([&] { return search->patientArray.size() == kPatients; });
    QApplication::processEvents();
    const double first = t.nsecsElapsed() / 1e6;
    // Closes the final gap, from the last tick to now, which no tick recorded.
    worstGap = std::max(worstGap, ticks.nsecsElapsed() - lastTick);
    tick.stop();
    const double held = rssMegabytes() - rssBefore;
    std::printf("search first snapshot: %.0f ms for %d patients (bare collection read %.0f ms, "
                "ratio %.2f), the main thread held at most %.0f ms of it; the open search holds "
                "%.0f MB\n",
                first, kPatients, bare, first / bare, worstGap / 1e6, held);

    // Keystrokes, each until the table has shown its rows.
    QList<double> firstChar, nextChar, plain, filterOnly;
    const QStringList starts = {QStringLiteral("a"), QStringLiteral("e"), QStringLiteral("9"),
                                QStringLiteral("r")};
    // 40 rounds cycle through the four starting characters, ten rounds each.
    for (int i = 0; i < 40; ++i) {
        // Clearing first makes each first character filter the whole list instead of narrowing an
        // earlier result.
        search->searchview->clear();
        t.restart();
        search->searchview->setText(starts.at(i % starts.size()));
        // Taken before processEvents, so it covers only what setText did synchronously.
        filterOnly.append(t.nsecsElapsed() / 1e6);
        QApplication::processEvents();
        // Taken after processEvents, so painting is included.
        firstChar.append(t.nsecsElapsed() / 1e6);
        t.restart();
        // Appending "1" narrows the one-character result.
        search->searchview->setText(starts.at(i % starts.size()) + QStringLiteral("1"));
        QApplication::processEvents();
        nextChar.append(t.nsecsElapsed() / 1e6);

        t.restart();
        QList<model::PatientPtr> found;
        const QString text = starts.at(i % starts.size());
        // Baseline: for every patient it lowercases the query and up to four fields, stopping at
        // the first field that matches. No table work is done.
        for (const model::PatientPtr &p : std::as_const(search->patientArray)) {
            const QString lower = text.toLower();
            for (const std::optional<QString> *f :
                 {&p->patientId, &p->patientFirstName, &p->patientNumber, &p->patientMail}) {
                if (*f && f->value().toLower().contains(lower)) {
                    found.append(p);
                    break;
                }
            }
        }
        plain.append(t.nsecsElapsed() / 1e6);
    }
    std::printf("keystroke (median of 40): first character %.2f ms (filtered and the table "
                "reloaded %.2f ms, the rest painting), one more character %.2f ms; plain lowercase "
                "scan alone %.2f ms (ratio %.2f)\n",
                median(firstChar), median(filterOnly), median(nextChar), median(plain),
                median(firstChar) / median(plain));
    // Closes the search and waits until nothing is presented, so the next section starts from the
    // bare calendar.
    search->back();
    wait([&] { return g_world->tabs->presentedViewController() == nullptr; });
}

// Presents the registration form for an existing patient, with its first complaint row filled and
// the slider at 5, ready for Submit. Returns the form, which the tab bar owns once it is
// presented.
patientRegistrationTableViewController *openForm(const model::PatientPtr &patient, int slot)
{
    auto form = platform::Storyboard::main().instantiate<patientRegistrationTableViewController>(
        QStringLiteral("patientregister"));
    form->selectDate = QStringLiteral("09/03/2026");
    // A slot holds three: every third booking takes the next hour.
    const auto hour = [](int h) {
        return QStringLiteral("%1:00%2")
            .arg((h + 11) % 12 + 1, 2, 10, QLatin1Char('0'))
            .arg(h < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    };
    // slot / 3 chooses the hour. Slots 0 to 2 book 07:00AM - 08:00AM, slot 30 books 05:00PM -
    // 06:00PM and slot 33 books 06:00PM - 07:00PM.
    form->selectTime = hour(7 + slot / 3) + QStringLiteral(" - ") + hour(8 + slot / 3);
    form->oldPatient = true;
    form->patient = patient;
    form->mobilenumber = patient->patientNumber;
    patientRegistrationTableViewController *shown = form.get();
    g_world->tabs->present(std::move(form), false);
    // Requires the presented form to have at least one complaint row.
    model::Selectcomplaint &row = *shown->complaintArray.at(0);
    row.symptom = QStringLiteral("Pain");
    row.type = QStringLiteral("Week");
    row.duration = QStringLiteral("2");
    shown->slider->setValue(5);
    // Lets the form handle the pending events from these changes before the caller taps Submit.
    QApplication::processEvents();
    return shown;
}

// Mirrors seeded patient 1 (id "pat000001", mobile "9100000001", stem 1 with suffix 1,
// "Surname1"), so each booking refers to a stored patient.
model::PatientPtr somePatient()
{
    auto p = std::make_shared<model::patientObject>();
    p->patientId = QStringLiteral("pat000001");
    p->patientFirstName = QStringLiteral("Priya1");
    p->patientLastName = QStringLiteral("Surname1");
    p->patientNumber = QStringLiteral("9100000001");
    p->patientViewableId = QStringLiteral("KD-ABCDEF");
    p->patientGender = QStringLiteral("Female");
    return p;
}

// Makes 31 bookings. Each is timed from the tap until the calendar's appointment count grows by
// one, and then the form is closed.
void submitFigures()
{
    QList<double> times;
    const model::PatientPtr patient = somePatient();
    for (int i = 0; i < 31; ++i) {
        patientRegistrationTableViewController *form = openForm(patient, i);
        // The count is taken before the tap, and the wait is for exactly one more.
        const qsizetype before = g_world->week->FirebaseAppointmentArray().size();
        QElapsedTimer t;
        t.start();
        form->btn_submit->click();
        wait([&] { return g_world->week->FirebaseAppointmentArray().size() == before + 1; });
        times.append(t.nsecsElapsed() / 1e6);
        form->back();
        wait([&] { return g_world->tabs->presentedViewController() == nullptr; });
    }
    std::printf("submit, existing patient without photos, until the calendar shows it: median "
                "%.2f ms (31 runs)\n",
                median(times));
}

// The longest gap between ticks of a 1 ms main-thread timer while `work` runs until `finished`.
double longestStall(const std::function<void()> &work, const std::function<bool()> &finished)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed(), worst = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start();
    // Pending events are handled first, so they do not count toward the work's gap.
    QApplication::processEvents();
    // Resetting last here makes the gap around the work start just before it.
    last = clock.nsecsElapsed();
    work();
    // The work's own duration is stored in g_workMs, which photoFigures prints.
    g_workMs = (clock.nsecsElapsed() - last) / 1e6;
    // The work runs on the main thread, where no tick can fire, so its whole span counts as one
    // gap.
    worst = std::max(worst, clock.nsecsElapsed() - last);
    last = clock.nsecsElapsed();
    // Any gaps the timer sees while waiting for finished also count toward the worst.
    wait(finished);
    return worst / 1e6;
}

void photoFigures()
{
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        // 4000 × 3000 pixels is 12 megapixels.
        QImage image(4000, 3000, QImage::Format_RGB32);
        // Seeds 42, 43 and 44 make every run encode the same three images.
        QRandomGenerator random(42 + i);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = 0xff000000u | (random.generate() & 0x3f3f3fu) | quint32(x * 255 / 4000);
        }
        const QString path = g_world->dir.filePath(QStringLiteral("photo%1.jpg").arg(i));
        // Saved at JPEG quality 92 as the files the photo strip is given.
        image.save(path, "JPEG", 92);
        files.append(path);
    }
    const model::PatientPtr patient = somePatient();
    // Slot 33 books a later hour than any of submitFigures' slots 0 to 30.
    patientRegistrationTableViewController *form = openForm(patient, 33);
    QList<clinical_report_image> photos;
    for (const QString &f : files)
        photos.append({f, false});
    form->clinical_image_collectionview->setPhotos(photos);
    bool booked = false;
    // The end of the booking is marked by the booked signal, and longestStall waits for it.
    QObject::connect(form, &patientRegistrationTableViewController::booked, [&] { booked = true; });
    QElapsedTimer t;
    t.start();
    // The stall covers everything from the tap to the booked signal. The total also includes
    // longestStall's own set-up.
    const double stall = longestStall([&] { form->btn_submit->click(); }, [&] { return booked; });
    const double total = t.nsecsElapsed() / 1e6;
    std::printf("(the tap itself held the main thread %.1f ms)\n", g_workMs);
    form->back();
    wait([&] { return g_world->tabs->presentedViewController() == nullptr; });

    // Baseline: the same three photos decoded and encoded on the main thread.
    const double mainThread = longestStall(
        [&] {
            // Each photo is decoded at full size and re-encoded at quality 50, synchronously. The
            // finished check is true at once, so the stall equals the work.
            for (const QString &f : files) {
                QImage image(f);
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "JPEG", 50);
            }
        },
        [] { return true; });
    // The machine's own noise: the longest gap with nothing to do, over as long as the submit.
    QElapsedTimer idle;
    idle.start();
    // The idle timer starts before the call, so the quiet figure covers the submit's total time.
    const double quiet = longestStall([] {}, [&] { return idle.elapsed() >= qint64(total); });
    // The busy overlay alone over the form, spinning for as long.
    patientRegistrationTableViewController *idleForm = openForm(patient, 1);
    QElapsedTimer spin;
    spin.start();
    // Default-constructed here, assigned inside the work, and released once the measurement ends.
    platform::BusyOverlay::Token busy;
    const double overlay =
        longestStall([&] { busy = platform::BusyOverlay::show(g_world->window.get()); },
                     [&] { return spin.elapsed() >= qint64(total); });
    busy.release();
    // The overlay token is released before this form is closed.
    idleForm->back();
    wait([&] { return g_world->tabs->presentedViewController() == nullptr; });
    std::printf("three 12-megapixel photos: submit took %.0f ms; longest main-thread stall %.1f ms "
                "(idle main thread over as long: %.1f ms; the busy overlay alone over the form: "
                "%.1f ms; encoding on the main thread instead: %.0f ms)\n",
                total, stall, quiet, overlay, mainThread);
}

} // namespace

int main(int argc, char **argv)
{
    cloud::configureSqlite();
    platform::testing::useOffscreenScreens();
    QApplication app(argc, argv);
    // The desk's own style sheet: cells polish and paint as they do at the reception.
    platform::applyStyle(app);
    World world;
    if (!world.setUp()) {
        std::fprintf(stderr, "bench_booking: set-up failed\n");
        return 1;
    }
    g_world = &world;
    searchFigures();
    submitFigures();
    photoFigures();
    // The window is destroyed before the store is reset.
    g_world = nullptr;
    world.window.reset();
    cloud::CloudApp::reset();
    return 0;
}
