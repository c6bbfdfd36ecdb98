#pragma once

// The reschedule-done popup (scene "reschedulesuccess"): a passive message that the day board
// shows for a few seconds and closes itself.

#include "platform/ViewController.h"

namespace dayboard {

class rescheduleSuccessViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit rescheduleSuccessViewController(QWidget *parent = nullptr);

protected:
    void viewDidLoad() override;
};

} // namespace dayboard
