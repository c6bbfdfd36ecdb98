/*
 * Shows the first stored receipt of a paid appointment. viewDidLoad builds a title bar, a status
 * line and a PDF page view, and loads the receipt only when its address passes
 * isStoredReceiptAddress. load reads the bytes through loadStoredReceipt under the busy overlay
 * and a timer, then hands them to the page view. Every ending (drawn, failed, read error or
 * timeout) goes through finishLoad, which drops the overlay, sets the status line and emits
 * loadFinished. A generation counter lets only the newest load's answers count, and the bytes
 * become m_pdf, which Print uses, only once the page view reports them drawn.
 */
#include "showConsultationTableViewController.h"

#include "ReceiptPrint.h"
#include "StoredReceipt.h"

#include "app/SharedClass.h"
#include "platform/NavigationController.h"
#include "platform/PdfGuard.h"
#include "platform/PdfPageView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace billing {

showConsultationTableViewController::showConsultationTableViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

showConsultationTableViewController::~showConsultationTableViewController()
{
    // Stops a pending timeout from firing for this screen once it is gone.
    m_timeoutItem.cancel();
}

void showConsultationTableViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("showconsultation"));
    setTitle(tr("Receipt"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("receiptTitleBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(
        QStringLiteral("QWidget#receiptTitleBar { background: #FFFFFF; "
                       "border-bottom: 1px solid #DCE5EF; }"
                       "QLabel#receiptTitle { font-size: 20px; font-weight: 600; }"));
    bar->setFixedHeight(72);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 4, 16, 4);
    btn_back = new QPushButton(tr("\u2039 Back"), bar);
    btn_back->setObjectName(QStringLiteral("btn_back"));
    auto *title = new QLabel(tr("Consultation Receipt"), bar);
    title->setObjectName(QStringLiteral("receiptTitle"));
    title->setAlignment(Qt::AlignCenter);
    btn_print = new QPushButton(tr("Print"), bar);
    btn_print->setObjectName(QStringLiteral("btn_print"));
    barLayout->addWidget(btn_back);
    barLayout->addWidget(title, 1);
    barLayout->addWidget(btn_print);
    root->addWidget(bar);

    lbl_status = new QLabel(this);
    lbl_status->setObjectName(QStringLiteral("lbl_status"));
    lbl_status->setTextFormat(Qt::PlainText);
    lbl_status->setAlignment(Qt::AlignCenter);
    lbl_status->setWordWrap(true);
    lbl_status->setStyleSheet(QStringLiteral("color: #5B6B7C; font-size: 16px; padding: 12px;"));
    lbl_status->hide();
    root->addWidget(lbl_status);

    webview = new platform::PdfPageView(this);
    webview->setObjectName(QStringLiteral("webview"));
    webview->setStyleSheet(QStringLiteral("background: #E4EAF0;"));
    root->addWidget(webview, 1);
    connect(webview, &platform::PdfPageView::loaded, this, [this] {
        // Renderer answers count only while a load holds the busy token. The drawn bytes move into
        // m_pdf, and m_drawing is left empty.
        if (!m_busy.isHeld())
            return;
        m_pdf = std::exchange(m_drawing, {});
        finishLoad(true, {});
    });
    connect(webview, &platform::PdfPageView::failed, this, [this](const QString &reason) {
        if (!m_busy.isHeld())
            return;
        // A failed drawing throws away the new bytes, and m_pdf keeps any receipt shown before.
        m_drawing.clear();
        finishLoad(false, reason);
    });

    connect(btn_back, &QPushButton::clicked, this, &showConsultationTableViewController::back);
    connect(btn_print, &QPushButton::clicked, this,
            &showConsultationTableViewController::print_receipt);

    // With no appointment, no consultation, or an unset or empty image address, the view stays
    // blank and the status line stays hidden. Only the first consultation's image is ever used.
    if (!appointmentObject || appointmentObject->consultation.isEmpty())
        return;
    const std::optional<QString> &image = appointmentObject->consultation.constFirst().image;
    if (!image || image->isEmpty())
        return;
    if (!isStoredReceiptAddress(*image)) {
        // Only the storage's own PDFs are loaded.
        lbl_status->setText(tr("This receipt's address is not one of the desk's stored files, "
                               "so it is not opened."));
        lbl_status->show();
        return;
    }
    load(*image);
}

void showConsultationTableViewController::load(const QString &address)
{
    m_address = address;
    // Each load gets a new generation, so answers from the read or the timer of an earlier load
    // see a different number and are ignored.
    const int generation = ++m_generation;
    m_busy = SharedClass::sharedInstance().makeLoadingView();
    m_timeoutItem.cancel();
    m_timeoutItem = platform::Dispatch::mainAfter(
        m_timeout,
        [this, generation] {
            // Acts only if this is still the current load and it has not yet finished. With
            // m_timeout at 60 the reason reads "within 60 seconds", printed with no decimals.
            if (generation != m_generation || !m_busy.isHeld())
                return;
            ++m_generation; // a late answer is dropped
            webview->cancel();
            m_drawing.clear();
            finishLoad(false, tr("it did not arrive within %1 seconds.").arg(m_timeout, 0, 'f', 0));
        },
        this);
    loadStoredReceipt(address, this,
                      [this, generation](const QByteArray *pdf, const QString &error) {
                          if (generation != m_generation)
                              return;
                          // A null buffer means the read failed, and its error becomes the shown
                          // reason.
                          if (!pdf)
                              return finishLoad(false, error);
                          // Drawn apart from the desk: nothing of the PDF runs here.
                          m_drawing = *pdf;
                          // m_drawing holds the bytes until the page view's loaded or failed
                          // signal settles them.
                          webview->load(m_drawing);
                      });
}

void showConsultationTableViewController::finishLoad(bool shown, const QString &error)
{
    m_timeoutItem.cancel();
    SharedClass::sharedInstance().hideLoadingView(m_busy);
    if (shown) {
        lbl_status->hide();
        // When the document has more pages than the view drew, say 5 against 3, the status reads
        // "The first 3 of the receipt's 5 pages are shown."; otherwise it stays hidden.
        const int pages = webview->documentPages();
        if (pages > webview->pages().size()) {
            lbl_status->setText(tr("The first %1 of the receipt's %2 pages are shown.")
                                    .arg(webview->pages().size())
                                    .arg(pages));
            lbl_status->show();
        }
    } else {
        // The view keeps what it showed; a line says why nothing new came.
        lbl_status->setText(error.isEmpty() ? tr("The stored receipt could not be read.")
                                            : platform::PdfGuard::withReason(
                                                  tr("The receipt could not be loaded"), error));
        lbl_status->show();
    }
    emit loadFinished(shown);
}

void showConsultationTableViewController::back()
{
    // Leaves by popping the navigation stack when there is one, else by asking the presenter to
    // dismiss; with neither, nothing happens.
    if (platform::NavigationController *nav = navigationController())
        nav->popViewController(true);
    else if (ViewController *presenter = presentingViewController())
        presenter->dismiss(true);
}

void showConsultationTableViewController::print_receipt()
{
    // m_pdf stays empty until a drawing succeeds, so Print before that only shows an alert.
    if (m_pdf.isEmpty()) {
        SharedClass::sharedInstance().alert(this, tr("Print"),
                                            tr("There is no receipt shown to print."));
        return;
    }
    printReceipt(this, m_pdf, appointmentObject.get());
}

} // namespace billing
