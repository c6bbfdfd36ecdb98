/*
 * Shows an appointment's case sheet inside the page area under a header. viewDidLoad picks the
 * source. A blank or unloadable stored address shows a reason. An object-storage download address
 * is read through PdfGuard and goes to a PdfPageView if it is a PDF, or into the web view
 * otherwise. Any other address loads in the web view. started and ended bracket each navigation:
 * started holds one busy overlay and restarts the single-shot timeout, and ended releases both and
 * emits navigationEnded. showReason puts a label in place of the web view and the PDF.
 */
#include "CaseSheetViewController.h"

#include "CaseSheetState.h"
#include "ScreenHeader.h"

#include "cloud/Storage.h"
#include "platform/ImageLoader.h"
#include "platform/NavigationController.h"
#include "platform/PdfGuard.h"
#include "platform/PdfPageView.h"
#include "platform/StoreText.h"

#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace clinical {

int &internal::navigationTimeout()
{
    // There is one value per process, starting at 60000 ms; the test setter writes through this
    // reference.
    static int ms = kNavigationTimeoutMs;
    return ms;
}

CaseSheetViewController::CaseSheetViewController(QWidget *parent) : platform::ViewController(parent)
{
    setObjectName(QStringLiteral("casesheet"));
    setTitle(QStringLiteral("Case Sheet"));
}

CaseSheetViewController::~CaseSheetViewController() = default;

void CaseSheetViewController::viewDidLoad()
{
    setBackgroundColor(Qt::white);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *header = new ScreenHeader(title(), this);
    btn_back = header->backButton();
    connect(btn_back, &QPushButton::clicked, this, &CaseSheetViewController::back);
    outer->addWidget(header);
    // The overlay covers the page alone: the way back, the tabs and Escape work while it loads.
    m_page = new QWidget(this);
    m_page->setObjectName(QStringLiteral("casesheetPage"));
    auto *pageLayout = new QVBoxLayout(m_page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    webview = new QWebEngineView(m_page);
    webview->setObjectName(QStringLiteral("webview"));
    pageLayout->addWidget(webview);
    outer->addWidget(m_page, 1);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works while focus is anywhere inside this screen, the web view included.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &CaseSheetViewController::back);
    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    // On timeout the web load and any PDF render are stopped. A reason shows only while the
    // overlay is still held, then the navigation ends as failed.
    connect(m_timeout, &QTimer::timeout, this, [this] {
        webview->stop();
        if (m_pdf)
            m_pdf->cancel();
        if (m_busy.isHeld())
            showReason(tr("The case sheet took too long to load and was given up."));
        ended(false);
    });
    connect(webview, &QWebEngineView::loadStarted, this, &CaseSheetViewController::started);
    connect(webview, &QWebEngineView::loadFinished, this, [this](bool ok) {
        // After an earlier end has released the overlay, a late failure does not replace the
        // reason already shown.
        if (!ok && m_busy.isHeld())
            showReason(tr("The case sheet page could not be loaded."));
        ended(ok);
    });

    const QString stored =
        appointmentObject ? appointmentObject->caseSheetURL.value_or(QString()) : QString();
    const QUrl address = platform::loadableStoreAddress(stored);
    // A blank address is checked first, so it reads as "no case sheet" rather than as an address
    // the desk refuses.
    if (stored.trimmed().isEmpty()) {
        showReason(tr("There is no case sheet for this appointment."));
        return;
    }
    if (address.isEmpty()) {
        showReason(tr("The case sheet's address is not one the desk opens, so it is not "
                      "shown."));
        return;
    }
    if (cloud::Storage::isDownloadUrl(address)) {
        // The web engine cannot reach the object storage: its bytes are read on a worker,
        // within the cap (a PDF checked as well), and handed over.
        started();
        platform::PdfGuard::readStoredDocument(
            address, cloud::kMaxObjectReadBytes, this,
            [this](const QByteArray &bytes, const QString &contentType, const QString &error) {
                if (!error.isEmpty()) {
                    qWarning().noquote() << "case sheet:" << error;
                    showReason(platform::PdfGuard::withReason(
                        tr("The case sheet could not be loaded"), error));
                    ended(false);
                    return;
                }
                // Either the declared type or the bytes themselves mark a PDF.
                if (contentType.startsWith(QLatin1String("application/pdf")) ||
                    platform::PdfGuard::isPdf(bytes)) {
                    showPdf(bytes);
                    return;
                }
                // Other content goes to the web view with about:blank as its base address.
                webview->setContent(bytes, contentType, QUrl(QStringLiteral("about:blank")));
            });
        return;
    }
    started(); // at once: the engine reports the start a moment later
    webview->load(address);
}

