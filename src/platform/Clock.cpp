#include "Clock.h"

#include <QMutex>
#include <QMutexLocker>
#include <optional>

namespace platform {

namespace {
QMutex g_mutex;
std::optional<QDateTime> g_fixed;
std::optional<QTimeZone> g_zone;
} // namespace

QDateTime Clock::now()
{
    const QTimeZone zone = timeZone();
    QMutexLocker lock(&g_mutex);
    const QDateTime moment = g_fixed ? *g_fixed : QDateTime::currentDateTimeUtc();
    return moment.toTimeZone(zone);
}

QTimeZone Clock::timeZone()
{
    QMutexLocker lock(&g_mutex);
    if (g_zone)
        return *g_zone;
    // Looked up once: the lookup reads the zone files, and the clock is asked per row.
    static const QTimeZone system = QTimeZone::systemTimeZone();
    return system;
}

void Clock::setForTesting(const QDateTime &moment)
{
    QMutexLocker lock(&g_mutex);
    g_fixed = moment;
}

void Clock::advanceForTesting(qint64 seconds)
{
    QMutexLocker lock(&g_mutex);
    if (g_fixed)
        g_fixed = g_fixed->addSecs(seconds);
}

void Clock::setTimeZoneForTesting(const QTimeZone &zone)
{
    QMutexLocker lock(&g_mutex);
    g_zone = zone;
}

void Clock::reset()
{
    QMutexLocker lock(&g_mutex);
    g_fixed.reset();
    g_zone.reset();
}

QDateTime Clock::startOfDay(const QDateTime &moment)
{
    const QTimeZone zone = timeZone();
    return moment.toTimeZone(zone).date().startOfDay(zone);
}

QDateTime Clock::nextLocalMidnight(const QDateTime &moment)
{
    const QTimeZone zone = timeZone();
    return moment.toTimeZone(zone).date().addDays(1).startOfDay(zone);
}

} // namespace platform
