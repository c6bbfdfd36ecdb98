#pragma once

// The room popup (scene "roompopup"): the receptionist picks treatment room 1 or 2 and allocates
// it. Each choice is reported with "room1" / "room2" (and "room2" again as it loads, so every
// popup starts at room 2); allocate posts "allocate" with the appointment and the patient's
// name. The day board writes the allocation and closes the popup.

#include "model/FirebaseAppointmentObject.h"
#include "platform/ViewController.h"

#include <QPixmap>

class QPushButton;

namespace dayboard {

class roomAllocationPopupViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit roomAllocationPopupViewController(QWidget *parent = nullptr);

    model::AppointmentPtr appointmentObject;

    QPushButton *btn_room1 = nullptr;
    QPushButton *btn_room2 = nullptr;
    QPushButton *btn_allocate = nullptr;

    void room1();
    void room2();
    void allocate();
    void cancel();

protected:
    void viewDidLoad() override;
};

} // namespace dayboard
