/*
 * Gives the current moment and working zone, both read through the shared ClockState under its
 * mutex, plus day-boundary helpers built on the zone.
 */
#include "Clock.h"
#include "ClockState.h"

#include <QMutexLocker>

namespace platform {

internal::ClockState &internal::clockState()
{
    static ClockState state;
    return state;
}

QDateTime Clock::now()
{
    // Read before locking: timeZone() takes the same non-recursive mutex, so calling it while
    // holding the lock would deadlock.
    const QTimeZone zone = timeZone();
    internal::ClockState &state = internal::clockState();
    QMutexLocker lock(&state.mutex);
    // A fixed moment wins over the real UTC time, and either one is then shown in the working
    // zone.
    const QDateTime moment = state.fixed ? *state.fixed : QDateTime::currentDateTimeUtc();
    return moment.toTimeZone(zone);
}

QTimeZone Clock::timeZone()
{
    internal::ClockState &state = internal::clockState();
    QMutexLocker lock(&state.mutex);
    if (state.zone)
        return *state.zone;
    // Looked up once: the lookup reads the zone files, and the clock is asked per row.
    static const QTimeZone system = QTimeZone::systemTimeZone();
    return system;
}

void Clock::reset()
{
    internal::ClockState &state = internal::clockState();
    QMutexLocker lock(&state.mutex);
    state.fixed.reset();
    state.zone.reset();
}

QDateTime Clock::startOfDay(const QDateTime &moment)
{
    const QTimeZone zone = timeZone();
    // QDate::startOfDay picks the first valid time when a zone transition skips midnight.
    return moment.toTimeZone(zone).date().startOfDay(zone);
}

QDateTime Clock::nextLocalMidnight(const QDateTime &moment)
{
    const QTimeZone zone = timeZone();
    return moment.toTimeZone(zone).date().addDays(1).startOfDay(zone);
}

} // namespace platform
