#pragma once

// The message-preference popover of the patient information sheet: check boxes that a tap
// ticks and unticks. Nothing is read or stored; each new popover starts from its laid-out boxes.

#include "platform/ViewController.h"

class QPushButton;

namespace messaging {

class messagePreferanceViewController : public platform::ViewController
{
    Q_OBJECT
public:
    // What a box shows. Only Unticked becomes Ticked on a tap; every other state (no picture,
    // ticked, any other picture) becomes Unticked. The state is kept beside the button and the
    // picture drawn from it, so a missing image never stops a box from toggling.
    enum class Box { NoImage, Unticked, Ticked, OtherImage };
    Q_ENUM(Box)

    explicit messagePreferanceViewController(QWidget *parent = nullptr);

    void preference(QPushButton *sender);

    static Box boxState(const QPushButton *button);
    static void setBoxState(QPushButton *button, Box state);
    static Box toggled(Box state) { return state == Box::Unticked ? Box::Ticked : Box::Unticked; }

    QList<QPushButton *> btn_preference;

protected:
    void viewDidLoad() override;
};

} // namespace messaging
