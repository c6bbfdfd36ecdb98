/*
 * Builds the appointment detail card: a header with photo, name and a Contact button, three
 * caption-and-value rows, then a two-column grid of six action buttons. The constructor does
 * nothing, so every widget pointer stays unset until viewDidLoad runs. The value labels are
 * created without a parent and are reparented into their rows by detailRow.
 */
#include "selectAppointmentDetailTVC.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace calendar {

selectAppointmentDetailTVC::selectAppointmentDetailTVC(QWidget *parent)
    : platform::ViewController(parent)
{
}

// Puts a fixed 130-wide caption beside a value label that takes the rest of the width. The row
// height is taken from the class's heightForRow(1).
static QWidget *detailRow(QWidget *parent, const QString &caption, QLabel *value)
{
    auto *row = new QWidget(parent);
    row->setFixedHeight(selectAppointmentDetailTVC::heightForRow(1));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(24, 0, 24, 0);
    auto *name = new QLabel(caption, row);
    name->setStyleSheet(QStringLiteral("color: #5A6B7D; font-size: 15px;"));
    name->setFixedWidth(130);
    // Takes the label in, so it is destroyed with the row.
    value->setParent(row);
    // Plain text keeps markup characters in names or complaints from being read as rich text.
    value->setTextFormat(Qt::PlainText);
    value->setStyleSheet(QStringLiteral("color: #1F2D3D; font-size: 17px; font-weight: 600;"));
    layout->addWidget(name);
    layout->addWidget(value, 1);
    return row;
}

void selectAppointmentDetailTVC::viewDidLoad()
{
    setBackgroundColor(Qt::white);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 18);
    column->setSpacing(0);

    auto *top = new QWidget(this);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(24, 22, 24, 14);
    topRow->setSpacing(16);
    img_profile = new QLabel(top);
    img_profile->setObjectName(QStringLiteral("img_profile"));
    img_profile->setFixedSize(84, 84);
    img_profile->setScaledContents(true);
    // A radius of 42 is half of 84, so the rounded corners meet in a circle.
    img_profile->setStyleSheet(QStringLiteral("border-radius: 42px; background: #E4E9EF;"));
    lbl_name = new QLabel(top);
    lbl_name->setObjectName(QStringLiteral("lbl_name"));
    lbl_name->setTextFormat(Qt::PlainText);
    lbl_name->setStyleSheet(QStringLiteral("color: #1F2D3D; font-size: 26px; font-weight: 700;"));
    btn_call = new QPushButton(QStringLiteral("Contact"), top);
    btn_call->setObjectName(QStringLiteral("btn_call"));
    topRow->addWidget(img_profile);
    topRow->addWidget(lbl_name, 1);
    topRow->addWidget(btn_call);
    column->addWidget(top);

    view_time_bg = new QWidget(this);
    view_time_bg->setObjectName(QStringLiteral("view_time_bg"));
    // Created without a parent; detailRow below gives each of these labels its row as parent.
    lbl_appointment_time = new QLabel;
    lbl_appointment_time->setObjectName(QStringLiteral("lbl_appointment_time"));
    lbl_complaint = new QLabel;
    lbl_complaint->setObjectName(QStringLiteral("lbl_complaint"));
    lbl_patientid = new QLabel;
    lbl_patientid->setObjectName(QStringLiteral("lbl_patientid"));
    column->addWidget(detailRow(this, QStringLiteral("Time"), lbl_appointment_time));
    column->addWidget(detailRow(this, QStringLiteral("Complaint"), lbl_complaint));
    column->addWidget(detailRow(this, QStringLiteral("Patient ID"), lbl_patientid));
    column->addSpacing(14);

    btn_confirm = new QPushButton(QStringLiteral("Confirm"), this);
    btn_reschedule = new QPushButton(QStringLiteral("Reschedule"), this);
    btn_cancel_appointment = new QPushButton(QStringLiteral("Cancel Appointment"), this);
    btn_block = new QPushButton(QStringLiteral("Block"), this);
    btn_view_case_sheet = new QPushButton(QStringLiteral("Case Sheet"), this);
    btn_edit = new QPushButton(QStringLiteral("Edit"), this);
    btn_confirm->setObjectName(QStringLiteral("btn_confirm"));
    btn_reschedule->setObjectName(QStringLiteral("btn_reschedule"));
    btn_cancel_appointment->setObjectName(QStringLiteral("btn_cancel_appointment"));
    btn_block->setObjectName(QStringLiteral("btn_block"));
    btn_view_case_sheet->setObjectName(QStringLiteral("btn_view_case_sheet"));
    btn_edit->setObjectName(QStringLiteral("btn_edit"));
    // Not const because replace below edits it in place.
    QString primary = QStringLiteral(
        "QPushButton { background: #3688D2; color: white; border: none; border-radius: 10px;"
        " font-size: 17px; font-weight: 600; min-height: 52px; }"
        "QPushButton:pressed { background: #2A6FAF; }");
    const QString secondary =
        QStringLiteral("QPushButton { background: white; color: #3688D2; border: 1px solid #3688D2;"
                       " border-radius: 10px; font-size: 16px; min-height: 48px; }"
                       "QPushButton:pressed { background: #E3F0FC; }");
    // Must run before the replace: after it, primary holds the orange "#F95D06" variant, so a
    // later use would style Confirm orange too.
    btn_confirm->setStyleSheet(primary);
    btn_reschedule->setStyleSheet(
        primary.replace(QStringLiteral("#3688D2"), QStringLiteral("#F95D06")));
    // Contact and four actions share the outlined style.
    for (QPushButton *b :
         {btn_call, btn_cancel_appointment, btn_block, btn_view_case_sheet, btn_edit})
        b->setStyleSheet(secondary);
    // Three rows of two: Confirm and Reschedule, Case Sheet and Edit, then Block and Cancel
    // Appointment.
    auto *grid = new QGridLayout;
    grid->setContentsMargins(24, 0, 24, 0);
    grid->setSpacing(12);
    grid->addWidget(btn_confirm, 0, 0);
    grid->addWidget(btn_reschedule, 0, 1);
    grid->addWidget(btn_view_case_sheet, 1, 0);
    grid->addWidget(btn_edit, 1, 1);
    grid->addWidget(btn_block, 2, 0);
    grid->addWidget(btn_cancel_appointment, 2, 1);
    column->addLayout(grid);
}

} // namespace calendar
