#pragma once

// The rounded pieces of a patient's information, shared by the information sheet and its row
// cell so that both look alike: the appointment time backdrop and the message-preference button.

class QPushButton;
class QWidget;

namespace clinical {

// A blue backdrop whose ends are round at any height: the corner radius follows half the height.
void roundTimingBackground(QWidget *view);
// A white button with a black 1 px border, round ends at any height and its image at the right
// end. The caller gives it its title.
void stylePreferenceButton(QPushButton *button);

} // namespace clinical
