// The case sheet viewer in a real web view: no address loads nothing and shows no overlay; a
// page served here loads and takes the overlay away; a host that never answers is given up
// after the (shortened) time-out, and Back and Escape leave the screen meanwhile; a stored
// sheet is read within the cap, a stored PDF drawn apart from the desk; addresses other than
// http(s) and the object storage's load nothing.

#include "support/RecordFixture.h"

#include "clinical/CaseSheetViewController.h"
#include "cloud/Storage.h"
#include "platform/BusyOverlay.h"
#include "platform/PdfPageView.h"
#include "support/PdfBomb.h"
#include "support/RendererWatch.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QScroller>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineView>

#include <sys/stat.h>

namespace {

// Answers every request with `page`, or never answers when `silent`.
class PageServer : public QTcpServer
{
public:
    // Silent mode accepts connections and keeps them open but never reads or writes, so the client
    // waits until it gives up on its own.
    explicit PageServer(QByteArray page, bool silent = false)
        : m_page(std::move(page)), m_silent(silent)
    {
        // Port 0 by default, so the system picks a free port, which address() reads back.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Loops because one newConnection signal can stand for several queued connections.
            while (QTcpSocket *socket = nextPendingConnection()) {
                // Holding every socket keeps a silent connection open for as long as the server
                // lives.
                m_open.append(socket);
                if (m_silent)
                    continue;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The request is read and discarded: every request gets the same page,
                    // whatever path it asks for.
                    socket->readAll();
                    // Content-Length is the page's byte count. Connection: close tells the client
                    // that the response ends when the socket closes.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                  "Connection: close\r\nContent-Length: " +
                                  QByteArray::number(m_page.size()) + "\r\n\r\n" + m_page);
                    // Closes once the queued response has been written.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString address() const
    {
        return QStringLiteral("http://127.0.0.1:%1/sheet").arg(serverPort());
    }

private:
    QByteArray m_page;
    bool m_silent;
    QList<QTcpSocket *> m_open;
};

// One page with a dark band across its top and a red one across its bottom: the whole page is
// seen when both can be brought into view.
QByteArray bandedPdf(QPageLayout::Orientation orientation)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Zero margins, so the bands sit at the very edges of the page.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), orientation, QMarginsF()));
    QPainter painter(&writer);
    const QRect page(0, 0, writer.width(), writer.height());
    // Each band is a twelfth of the page height. The bottom band starts at height minus height/12,
    // so it ends on the page's last row.
    painter.fillRect(QRect(0, 0, page.width(), page.height() / 12), QColor(20, 30, 40));
    painter.fillRect(QRect(0, page.height() - page.height() / 12, page.width(), page.height() / 12),
                     QColor(220, 10, 10));
    painter.end();
    return pdf;
}

// Whether the view's visible part holds pixels of `colour` (within a small tolerance).
bool showsColour(QWidget *viewport, QColor colour)
{
    // Samples every second row and every eighth column. A band a twelfth of the page tall spans
    // many sampled rows, so this sparse grid still finds it.
    const QImage seen = viewport->grab().toImage();
    for (int y = 0; y < seen.height(); y += 2)
        for (int x = 0; x < seen.width(); x += 8) {
            const QColor c = seen.pixelColor(x, y);
            // Each channel must lie within 23 of the wanted value; for example, (30, 40, 50)
            // matches the dark band (20, 30, 40).
            if (std::abs(c.red() - colour.red()) < 24 &&
                std::abs(c.green() - colour.green()) < 24 &&
                std::abs(c.blue() - colour.blue()) < 24)
                return true;
        }
    return false;
}

} // namespace

class CaseSheet : public RecordFixture
{
protected:
    void TearDown() override
    {
        // The time-out is set through a static, so it is reset here to keep one test's shortened
        // value from reaching later tests in the same process.
        clinical::CaseSheetViewController::setNavigationTimeoutForTesting(0);
        RecordFixture::TearDown();
    }

