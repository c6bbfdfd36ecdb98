#pragma once

// The consent form of one appointment: the patient signs on the canvas; Submit stores the
// signature as a JPEG and writes its address into the appointment as "consent_form". The screen
// stays until the write's outcome is known.

#include "app/ScreenHandoffs.h"
#include "platform/BusyOverlay.h"
#include "platform/ViewController.h"

class QLabel;
class QPushButton;

namespace platform {
class StoreTrouble;
}

namespace clinical {

class CanvasView;

class consentFormViewController : public platform::ViewController, public ::AppointmentHandoff
{
    Q_OBJECT
public:
    explicit consentFormViewController(QWidget *parent = nullptr);

    void setAppointmentObject(model::AppointmentPtr appointment) override
    {
        patientData = std::move(appointment);
    }

    model::AppointmentPtr patientData;
    CanvasView *img_signature = nullptr;
    QWidget *view_signature_popup = nullptr;
    QLabel *lbl_date = nullptr;
    QLabel *lbl_patient_id = nullptr;
    QPushButton *btn_get_signature = nullptr;
    QPushButton *btn_reset = nullptr;
    QPushButton *btn_submit = nullptr;
    QPushButton *btn_back = nullptr;
    platform::StoreTrouble *trouble = nullptr;

    bool isSubmitting() const { return m_busy.isHeld(); }

    // actions
    void getSignature();
    void reset();
    void submit();
    void back();

signals:
    void submitted(const QString &address);

protected:
    void viewDidLoad() override;

private:
    void writeAddress(const QString &address);
    void failed(const QString &message);

    platform::BusyOverlay::Token m_busy;
};

} // namespace clinical
