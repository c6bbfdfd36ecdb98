#pragma once

// The case sheet of one appointment in a web view: the page at the appointment's stored
// "case_sheet_url", when that is an http(s) or object-storage address. A stored PDF is drawn by
// the page renderer (platform::PdfPageView, in a process of its own) instead. The busy overlay
// covers the page from the start of each navigation until it finishes, fails or runs out of time;
// the header's Back, the tabs and Escape leave the screen meanwhile. A sheet that cannot be shown
// (no address, one that may not load, a stored object refused or missing, a failed or timed-out
// load) shows why in the page's place.

#include "app/ScreenHandoffs.h"
#include "platform/BusyOverlay.h"
#include "platform/ViewController.h"

#include <QPointer>

class QLabel;
class QPushButton;
class QTimer;
class QWebEngineView;

namespace platform {
class PdfPageView;
}

namespace clinical {

class CaseSheetViewController : public platform::ViewController, public ::AppointmentHandoff
{
    Q_OBJECT
public:
    explicit CaseSheetViewController(QWidget *parent = nullptr);
    ~CaseSheetViewController() override;

    // How long a navigation may take before it is given up (60 s; tests shorten it). Test
    // support only.
    static void setNavigationTimeoutForTesting(int milliseconds);

    void setAppointmentObject(model::AppointmentPtr appointment) override
    {
        appointmentObject = std::move(appointment);
    }

    model::AppointmentPtr appointmentObject;
    QWebEngineView *webview = nullptr;
    QPushButton *btn_back = nullptr;
    // The stored PDF's pages; null until a PDF is loaded.
    platform::PdfPageView *pdfView() const;

    bool isLoading() const { return m_busy.isHeld(); }
    // Why no sheet is shown, in the page's place; null while the page is shown.
    QLabel *reasonLabel() const { return m_reason; }
    QString reason() const;
    // The part of the screen the overlay covers while a page loads.
    QWidget *page() const { return m_page; }
    void back();

signals:
    // A navigation ended: loaded, failed or timed out.
    void navigationEnded(bool ok);

protected:
    void viewDidLoad() override;

private:
    void started();
    void ended(bool ok);
    void showReason(const QString &text);
    void showPdf(const QByteArray &pdf);

    QWidget *m_page = nullptr;
    platform::BusyOverlay::Token m_busy;
    QTimer *m_timeout = nullptr;
    QLabel *m_reason = nullptr;
    QPointer<platform::PdfPageView> m_pdf;
};

} // namespace clinical