    clinical::CaseSheetViewController *openSheet(const std::optional<QString> &address)
    {
        // An absent address leaves case_sheet_url out of the document; an empty string stores the
        // key with an empty value.
        cloud::Data data = appointment();
        if (address)
            data.insert("case_sheet_url", *address);
        // Every sheet is stored under the same id "a", replacing the previous one. qobject_cast
        // gives null if the scene is of another class.
        return qobject_cast<clinical::CaseSheetViewController *>(
            open("casesheet", storeAppointment("a", data)));
    }

    static bool overlayShown(clinical::CaseSheetViewController *sheet)
    {
        // Only a direct child of the page counts, so an overlay over the whole window is not taken
        // for the page's own.
        auto *overlay = sheet->page()->findChild<platform::BusyOverlay *>(
            QString(), Qt::FindDirectChildrenOnly);
        // Shown means at least one hold is outstanding and the widget is visible.
        return overlay && overlay->holds() > 0 && overlay->isVisible();
    }

    // Stores `bytes` as an object; its download address.
    QString store(const QString &path, const QByteArray &bytes, const QString &type)
    {
        // Upload and download address are chained: address is set only inside the inner callback.
        // An error there leaves an empty QUrl rather than no value, so the wait below still ends.
        cloud::StorageReference object = cloud::Storage::storage().reference().child(path);
        std::optional<QUrl> address;
        object.putData(bytes, type, [&](const cloud::StorageMetadata *, const cloud::Error *) {
            object.downloadURL(
                [&](const QUrl *url, const cloud::Error *) { address = url ? *url : QUrl(); });
        });
        // A time-out here leaves the returned address empty.
        EXPECT_TRUE(waitUntil([&] { return address.has_value(); }));
        return address.value_or(QUrl()).toString(QUrl::FullyEncoded);
    }

    // Objects live on disk in a folder named after the store file plus .objects. This lets tests
    // replace an object's file behind the store's back.
    QString objectFile(const QString &path) const { return storePath() + ".objects/" + path; }

    // The reason shown in the page's place, once the load has ended; empty when the page shows.
    static QString reasonShown(clinical::CaseSheetViewController *sheet)
    {
        // Waits up to 90 s. On time-out it returns a text no reason can equal, so the caller's
        // comparison fails visibly.
        if (!waitUntil([&] { return !sheet->isLoading(); }, 90000))
            return QStringLiteral("<still loading>");
        // Lets the label's layout and visibility settle after loading ends.
        platform::testing::drainEvents();
        const QLabel *label = sheet->reasonLabel();
        // A missing or hidden label means the page itself is showing.
        if (!label || !label->isVisible())
            return {};
        // Readable and touch-sized, in the page's place, drawn as written.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->wordWrap());
        EXPECT_FALSE(sheet->webview->isVisible());
        // At least 88 px tall and at least the page's width, less one pixel for rounding.
        EXPECT_GE(label->height(), 88);
        EXPECT_GE(label->width(), sheet->page()->width() - 1);
        EXPECT_GE(label->fontInfo().pixelSize(), 18);
        return sheet->reason();
    }

    QString pageText(clinical::CaseSheetViewController *sheet)
    {
        QString text;
        bool done = false;
        // toPlainText answers asynchronously; the flag tells the wait when the answer has come.
        sheet->webview->page()->toPlainText([&](const QString &t) {
            text = t;
            done = true;
        });
        // A time-out leaves the text empty, which then fails the callers' contains checks.
        waitUntil([&] { return done; }, 10000);
        return text;
    }
};

