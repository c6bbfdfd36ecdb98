#pragma once

// The process-wide helper every screen uses for its messages and its busy overlay.

#include "platform/BusyOverlay.h"

#include <QString>

namespace platform {
class ViewController;
}

class SharedClass
{
public:
    static SharedClass &sharedInstance();

    // Shows a modal alert with `title` (may be empty), `message` and one "OK" button. The
    // presentation is queued on the main queue; this returns at once. Nothing happens when
    // `view` is gone by then.
    void alert(platform::ViewController *view, const QString &title, const QString &message);

    // Shows the full-window "Loading.." overlay on the key window and returns the caller's hold
    // on it. The overlay stays while any hold lives, so one screen cannot take down another's.
    [[nodiscard]] platform::BusyOverlay::Token makeLoadingView();
    // Gives up `token`'s hold on the main queue, after the events already queued.
    void hideLoadingView(platform::BusyOverlay::Token &token);

private:
    SharedClass() = default;
};
