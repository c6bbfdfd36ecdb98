#pragma once

// What Clock reads before the real time and zone: empty in the desk. Only the test support
// library fills it (Clock::setForTesting and its kin live there, never in the desk).

#include <QDateTime>
#include <QMutex>
#include <QTimeZone>

#include <optional>

namespace platform::internal {

struct ClockState
{
    QMutex mutex;
    std::optional<QDateTime> fixed;
    std::optional<QTimeZone> zone;
};

ClockState &clockState();

} // namespace platform::internal