TEST_F(CaseSheet, AddressesThatLoadNothing)
{
    // Covers a missing key, an empty value, a string that is not an address, and schemes other
    // than http(s).
    for (const std::optional<QString> &address :
         {std::optional<QString>(), std::optional<QString>(""),
          std::optional<QString>("not an address"),
          std::optional<QString>("javascript:document.title='ran'"),
          std::optional<QString>("file:///etc/passwd"),
          std::optional<QString>("data:text/html,<title>data</title>")}) {
        auto *sheet = openSheet(address);
        ASSERT_NE(sheet, nullptr);
        platform::testing::drainEvents();
        // The whole window must be free of an overlay too. The address goes into the failure
        // message, shown as <absent> for the missing key.
        EXPECT_FALSE(platform::BusyOverlay::isShown(window()))
            << address.value_or("<absent>").toStdString();
        EXPECT_FALSE(sheet->isLoading());
        // The web view must not have navigated: its address is empty or the blank page.
        EXPECT_TRUE(sheet->webview->url().isEmpty() || sheet->webview->url() == QUrl("about:blank"))
            << sheet->webview->url().toString().toStdString();
        // Closes the screen so the next case opens a fresh one.
        sheet->back();
        platform::testing::drainEvents();
    }
}

TEST_F(CaseSheet, AServedPageLoadsAndTakesTheOverlayAway)
{
    PageServer server("<html><head><title>Case sheet of Asha</title></head>"
                      "<body>Left knee, grade 2</body></html>");
    auto *sheet = openSheet(server.address());
    // Checked right after open, while the request is still on its way to the local server.
    EXPECT_TRUE(sheet->isLoading());
    EXPECT_TRUE(overlayShown(sheet));
    bool ended = false, ok = false;
    QObject::connect(sheet, &clinical::CaseSheetViewController::navigationEnded, [&](bool success) {
        ended = true;
        ok = success;
    });
    // Connecting after open still catches the end, because the response needs further turns of the
    // event loop before it arrives.
    ASSERT_TRUE(waitUntil([&] { return ended; }, 30000));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(sheet->isLoading());
    EXPECT_FALSE(overlayShown(sheet));
    EXPECT_EQ(sheet->webview->title(), "Case sheet of Asha");
    EXPECT_TRUE(pageText(sheet).contains("Left knee, grade 2"));
}

TEST_F(CaseSheet, AHostThatNeverAnswersIsGivenUp)
{
    // Shortened to 300 ms, so the silent server is given up well inside the 10 s wait below.
    clinical::CaseSheetViewController::setNavigationTimeoutForTesting(300);
    // An empty page with silent mode on: connections are accepted but never answered.
    PageServer server({}, true);
    auto *sheet = openSheet(server.address());
    EXPECT_TRUE(overlayShown(sheet));
    ASSERT_TRUE(waitUntil([&] { return !overlayShown(sheet); }, 10000));
    EXPECT_FALSE(sheet->isLoading());
    EXPECT_EQ(reasonShown(sheet), "The case sheet took too long to load and was given up.");
}

