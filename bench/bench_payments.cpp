// Payment figures (real SQLite store and object folder in a temporary directory, offscreen):
//   pay          tap on Pay to "Paid": the receipt rendered into a PDF, kept in the documents
//                folder, uploaded and the conditional write made; "max_stall_ms" is the longest
//                the main thread went without running a 1 ms timer meanwhile
//   pay baseline the same conditional write alone, without render and upload
//   render       the receipt's rows drawn into the one-page PDF alone (part of pay)
//   viewer       a stored receipt from its address to its page shown by the viewer (drawn by
//                the page renderer, a process of its own)
//   viewer baseline the bare read of the same object from storage and its load by Qt PDF
// Goals: pay under 150 ms median with no stall over 50 ms; viewer under 100 ms.

#include "app/Extension.h"
#include "billing/consultationPaymentTableViewController.h"
#include "billing/showConsultationTableViewController.h"
#include "cloud/CloudApp.h"
#include "cloud/Storage.h"
#include "model/AppointmentFields.h"
#include "platform/AlertController.h"
#include "platform/MainWindow.h"
#include "platform/PdfPageView.h"
#include "platform/ViewController.h"
#include "shell/Shell.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPdfDocument>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace K = model::AppointmentKey;

namespace {

// A desk in a temporary folder: the store file and the documents folder both live under dir, so
// each benchmark starts with an empty store and leaves nothing behind.
struct Desk
{
    QTemporaryDir dir;
    std::unique_ptr<platform::MainWindow> window;
    // Not owned: the window owns the root controller, and receipts and viewers are presented on it
    // while the window lives.
    platform::ViewController *root = nullptr;
    // Counter for appointment ids, so each call to appointment() writes a new document: the first
    // is "a0", then "a1", and so on.
    int next = 0;

    Desk()
    {
        QString error;
        cloud::CloudApp::configure({QStringLiteral("sqlite:") + dir.filePath("s.sqlite"), {}},
                                   &error);
        // Set before any receipt is made, so the PDFs Pay keeps land inside dir.
        Extension::setDocumentsFolderForTesting(dir.filePath("documents"));
        platform::setAnimationsEnabled(false);
        // The scenes are registered before any controller is presented on root.
        Shell::registerAllScenes();
        window = std::make_unique<platform::MainWindow>();
        window->resize(1366, 1024);
        window->show();
        window->makeKeyWindow();
        auto r = std::make_unique<platform::ViewController>();
        root = r.get();
        window->setRootViewController(std::move(r));
    }
    ~Desk()
    {
        // The window is torn down and its deferred events drained before the store is reset, so
        // work the controllers leave behind still runs against a configured store.
        window.reset();
        platform::testing::drainEvents();
        cloud::CloudApp::reset();
    }

