#pragma once

// Helpers for GUI tests of screens (used from tests only; lives here so every test folder can
// reach it).

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QFont;
class QScreen;
class QWidget;

namespace platform {
class AlertController;
}

namespace platform::testing {

// Spins the event loop until pred holds or timeoutMs pass; returns the last value of pred.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 5000);
// Processes pending events, including deferred deletes and mainAsync work.
void drainEvents();
// Presses and releases the left button on widget (at pos, or its centre) as a tap would.
void tap(QWidget *widget, QPoint pos = QPoint(-1, -1));
// Laid out on one left-to-right line in `font`, is every character from `at` on drawn right of
// every character before it? What a name followed by "(F)" has to keep.
bool drawnAfter(const QString &line, qsizetype at, const QFont &font);

// Is the alert shown in `window` (AlertController::current) fully there and on top: its card is
// what a tap at the card's centre reaches, no screen or popup over it? Empty when so, otherwise
// what is wrong.
QString alertOnTopProblem(QWidget *window);
// The alert shown in `window`, waited for; null when none shows.
AlertController *shownAlert(QWidget *window);

// The console lines (debug, info and warning messages) written while it lives, in order; they
// still reach the previous handler.
class ConsoleCapture
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    QStringList lines() const;
};

// The screen sizes the desk supports, the usual one first.
inline const QList<QSize> kDeskScreens = {QSize(1366, 1024), QSize(1024, 768)};
// Before the application exists: gives the offscreen platform (also when no platform is named)
// screens of these sizes, side by side, the first one primary, and windows without a frame.
// Qt's own offscreen screen is 800x800, smaller than the window the desk opens. Other platforms
// are left as they are.
void useOffscreenScreens(const QList<QSize> &sizes = kDeskScreens);
// The first screen of exactly `size`, or nullptr.
QScreen *screenOfSize(const QSize &size);
// Moves the top-level `window` to the top left corner of the screen of `size`; false when there
// is no such screen.
bool moveToScreen(QWidget *window, const QSize &size);

} // namespace platform::testing

namespace platform {
// For files with `using namespace platform`, where a bare `testing::` would be ambiguous with
// GoogleTest's namespace.
namespace uitest = platform::testing;
} // namespace platform