TEST_F(CaseSheet, ASheetThatCannotBeShownSaysWhyInThePagesPlace)
{
    const QString html = "<html><body>Right shoulder</body></html>";
    const QString missing = store("sheets/missing.html", html.toUtf8(), "text/html");
    // Each object is stored normally and then its file is swapped behind the store: deleted,
    // replaced by a FIFO or a folder, or grown past the cap.
    ASSERT_TRUE(QFile::remove(objectFile("sheets/missing.html")));
    const QString fifo = store("sheets/fifo.html", html.toUtf8(), "text/html");
    ASSERT_TRUE(QFile::remove(objectFile("sheets/fifo.html")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(objectFile("sheets/fifo.html")).constData(), 0600), 0);
    const QString folder = store("sheets/folder.html", html.toUtf8(), "text/html");
    ASSERT_TRUE(QFile::remove(objectFile("sheets/folder.html")));
    ASSERT_TRUE(QDir().mkpath(objectFile("sheets/folder.html")));
    const QString huge = store("sheets/huge.html", html.toUtf8(), "text/html");
    QFile file(objectFile("sheets/huge.html"));
    // 1536 × 1024 × 1024 bytes is 1.5 GiB. resize makes a sparse file, so almost nothing is
    // written to disk.
    ASSERT_TRUE(file.resize(qint64(1536) * 1024 * 1024)); // sparse
    const QString bomb =
        store("sheets/bomb.pdf", testpdf::bombPdf(qint64(2048) << 20), "application/pdf");
    // Nothing listens there: the engine's load fails.
    QTcpServer closed;
    // Listening and then closing yields a port that was just free, where a connection is refused.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/sheet").arg(closed.serverPort());
    closed.close();

    struct Case
    {
        const char *name;
        std::optional<QString> address;
        QString reasonStart;
    };
    // The shared start of every reason for an object that cannot be read; the store's own text may
    // follow it.
    const QString couldNot = "The case sheet could not be loaded";
    // An empty QString stores the key with an empty value, unlike nullopt, which leaves the key
    // out; both give the same reason.
    const std::vector<Case> cases = {
        {"no address", std::nullopt, "There is no case sheet for this appointment."},
        {"an empty address", QString(), "There is no case sheet for this appointment."},
        {"a script", "javascript:document.title='ran'",
         "The case sheet's address is not one the desk opens"},
        {"a local file", "file:///etc/passwd",
         "The case sheet's address is not one the desk opens"},
        {"a missing object", missing, couldNot},
        {"a FIFO", fifo, couldNot},
        {"a folder", folder, couldNot},
        {"over the cap", huge, couldNot},
        {"a PDF that inflates to 2 GiB", bomb, couldNot},
        {"a host that refuses", refused, "The case sheet page could not be loaded."},
    };
    for (const Case &c : cases) {
        // Names the case in any failure raised during this iteration.
        SCOPED_TRACE(c.name);
        auto *sheet = openSheet(c.address);
        ASSERT_NE(sheet, nullptr);
        // Each case must end with a reason and no overlay, then Back clears the screen for the
        // next case.
        const QString reason = reasonShown(sheet);
        EXPECT_TRUE(reason.startsWith(c.reasonStart)) << reason.toStdString();
        // What the store says is a sentence of its own, not a capital mid-sentence.
        EXPECT_FALSE(reason.contains(QRegularExpression(": [A-Z]"))) << reason.toStdString();
        EXPECT_FALSE(overlayShown(sheet));
        sheet->back();
        platform::testing::drainEvents();
    }

    // A sheet that loads shows no reason.
    auto *sheet = openSheet(store("sheets/fine.html", html.toUtf8(), "text/html"));
    // An empty reason means the label is hidden and the stored page shows.
    EXPECT_EQ(reasonShown(sheet), QString());
    EXPECT_TRUE(pageText(sheet).contains("Right shoulder"));
}

TEST_F(CaseSheet, AStoredPdfIsDrawnApartFromTheDesk)
{
    struct Case
    {
        QString name;
        QByteArray pdf;
        int pages; // shown; 0: refused or shown, as long as the desk stays itself
    };
    std::vector<Case> cases = {
        {"a one-page sheet", testpdf::textPdf("Right shoulder"), 1},
        {"a ten-page scan at 300 dpi", testpdf::scannedPdf(10), 10},
    };
    // Hostile PDFs get pages 0, so refusal and display both pass, as long as the desk stays
    // responsive and within its memory bounds.
    for (const testpdf::Hostile &hostile : testpdf::hostilePdfs())
        cases.push_back({QString::fromUtf8(hostile.name), hostile.pdf, 0});
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A fresh object per case (sheets/1.pdf, sheets/2.pdf and so on), so no case reads
        // another's file.
        const QString address =
            store(QStringLiteral("sheets/%1.pdf").arg(++n), c.pdf, "application/pdf");
        auto *sheet = openSheet(address);
        ASSERT_NE(sheet, nullptr);
        // Finds the renderer through the PDF view's process id, or 0 while there is no view yet.
        testpdf::RendererWatch watch(
            [sheet] { return sheet->pdfView() ? sheet->pdfView()->renderer()->processId() : 0; });
        const QString reason = reasonShown(sheet);
        EXPECT_TRUE(watch.deskAnswered())
            << "the desk stopped answering for " << watch.longestGapMs() << " ms";
        // The renderer may peak only up to the PDF renderer's address-space limit. The desk's own
        // memory may rise by less than 300 MiB (300 << 20).
        EXPECT_LE(watch.rendererPeakBytes(), platform::PdfPages::kAddressSpaceBytes);
        EXPECT_LT(watch.deskRiseBytes(), qint64(300) << 20);
        // Stopped before back() deletes the sheet that the watch's lambda points into.
        watch.stop();
        EXPECT_FALSE(overlayShown(sheet));
        ASSERT_TRUE(sheet->pdfView());
        // A known-good PDF, or a hostile one that rendered, must show in the PDF view with no
        // reason. Otherwise the reason names the failure and the PDF view is hidden.
        if (c.pages > 0 || reason.isEmpty()) {
            EXPECT_EQ(reason, QString());
            EXPECT_TRUE(sheet->pdfView()->isVisible());
            EXPECT_FALSE(sheet->webview->isVisible());
            if (c.pages > 0) {
                EXPECT_EQ(sheet->pdfView()->pages().size(), c.pages);
            }
        } else {
            // Here the colon is required, because the failure's own text follows it.
            EXPECT_TRUE(reason.startsWith("The case sheet could not be loaded: "))
                << reason.toStdString();
            EXPECT_FALSE(sheet->pdfView()->isVisible());
        }
        sheet->back();
        platform::testing::drainEvents();
    }
}

