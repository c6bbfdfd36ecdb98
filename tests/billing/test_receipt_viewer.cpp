// The receipt viewer: only the object storage's own PDFs are shown; printing prints what is
// shown. Also the payment summary and the payment page, which close two levels at once.

#include "support/PaymentFixture.h"

#include "billing/paymentTableViewController.h"
#include "billing/viewSummaryTableViewController.h"
#include "platform/BusyOverlay.h"
#include "platform/PdfPageView.h"
#include "platform/Storyboard.h"
#include "support/PdfBomb.h"
#include "support/RendererWatch.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QSignalSpy>
#include <QTest>

using billing::showConsultationTableViewController;

namespace {

// Adds helpers to the payment fixture for drawing a receipt, building a paid appointment and
// waiting for the viewer.
class Viewer : public PaymentFixture
{
protected:
    // A one-page PDF as the receipt screen draws it.
    QByteArray receiptPdf()
    {
        // Draws through the real receipt screen with an amount of 900. The root is then dismissed
        // so the caller presents onto a bare root.
        auto *receipt = showReceipt(storedAppointment(), QStringLiteral("900"));
        receipt->generatePdf();
        QByteArray pdf = receipt->pdfData;
        root()->dismiss(false);
        platform::testing::drainEvents();
        return pdf;
    }
    // Builds appointment "p" with one consultation entry (900, cash) per address, in order. An
    // empty list gives no entries.
    model::AppointmentPtr paidWith(const QStringList &images)
    {
        auto r = std::make_shared<model::FirebaseAppointmentObject>();
        r->appointmentId = QStringLiteral("p");
        for (const QString &image : images)
            r->consultation.append({QStringLiteral("900"), image, QStringLiteral("cash")});
        return r;
    }
    // Shows the viewer and waits for its load to end; whether `pages` pages are shown.
    bool shown(showConsultationTableViewController *v, int pages = 1)
    {
        // Waits up to 90000 ms for loading to end. It is true only if the shown pages, the
        // document's page count and `pages` all agree and bytes were kept, so a partly shown
        // document fails.
        waitUntil([&] { return !v->isLoading(); }, 90000);
        platform::testing::drainEvents();
        return v->webview->pages().size() == pages && v->webview->documentPages() == pages &&
               !v->pdf().isEmpty();
    }
};

// Only the first consultation entry's address is loaded. It must be a storage address with its own
// token and hold real PDF bytes, whatever content type it was stored under. Any other scheme, a
// wrong token or an empty address is refused.
TEST_F(Viewer, LoadsOnlyTheStoragesOwnPdfs)
{
    const QByteArray pdf = receiptPdf();
    const QString stored = storeObject("consultation/consult_1.pdf", pdf, "application/pdf");
    const QString picture =
        storeObject("clinical_report/report_1.jpg", "\xFF\xD8\xFF\xE0 jpeg", "image/jpeg");
    const QString pdfNamedAsImage =
        storeObject("consultation/consult_2.pdf", "not a pdf at all", "application/pdf");
    QString wrongToken = stored;
    // Everything from "token=" to the end is replaced, so the address differs from the stored one
    // only in its token.
    wrongToken.replace(QRegularExpression("token=.*$"), "token=guess");
    struct Case
    {
        const char *name;
        QStringList images;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"stored receipt", {stored}, true},
        {"first of two entries", {stored, picture}, true},
        {"second entry is not shown", {picture, stored}, false},
        {"a picture, not a PDF", {picture}, false},
        {"bytes that are not a PDF", {pdfNamedAsImage}, false},
        {"wrong token", {wrongToken}, false},
        {"web address", {"https://example.com/receipt.pdf"}, false},
        {"local file", {"file:///etc/passwd"}, false},
        {"script", {"javascript:alert(1)"}, false},
        {"empty", {""}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *viewer = showViewer(paidWith(c.images));
        EXPECT_EQ(shown(viewer), c.loads);
        if (c.loads) {
            // The bytes kept must be exactly those drawn, not a re-rendered copy.
            EXPECT_EQ(viewer->pdf(), pdf);
        }
        // A reason reads as the rest of the sentence, or as a sentence of its own.
        const QString status = viewer->lbl_status->text();
        // For example, "could not be loaded: The file…" fails, while "could not be loaded: the
        // file…" passes.
        EXPECT_FALSE(status.contains(QRegularExpression(": [A-Z]"))) << status.toStdString();
        // The busy overlay must be gone after every case, refused or shown.
        EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
        root()->dismiss(false);
        platform::testing::drainEvents();
    }
}

// For each PDF from testpdf::hostilePdfs, loading must end and the desk must keep answering. The
// renderer must peak within kAddressSpaceBytes, and the desk may grow by under 300 << 20 =
// 314,572,800 bytes. The outcome is either a refusal with its status or a shown document.
TEST_F(Viewer, HostilePdfsAreRefusedOrShownWhileTheDeskAnswers)
{
    for (const testpdf::Hostile &hostile : testpdf::hostilePdfs()) {
        SCOPED_TRACE(hostile.name);
        const QString address =
            storeObject("consultation/hostile.pdf", hostile.pdf, "application/pdf");
        auto *viewer = showViewer(paidWith({address}));
        testpdf::RendererWatch watch([viewer] { return viewer->webview->renderer()->processId(); });
        shown(viewer);
        const bool loads = !viewer->pdf().isEmpty();
        EXPECT_FALSE(viewer->isLoading());
        EXPECT_TRUE(watch.deskAnswered())
            << "the desk stopped answering for " << watch.longestGapMs() << " ms";
        EXPECT_LE(watch.rendererPeakBytes(), platform::PdfPages::kAddressSpaceBytes);
        EXPECT_LT(watch.deskRiseBytes(), qint64(300) << 20);
        watch.stop();
        // A hidden status label counts as no status.
        const QString status = viewer->lbl_status->isVisible() ? viewer->lbl_status->text() : "";
        if (loads) {
            // Pages past what the desk holds are named, not passed over in silence.
            const bool all = viewer->webview->pages().size() == viewer->webview->documentPages();
            // For example, 3 of 5 pages shown needs a status starting "The first "; all 5 shown
            // needs none.
            EXPECT_EQ(status.isEmpty(), all) << status.toStdString();
            if (!all) {
                EXPECT_TRUE(status.startsWith("The first ")) << status.toStdString();
            }
        } else {
            EXPECT_TRUE(status.startsWith("The receipt could not be loaded: "))
                << status.toStdString();
        }
        EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
        root()->dismiss(false);
        platform::testing::drainEvents();
    }
}

TEST_F(Viewer, AScannedReceiptOfTenPagesShows)
{
    // 300 dpi colour, each page about 26 MB once decoded.
    const QByteArray scan = testpdf::scannedPdf(10);
    // 32 << 20 is 33,554,432 bytes, the most the stored scan may be.
    ASSERT_LE(scan.size(), 32 << 20);
    auto *viewer =
        showViewer(paidWith({storeObject("consultation/scan.pdf", scan, "application/pdf")}));
    // All ten pages must be shown; the status text is printed if not.
    ASSERT_TRUE(shown(viewer, 10)) << viewer->lbl_status->text().toStdString();
    EXPECT_EQ(viewer->pdf(), scan);
    EXPECT_FALSE(viewer->lbl_status->isVisible());
    // Fitted to the view, page after page: the last is reached by scrolling.
    EXPECT_GT(viewer->webview->verticalScrollBar()->maximum(), 0);
}

// At the desk's smallest window the receipt is fitted to the width, its labels read at their
// size, and a finger drag brings its foot into view.
TEST_F(Viewer, AtTheSmallestWindowTheReceiptIsReadAtItsSize)
{
    // 1024×768 is the smallest window tested. The window is put back to 1366×1024 at the end so
    // later tests see the usual size.
    window()->resize(1024, 768);
    const QByteArray pdf = receiptPdf();
    auto *viewer =
        showViewer(paidWith({storeObject("consultation/consult_1.pdf", pdf, "application/pdf")}));
    ASSERT_TRUE(shown(viewer));
    platform::PdfPageView *view = viewer->webview;
    ASSERT_EQ(view->pageRects().size(), 1);
    const QRect page = view->pageRects().first();
    // Drawn 1100 pixels wide and shown at nearly that: the page is not shrunk to the height.
    EXPECT_GE(page.width(), view->viewport()->width() - 40);
    EXPECT_GT(double(page.width()) / view->pages().first().width(), 0.8);
    // Taller than the view, so its foot can only be reached by scrolling.
    EXPECT_GT(page.height(), view->viewport()->height());
    QWidget *area = view->viewport();
    // Each drag runs from 20 pixels above the bottom to 20 above the top. With a 700-pixel
    // viewport, that is from y=680 to y=20.
    const QPoint from(area->width() / 2, area->height() - 20);
    const QPoint by(0, 40 - area->height());
    // Up to 8 drags, stopping once at the maximum. Each drag waits for the scroller to settle, so
    // the next press does not land mid-fling.
    for (int drag = 0;
         drag < 8 && view->verticalScrollBar()->value() < view->verticalScrollBar()->maximum();
         ++drag) {
        QTest::mousePress(area, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step) {
            QTest::qWait(5); // the scroller reads a finger's speed from its pace
            QTest::mouseMove(area, from + by * step / 10);
        }
        QTest::mouseRelease(area, Qt::LeftButton, {}, from + by);
        waitUntil([&] { return QScroller::scroller(area)->state() == QScroller::Inactive; });
    }
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    // The page's bottom edge must lie within the viewport once fully scrolled.
    EXPECT_GE(view->verticalScrollBar()->value() + area->height(), page.bottom());
    root()->dismiss(false);
    platform::testing::drainEvents();
    window()->resize(1366, 1024);
}

TEST_F(Viewer, NoAddressOpensABlankViewerWithoutOverlay)
{
    // An entry with no address at all, unlike the "empty" string case above: the viewer opens
    // blank, does not load, and Back closes it.
    auto r = paidWith({});
    r->consultation.append({QStringLiteral("900"), std::nullopt, QStringLiteral("cash")});
    auto *viewer = showViewer(r);
    EXPECT_FALSE(viewer->isLoading());
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
    EXPECT_TRUE(viewer->address().isEmpty());
    viewer->btn_back->click();
    platform::testing::drainEvents();
    EXPECT_FALSE(root()->presentedViewController());
}

TEST_F(Viewer, PrintPrintsTheShownReceipt)
{
    const QByteArray pdf = receiptPdf();
    const QString stored = storeObject("consultation/consult_1.pdf", pdf, "application/pdf");
    // Two passes: without a patient id, and with "P7".
    for (const std::optional<QString> &id :
         {std::optional<QString>(), std::optional<QString>("P7")}) {
        // Cleared each pass so that exactly one job is counted per pass.
        printer->printed.clear();
        auto r = paidWith({stored});
        r->patientId = id;
        auto *viewer = showViewer(r);
        ASSERT_TRUE(shown(viewer));
        viewer->btn_print->click();
        ASSERT_EQ(printer->printed.size(), 1);
        EXPECT_EQ(printer->printed.first().pdf, pdf);
        // The job is named after the patient id, or a fixed name when it is absent.
        EXPECT_EQ(printer->printed.first().job.jobName, id.value_or("Ostrelane"));
        EXPECT_TRUE(printer->printed.first().job.duplexShortEdge);
        EXPECT_TRUE(printer->printed.first().job.portrait);
        root()->dismiss(false);
        platform::testing::drainEvents();
    }
}

// Presents a plain popup on the root, then the scene on the popup. The scene's own done or back
// button must close both, leaving the root with nothing presented.
TEST_F(Viewer, SummaryAndPaymentPageCloseThemselvesAndThePopupBehind)
{
    for (const char *scene : {"viewsummary", "paymentpage"}) {
        SCOPED_TRACE(scene);
        auto popup = std::make_unique<platform::ViewController>();
        platform::ViewController *popupRaw = popup.get();
        root()->present(std::move(popup), false);
        auto screen = platform::Storyboard::main().instantiateViewController(scene);
        ASSERT_TRUE(screen);
        platform::ViewController *screenRaw = screen.get();
        popupRaw->present(std::move(screen), false);
        platform::testing::drainEvents();
        if (auto *summary = qobject_cast<billing::viewSummaryTableViewController *>(screenRaw))
            summary->btn_done->click();
        else
            qobject_cast<billing::paymentTableViewController *>(screenRaw)->btn_back->click();
        platform::testing::drainEvents();
        EXPECT_FALSE(root()->presentedViewController());
    }
}

TEST_F(Viewer, PaymentPageTitleImageAndRadios)
{
    struct Case
    {
        std::optional<QString> pagename;
        QString title, image;
    };
    // With no page name, the title defaults to consultation but the image stays "therapy". Only
    // "Consultation" gives the consultation image.
    const std::vector<Case> cases = {
        {std::nullopt, "Consultation Payment", "therapy"},
        {QStringLiteral("Consultation"), "Consultation Payment", "consultation"},
        {QStringLiteral("Therapy"), "Therapy Payment", "therapy"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        auto page = std::make_unique<billing::paymentTableViewController>();
        page->pagename = c.pagename;
        auto *raw = page.get();
        root()->present(std::move(page), false);
        EXPECT_EQ(raw->btn_back->text(), c.title);
        EXPECT_EQ(raw->img_summary->property("imageName"), c.image);
        // Cash and then card are clicked, so the radios must be exclusive: card, clicked last,
        // shows "select" and cash shows "unselect".
        raw->btn_cash->click();
        raw->btn_card->click();
        EXPECT_EQ(raw->btn_card->property("imageName"), QStringLiteral("select"));
        EXPECT_EQ(raw->btn_cash->property("imageName"), QStringLiteral("unselect"));
        root()->dismiss(false);
        platform::testing::drainEvents();
    }
}

} // namespace
