#pragma once

// Escape closes a panel shown over part of a screen (a date picker, a drop-down list), as a tap
// on its Cancel does. The panel takes the keyboard when it is shown, so the first key counts.
// While a message is shown over the window, Escape closes nothing.
//
//     platform::closeOnEscape(dateView, [this] { selectCancel(); });

#include <functional>

class QWidget;

namespace platform {

void closeOnEscape(QWidget *panel, std::function<void()> close);

} // namespace platform
