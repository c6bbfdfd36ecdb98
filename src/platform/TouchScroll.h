#pragma once

// Scrolling by finger on a touch screen, the one way every scroll area of the desk gets it.
//
//     platform::enableTouchScroll(form);   // a drag anywhere in the form scrolls it
//
// Drag: the area scrolls with a finger, and with the left mouse button standing in for it. A
// tap on a control inside still reaches the control; a drag that starts on it scrolls instead.
// Areas whose rows take mouse drags themselves (swipe actions) pass FingerOnly.
//
// Wheel: over a slider, spin box or combo box that has no focus inside such an area, the wheel
// scrolls the area and leaves the value alone; once the control has focus, it is the control's.

class QAbstractScrollArea;

namespace platform {

enum class TouchScroll {
    FingerOrMouse,
    FingerOnly,
};

void enableTouchScroll(QAbstractScrollArea *area, TouchScroll how = TouchScroll::FingerOrMouse);
bool hasTouchScroll(const QAbstractScrollArea *area);

} // namespace platform
