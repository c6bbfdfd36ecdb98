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
    // The rows' look, set once on the table that holds them (one sheet for every row is
    // parsed once instead of once a row).
    static QString styleSheet();

    // The named image an image outlet shows now ("flag0", "booked" ...).
    static QString imageNameOf(const QWidget *widget);
    // The row image of a status code: 0 "booked" ... 4 "checkedout", anything else "no_show".
    static QString statusImageName(std::optional<qint64> status);
    static QString statusTitle(std::optional<qint64> status);
    static QColor statusColor(std::optional<qint64> status);
    // True when a row filled from `a` looks exactly like one filled from `b`.
    static bool showsSame(const model::FirebaseAppointmentObject &a,
                          const model::FirebaseAppointmentObject &b);
    // True when the cell shows now what it would show for `record`.
    bool shows(const model::FirebaseAppointmentObject &record) const
    {
        return m_shown && showsSame(*m_shown, record);
    }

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
    // A copy, as shown: records are shared and may change in place after configure().
    std::optional<model::FirebaseAppointmentObject> m_shown;
};

} // namespace dayboard