// The desk's own window at both of its sizes, and a window that changes size once the page is
// shown: a one-page sheet, portrait or landscape, shows its top and can be dragged to its bottom.
TEST_F(CaseSheet, AOnePagePdfCanBeSeenWholeInTheDesksWindow)
{
    // The band colours that bandedPdf paints.
    const QColor top(20, 30, 40), bottom(220, 10, 10);
    int n = 0;
    for (const auto orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
        const QString address = store(QStringLiteral("sheets/banded-%1.pdf").arg(++n),
                                      bandedPdf(orientation), "application/pdf");
        // The two window sizes. Each is followed below by a switch to the other one.
        for (const QSize size : {QSize(1024, 768), QSize(1366, 1024)}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 x %3")
                             .arg(orientation == QPageLayout::Portrait ? "portrait" : "landscape")
                             .arg(size.width())
                             .arg(size.height())
                             .toStdString());
            window()->resize(size);
            auto *sheet = openSheet(address);
            ASSERT_NE(sheet, nullptr);
            ASSERT_EQ(reasonShown(sheet), QString());
            // Then the window changes size, as it does when the desk is moved between screens.
            for (const QSize then :
                 {size, size == QSize(1024, 768) ? QSize(1366, 1024) : QSize(1024, 768)}) {
                // The first pass keeps the size and the second swaps it; for example, 1024×768 is
                // followed by 1366×1024.
                window()->resize(then);
                platform::testing::drainEvents();
                platform::PdfPageView *view = sheet->pdfView();
                ASSERT_TRUE(view && view->isVisible());
                ASSERT_EQ(view->pages().size(), 1);
                // The page fills the view's width: its text is read at its size.
                ASSERT_EQ(view->pageRects().size(), 1);
                // The page may fall short of the viewport's width by at most 40 px.
                EXPECT_GE(view->pageRects().first().width(), view->viewport()->width() - 40);
                // Scrolling to the top first means the dark band must be in view.
                view->verticalScrollBar()->setValue(0);
                EXPECT_TRUE(showsColour(view->viewport(), top)) << "the top of the page";
                // Dragged by a finger from low in the view to its top, as often as it takes.
                for (int drag = 0; drag < 8 && !showsColour(view->viewport(), bottom); ++drag) {
                    QWidget *area = view->viewport();
                    // Starts 20 px above the bottom and moves up by height − 40, ending 20 px
                    // below the top; a 700 px viewport drags from y 680 to y 20.
                    const QPoint from(area->width() / 2, area->height() - 20);
                    const QPoint by(0, 40 - area->height());
                    QTest::mousePress(area, Qt::LeftButton, {}, from);
                    for (int step = 1; step <= 10; ++step) {
                        QTest::qWait(5); // the scroller reads a finger's speed from its pace
                        // Multiplying before dividing by 10 makes the last step land exactly on
                        // from + by.
                        QTest::mouseMove(area, from + by * step / 10);
                    }
                    QTest::mouseRelease(area, Qt::LeftButton, {}, from + by);
                    // Waits for any flick to come to rest before the red band is looked for again.
                    waitUntil(
                        [&] { return QScroller::scroller(area)->state() == QScroller::Inactive; });
                }
                EXPECT_TRUE(showsColour(view->viewport(), bottom)) << "the bottom of the page";
            }
            sheet->back();
            platform::testing::drainEvents();
        }
    }
    // Leaves the window at 1366×1024 after the loops have changed its size.
    window()->resize(1366, 1024);
}

