#pragma once

// The detail card of the appointment popup: picture, name with the gender's initial, slot,
// complaint, patient id and the action buttons.

#include "platform/ViewController.h"

class QLabel;
class QPushButton;

namespace calendar {

class selectAppointmentDetailTVC : public platform::ViewController
{
    Q_OBJECT
public:
    explicit selectAppointmentDetailTVC(QWidget *parent = nullptr);

    QWidget *view_time_bg = nullptr;
    QLabel *lbl_name = nullptr;
    QPushButton *btn_call = nullptr;
    QLabel *img_profile = nullptr;
    QLabel *lbl_appointment_time = nullptr;
    QLabel *lbl_complaint = nullptr;
    QLabel *lbl_patientid = nullptr;
    QPushButton *btn_cancel_appointment = nullptr;
    QPushButton *btn_confirm = nullptr;
    QPushButton *btn_block = nullptr;
    QPushButton *btn_view_case_sheet = nullptr;
    QPushButton *btn_edit = nullptr;
    QPushButton *btn_reschedule = nullptr;

    // Row 0 sizes itself (-1); every other row is 46 points high.
    static int heightForRow(int row) { return row == 0 ? -1 : 46; }

protected:
    void viewDidLoad() override;
};

} // namespace calendar