    // A new unpaid appointment, as the day board's reader makes it.
    model::AppointmentPtr appointment()
    {
        const QString id = QStringLiteral("a%1").arg(next++);
        bool done = false;
        auto doc =
            cloud::Firestore::firestore().collection(model::kAppointmentsCollection).document(id);
        // The document is written to the store and waited for, so it exists before Pay's
        // conditional write reaches it; done is set whether or not an error came back.
        doc.setData(
            {{K::patientFirstName, "Asha"},
             {K::patientAge, 34},
             {K::appointmentDate, cloud::Timestamp::fromDateTime(QDateTime::currentDateTime())}},
            [&](const cloud::Error *) { done = true; });
        platform::testing::waitUntil([&] { return done; });
        // The in-memory record mirrors the written fields. Its date is read from a second call to
        // currentDateTime, so it can differ slightly from the stored timestamp.
        auto r = std::make_shared<model::FirebaseAppointmentObject>();
        r->appointmentId = id;
        r->patientFirstName = QStringLiteral("Asha");
        r->patientAge = 34;
        r->appointmentDate = QDateTime::currentDateTime();
        return r;
    }
};

// The longest gap between runs of a 1 ms timer on the main thread while it lives.
struct StallMeter
{
    QTimer timer;
    QElapsedTimer clock;
    // last starts at 0, so the first gap is measured from the meter's construction. The timer
    // fires only when the main event loop runs, so a long gap means the thread was busy.
    qint64 last = 0, longest = 0;
    StallMeter()
    {
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        timer.start(1);
    }
};

// Each iteration makes a fresh appointment and presents its receipt. Only the span from the Pay
// click until the button reads "Paid" is recorded through manual time, so setup and dismissal are
// left out.
void BM_Pay(benchmark::State &state)
{
    Desk desk;
    qint64 worstStall = 0;
    for (auto _ : state) {
        auto receipt = std::make_unique<billing::consultationPaymentTableViewController>();
        receipt->setAppointmentObject(desk.appointment());
        receipt->setAmount(QStringLiteral("500"));
        auto *r = receipt.get();
        desk.root->present(std::move(receipt), false);
        platform::testing::drainEvents();
        // Cash is chosen before the clock starts, so choosing the method is not part of the
        // figure.
        r->btn_cash->click();

        StallMeter meter;
        QElapsedTimer t;
        t.start();
        r->btn_pay->click();
        platform::testing::waitUntil([&] { return r->btn_pay->text() == QLatin1String("Paid"); },
                                     10000);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        meter.timer.stop();
        // The gap from the last tick to now is counted too, so a stall still running when "Paid"
        // appears is caught. For example, a last tick at 40 ms and a check at 95 ms gives 55 ms.
        worstStall =
            std::max(worstStall, std::max(meter.longest, meter.clock.elapsed() - meter.last));

        // Any alert is answered before the receipt is dismissed, so the next iteration starts with
        // nothing on screen.
        if (auto *alert = platform::AlertController::current())
            alert->triggerAction(QStringLiteral("OK"));
        desk.root->dismiss(false);
        platform::testing::drainEvents();
    }
    state.counters["max_stall_ms"] = double(worstStall);
}

// The same consultation fields, written under the same precondition on the consultation key, with
// a fixed object address. The appointment is made while timing is paused.
void BM_Pay_BaselineWriteAlone(benchmark::State &state)
{
    Desk desk;
    for (auto _ : state) {
        state.PauseTiming();
        const QString id = *desk.appointment()->appointmentId;
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        bool done = false;
        cloud::Firestore::firestore()
            .collection(model::kAppointmentsCollection)
            .document(id)
            .updateData(
                model::AppointmentFields::consultation({"500", "velmora-object:/x", "cash"}),
                cloud::Precondition{{K::consultation}}, [&](const cloud::Error *) { done = true; });
        platform::testing::waitUntil([&] { return done; }, 10000);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
}

// A stored receipt as Pay makes it.
QString storedReceipt(Desk &desk)
{
    // The receipt is rendered as a standalone controller sized 1024x1366. Its view is loaded,
    // shown and drained first, so layout is complete before generatePdf draws it.
    billing::consultationPaymentTableViewController receipt;
    receipt.setAppointmentObject(desk.appointment());
    receipt.setAmount(QStringLiteral("500"));
    receipt.resize(1024, 1366);
    receipt.loadViewIfNeeded();
    receipt.show();
    platform::testing::drainEvents();
    receipt.generatePdf();
    // Every call uploads to the same object path.
    const auto child =
        cloud::Storage::storage().reference().child(QStringLiteral("consultation/consult_1.pdf"));
    QString address;
    bool done = false;
    child.putData(receipt.pdfData, QStringLiteral("application/pdf"),
                  [&](const cloud::StorageMetadata *, const cloud::Error *) {
                      // done is set only once the download URL has come back. If the URL is null,
                      // address stays empty.
                      child.downloadURL([&](const QUrl *url, const cloud::Error *) {
                          address = url ? url->toString(QUrl::FullyEncoded) : QString();
                          done = true;
                      });
                  });
    platform::testing::waitUntil([&] { return done; });
    return address;
}

// The receipt is presented once; each iteration times only generatePdf. pdf_kb reports the size of
// the last PDF made.
void BM_RenderReceipt(benchmark::State &state)
{
    Desk desk;
    auto receipt = std::make_unique<billing::consultationPaymentTableViewController>();
    receipt->setAppointmentObject(desk.appointment());
    receipt->setAmount(QStringLiteral("500"));
    auto *r = receipt.get();
    desk.root->present(std::move(receipt), false);
    platform::testing::drainEvents();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        r->generatePdf();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    state.counters["pdf_kb"] = r->pdfData.size() / 1024.0;
}

// Each iteration builds a record whose consultation points at the stored receipt. The time runs
// from creating the viewer until its PDF bytes are present and the first page is repainted.
void BM_Viewer(benchmark::State &state)
{
    Desk desk;
    const QString address = storedReceipt(desk);
    for (auto _ : state) {
        auto record = std::make_shared<model::FirebaseAppointmentObject>();
        record->consultation = {{QStringLiteral("500"), address, QStringLiteral("cash")}};
        QElapsedTimer t;
        t.start();
        auto viewer = std::make_unique<billing::showConsultationTableViewController>();
        viewer->setAppointmentObject(record);
        auto *v = viewer.get();
        desk.root->present(std::move(viewer), false);
        platform::testing::waitUntil([&] { return !v->pdf().isEmpty(); }, 10000);
        v->webview->viewport()->repaint(); // the first page drawn
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        desk.root->dismiss(false);
        platform::testing::drainEvents();
    }
}

void BM_Viewer_BaselineReadAndLoad(benchmark::State &state)
{
    Desk desk;
    const QString address = storedReceipt(desk);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QByteArray bytes;
        QString type, error;
        // The storage address is resolved straight into bytes, without the viewer's controller or
        // its page renderer.
        cloud::Storage::storage().resolve(QUrl(address), &bytes, &type, &error);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument doc;
        doc.load(&buffer);
        // pageCount is passed through DoNotOptimize, so the load's result is used and the load
        // cannot be dropped.
        benchmark::DoNotOptimize(doc.pageCount());
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
}

} // namespace

// With manual time, each iteration reports only the span passed to SetIterationTime. There are 15
// iterations per repetition and 3 repetitions, and only the aggregates are printed.
BENCHMARK(BM_Pay)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_Pay_BaselineWriteAlone)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_RenderReceipt)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_Viewer)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_Viewer_BaselineReadAndLoad)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