platform::PdfPageView *CaseSheetViewController::pdfView() const
{
    return m_pdf;
}

void CaseSheetViewController::showPdf(const QByteArray &pdf)
{
    // The PDF view and its connections are made once; a later PDF reuses them.
    if (!m_pdf) {
        m_pdf = new platform::PdfPageView(m_page);
        m_pdf->setObjectName(QStringLiteral("pdfPages"));
        m_pdf->setStyleSheet(QStringLiteral("background: #E4EAF0;"));
        m_pdf->hide();
        m_page->layout()->addWidget(m_pdf);
        // Once the pages render, they replace both the web view and any reason.
        connect(m_pdf, &platform::PdfPageView::loaded, this, [this] {
            webview->hide();
            if (m_reason)
                m_reason->hide();
            m_pdf->show();
            ended(true);
        });
        connect(m_pdf, &platform::PdfPageView::failed, this, [this](const QString &reason) {
            qWarning().noquote() << "case sheet:" << reason;
            showReason(
                platform::PdfGuard::withReason(tr("The case sheet could not be loaded"), reason));
            ended(false);
        });
    }
    m_pdf->load(pdf);
}

void CaseSheetViewController::showReason(const QString &text)
{
    // The label is made once and then reused for every later reason.
    if (!m_reason) {
        m_reason = new QLabel(m_page);
        m_reason->setObjectName(QStringLiteral("lbl_reason"));
        m_reason->setTextFormat(Qt::PlainText);
        m_reason->setWordWrap(true);
        m_reason->setAlignment(Qt::AlignCenter);
        m_reason->setTextInteractionFlags(Qt::NoTextInteraction);
        m_reason->setStyleSheet(
            QStringLiteral("color: #1F2D3D; font-size: 20px; padding: 32px; background: white;"));
        m_reason->setMinimumHeight(88);
        m_page->layout()->addWidget(m_reason);
    }
    // The reason text may carry what the store said (a path, an address): shown as written.
    platform::setStoreText(m_reason, text);
    // Only the reason stays visible in the page area.
    webview->hide();
    if (m_pdf)
        m_pdf->hide();
    m_reason->show();
}

QString CaseSheetViewController::reason() const
{
    // Empty when no reason was ever shown or a loaded PDF has hidden it.
    return m_reason && !m_reason->isHidden() ? m_reason->text() : QString();
}

void CaseSheetViewController::started()
{
    // Repeated starts, such as the early call and the engine's later loadStarted, share one
    // overlay and only restart the timer.
    if (!m_busy.isHeld())
        m_busy = platform::BusyOverlay::showOver(m_page);
    m_timeout->start(internal::navigationTimeout());
}

void CaseSheetViewController::ended(bool ok)
{
    // Once both the overlay and the timer are released, a second end emits nothing, so
    // navigationEnded fires once per navigation.
    if (!m_busy.isHeld() && !m_timeout->isActive())
        return;
    m_timeout->stop();
    m_busy.release();
    emit navigationEnded(ok);
}

void CaseSheetViewController::back()
{
    // Inside a navigation stack it pops; shown on its own, it dismisses.
    if (platform::NavigationController *nav = navigationController())
        nav->popViewController(true);
    else
        dismiss(true);
}

} // namespace clinical
