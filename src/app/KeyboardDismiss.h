#pragma once

class QWidget;

namespace KeyboardDismiss {

// A tap anywhere in `view` outside a text input ends editing there (the keyboard closes); the
// tap still reaches the control under it.
void hideKeyboardWhenTappedAround(QWidget *view);

// Ends editing in `view`: whatever text input has the focus gives it up.
void dismissKeyboard(QWidget *view);

} // namespace KeyboardDismiss
