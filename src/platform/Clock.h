#pragma once

// The app's time source. Screens read the time and zone here instead of
// QDateTime::currentDateTime(), so tests can fix both (midnight rollover, week ranges, future
// slots). Thread-safe.

#include <QDateTime>
#include <QTimeZone>

namespace platform {

class Clock
{
public:
    // The current moment in timeZone() (the fixed test time when set).
    static QDateTime now();
    // The zone the app works in: the system zone unless a test set another.
    static QTimeZone timeZone();

    // Defined only in the test support library, never in the desk (see ClockState.h).
    // Fixes now() to moment until reset() or another call.
    static void setForTesting(const QDateTime &moment);
    // Moves a fixed test time on by seconds (does nothing when no test time is set).
    static void advanceForTesting(qint64 seconds);
    static void setTimeZoneForTesting(const QTimeZone &zone);
    // Back to the real time and the system zone.
    static void reset();

    // Start of the local day (in timeZone()) holding moment: midnight, or the first valid time
    // when a zone transition skips midnight.
    static QDateTime startOfDay(const QDateTime &moment);
    // Start of the next local day after moment's day.
    static QDateTime nextLocalMidnight(const QDateTime &moment);
    static QDateTime nextLocalMidnight() { return nextLocalMidnight(now()); }
};

} // namespace platform
