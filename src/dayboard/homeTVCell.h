#pragma once

// One row of the day board: a card with the patient's photo, name and gender initial, age,
// area (or address), displayed identifier, complaint, time, room, the notes / call / flag
// buttons and the status image. It only shows a record; the buttons' actions are the board's.

#include "model/FirebaseAppointmentObject.h"
#include "platform/TableViewCell.h"

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

namespace dayboard {

class homeTVCell : public platform::TableViewCell
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 124;

    explicit homeTVCell(QWidget *parent = nullptr);

    void configure(const model::AppointmentPtr &appointment);

    // The named image an image outlet shows now ("flag0", "booked" ...).
    static QString imageNameOf(const QWidget *widget);
    // The row image of a status code: 0 "booked" ... 4 "checkedout", anything else "no_show".
    static QString statusImageName(std::optional<qint64> status);
    static QString statusTitle(std::optional<qint64> status);
    static QColor statusColor(std::optional<qint64> status);

    QLabel *profileImg = nullptr;
    QLabel *userName = nullptr;
    QLabel *timing = nullptr;
    QFrame *timingBackgroundView = nullptr;
    QLabel *complaint = nullptr;
    QLabel *age = nullptr;
    QLabel *address = nullptr;
    QLabel *patientId = nullptr;
    QLabel *roomNumber = nullptr;
    QLabel *numberVisitLbl = nullptr;
    QLabel *numberOfVisitColor = nullptr;
    QLabel *status1 = nullptr;
    QPushButton *btn_flag = nullptr;
    QPushButton *btn_notes = nullptr;
    QPushButton *btn_call = nullptr;
    QToolButton *btn_status = nullptr;
    QLabel *img_status = nullptr;
    QLabel *img_icon1 = nullptr; // consent form on file
    QLabel *img_icon2 = nullptr; // consultation paid

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_stripe;
};

} // namespace dayboard
