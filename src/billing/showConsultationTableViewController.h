#pragma once

// The receipt viewer (scene "showconsultation"): the first stored receipt of a paid appointment,
// read from the object storage and drawn by the page renderer (platform::PdfPageView, in a
// process of its own), under the busy overlay while it loads (at most 60 seconds for the read,
// the renderer's own limits for the drawing); Print prints what is shown.

#include "app/ScreenHandoffs.h"
#include "model/FirebaseAppointmentObject.h"
#include "platform/BusyOverlay.h"
#include "platform/Dispatch.h"
#include "platform/ViewController.h"

#include <QByteArray>

class QLabel;
class QPushButton;

namespace platform {
class PdfPageView;
}

namespace billing {

class showConsultationTableViewController : public platform::ViewController,
                                            public AppointmentHandoff
{
    Q_OBJECT
public:
    explicit showConsultationTableViewController(QWidget *parent = nullptr);
    ~showConsultationTableViewController() override;

    void setAppointmentObject(model::AppointmentPtr appointment) override
    {
        appointmentObject = std::move(appointment);
    }

    model::AppointmentPtr appointmentObject;
    platform::PdfPageView *webview = nullptr;
    QPushButton *btn_back = nullptr;
    QPushButton *btn_print = nullptr;
    QLabel *lbl_status = nullptr;

    void back();
    void print_receipt();

    // The address being shown or loaded; empty when none.
    QString address() const { return m_address; }
    bool isLoading() const { return m_busy.isHeld(); }
    // The shown receipt's bytes; empty until one is shown.
    const QByteArray &pdf() const { return m_pdf; }

    // Seconds a load may take; tests shorten it.
    void setTimeout(double seconds) { m_timeout = seconds; }

signals:
    // A load ended: shown, failed or timed out.
    void loadFinished(bool shown);

protected:
    void viewDidLoad() override;

private:
    void load(const QString &address);
    void finishLoad(bool shown, const QString &error);

    QByteArray m_pdf;
    QByteArray m_drawing;
    QString m_address;
    platform::BusyOverlay::Token m_busy;
    platform::DispatchWorkItem m_timeoutItem;
    double m_timeout = 60;
    int m_generation = 0;
};

} // namespace billing
