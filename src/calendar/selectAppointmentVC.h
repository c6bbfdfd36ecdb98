#pragma once

// The appointment popup over the dimmed calendar: who and when, with confirm, reschedule and
// contact.

#include "CalendarProtocols.h"

#include "platform/ViewController.h"

class QPushButton;

namespace calendar {

class selectAppointmentDetailTVC;

class selectAppointmentVC : public platform::ViewController
{
    Q_OBJECT
public:
    explicit selectAppointmentVC(QWidget *parent = nullptr);

    rescheduleDelegateProtocol *delegate = nullptr;
    QPushButton *btn_bg = nullptr; // the dimmed backdrop; a tap on it closes the popup
    model::AppointmentPtr appointmentObject;
    selectAppointmentDetailTVC *selectAppointmentTVC = nullptr;

    void close();
    void setupAppointmentDetails();
    void callbuttonPressed();
    void reschedule();
    void confirm();

    // "Asha(F)": the first name and the gender's initial, M when there is none.
    static QString nameWithGender(const model::FirebaseAppointmentObject &appointment);

protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    selectAppointmentDetailTVC *m_detail = nullptr; // child widget
};

} // namespace calendar
