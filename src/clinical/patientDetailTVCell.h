#pragma once

// A patient's information as one table row: picture, name, ids, contact, complaints and the
// appointment time, with the message-preference button. It styles its time backdrop and button
// as the information sheet does; no screen fills or shows it yet.

#include "platform/TableViewCell.h"

class QLabel;
class QPushButton;

namespace clinical {

class patientDetailTVCell : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit patientDetailTVCell(QWidget *parent = nullptr);

    QPushButton *btn_msg_preferance = nullptr;
    QLabel *patientName = nullptr;
    QLabel *patientProfilePic = nullptr;
    QLabel *complaint = nullptr;
    QLabel *patientId = nullptr;
    QLabel *age = nullptr;
    QLabel *mobileNumber = nullptr;
    QLabel *email = nullptr;
    QLabel *address = nullptr;
    QLabel *symptoms = nullptr;
    QLabel *timing = nullptr;
    QWidget *timingBackgroundView = nullptr;
};

} // namespace clinical