TEST_F(CaseSheet, BackAndEscapeLeaveWhileAPageLoads)
{
    // One silent server for both cases, so each sheet is still loading when it is left.
    PageServer server({}, true);
    struct Case
    {
        const char *name;
        std::function<void(clinical::CaseSheetViewController *)> leave;
    };
    const Case cases[] = {
        {"Back",
         [](clinical::CaseSheetViewController *sheet) {
             // Whatever is on top where the button is takes the touch.
             QWidget *top = sheet->window();
             // Clicks whatever widget lies at the button's centre, so an overlay on top would take
             // the click and the screen would stay.
             QWidget *hit =
                 top->childAt(sheet->btn_back->mapTo(top, sheet->btn_back->rect().center()));
             ASSERT_TRUE(hit);
             QTest::mouseClick(
                 hit, Qt::LeftButton, {},
                 hit->mapFrom(top, sheet->btn_back->mapTo(top, sheet->btn_back->rect().center())));
         }},
        {"Escape",
         [](clinical::CaseSheetViewController *sheet) {
             sheet->webview->setFocus();
             // The key goes to the focused widget when there is one, which may be an inner child
             // of the web view.
             QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                         : sheet->webview,
                             Qt::Key_Escape);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // QPointer becomes null when the screen is deleted, which is how leaving is detected.
        QPointer<clinical::CaseSheetViewController> sheet = openSheet(server.address());
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(sheet->isLoading());
        // Only the page is covered: the header and the tabs take touches.
        EXPECT_TRUE(overlayShown(sheet));
        // The overlay covers only the page and never the whole window.
        EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
        c.leave(sheet);
        ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }, 5000));
        EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
    }
}

TEST_F(CaseSheet, AStoredSheetIsReadWithinTheCap)
{
    // The same upload-then-address chain as the fixture's store, fixed to text/html.
    const auto store = [&](const QString &path, const QByteArray &bytes) {
        cloud::StorageReference object = cloud::Storage::storage().reference().child(path);
        std::optional<QUrl> address;
        object.putData(bytes, "text/html",
                       [&](const cloud::StorageMetadata *, const cloud::Error *) {
                           object.downloadURL([&](const QUrl *url, const cloud::Error *) {
                               address = url ? *url : QUrl();
                           });
                       });
        EXPECT_TRUE(waitUntil([&] { return address.has_value(); }));
        return address.value_or(QUrl()).toString(QUrl::FullyEncoded);
    };
    const QString small = store("sheets/small.html", "<html><body>Right shoulder</body></html>");
    const QString huge = store("sheets/huge.html", "<html><body>too much</body></html>");
    // 1.5 GB on disk (sparse): refused by its size, never read into memory.
    QFile file(storePath() + ".objects/sheets/huge.html");
    ASSERT_TRUE(file.resize(qint64(1536) * 1024 * 1024));

    auto *sheet = openSheet(small);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }, 30000));
    EXPECT_TRUE(pageText(sheet).contains("Right shoulder"));
    sheet->back();
    platform::testing::drainEvents();

    // Given up (perhaps already while the screen opened): no overlay, nothing shown.
    sheet = openSheet(huge);
    ASSERT_TRUE(waitUntil([&] { return !sheet->isLoading(); }, 10000));
    EXPECT_FALSE(overlayShown(sheet));
    // resize keeps the original bytes at the start, so their absence shows the file was never read
    // into the page.
    EXPECT_FALSE(pageText(sheet).contains("too much"));
}
