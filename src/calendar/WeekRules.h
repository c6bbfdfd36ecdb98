#pragma once

// The week calendar's date rules as pure functions of (moment, zone), so they can be checked for
// any zone: ISO weeks that begin on the local Monday, the loaded range, the week label, the week
// buttons, the column days, slot texts ("hh:mma - hh:mma") and the future-slot test.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimeZone>

#include <optional>

namespace calendar {

// ISO-8601 calendar (weeks begin on Monday) bound to one time zone.
class IsoCalendar
{
public:
    explicit IsoCalendar(QTimeZone zone) : m_zone(std::move(zone)) {}
    const QTimeZone &timeZone() const { return m_zone; }

    // Local Monday 00:00 of the ISO week holding `moment`, at every offset.
    QDateTime startOfWeek(const QDateTime &moment) const;
    // The local day `days` after the one holding `moment`, at the same local time of day.
    QDateTime addDays(const QDateTime &moment, int days) const;
    // Local midnight beginning the day of `moment`, and the next one.
    QDateTime startOfDay(const QDateTime &moment) const;
    QDateTime endOfDay(const QDateTime &moment) const;
    QDate localDate(const QDateTime &moment) const;

private:
    QTimeZone m_zone;
};

// The calendar of the desk's zone (platform::Clock::timeZone()) at the time of the call.
IsoCalendar isoCalendar();
// startOfWeek in the desk's zone.
QDateTime startOfWeek(const QDateTime &moment);

// start <= appointment_date < end: from the local midnight that begins the week to the local
// midnight that ends its Sunday.
struct WeekRange
{
    QDateTime start;
    QDateTime end;
};
WeekRange weekRange(const QDateTime &moment, const IsoCalendar &calendar);

// Week of the month, Monday-based: week 1 is the first week with at least four of its days in
// the month; days before it are in week 0.
int isoWeekOfMonth(const QDate &day);
// "Week n" for the week holding `weekStart`.
QString weekLabel(const QDateTime &weekStart, const IsoCalendar &calendar);

// The week start that the next (forward) or previous week button leads to from `selected`.
QDateTime changedWeek(const QDateTime &selected, bool forward, const IsoCalendar &calendar);

// The grid's day columns: the week's bookable days (Monday to Saturday), so that every visit a
// desk may book or move to has a column to show it in.
int dayColumnCount();
// Day of grid item 1..dayColumnCount() (item 1 is the week start), at weekStart's time of day.
QDateTime columnDay(const QDateTime &weekStart, int item, const IsoCalendar &calendar);

// "dd/MM/yyyy" of the local day of `moment`.
QString dayText(const QDateTime &moment, const IsoCalendar &calendar);

// A time written "hh:mma" (12-hour clock, AM/PM in either case, an optional space before it).
std::optional<QTime> parseSlotTime(const QString &text);
// The part after the last "- " (the whole text when it has none), trimmed.
QString slotEndText(const QString &slot);
// The part before the last "- " (the whole text when it has none), trimmed.
QString slotStartText(const QString &slot);
// The moment a slot of that day ends; nothing when the day or the end time does not parse.
std::optional<QDateTime> slotEndMoment(const QString &dayText, const QString &slot,
                                       const IsoCalendar &calendar);
// A slot still bookable: its end lies after `now`. Texts that do not parse count as past.
bool isFutureSlot(const QString &dayText, const QString &slot, const QDateTime &now,
                  const IsoCalendar &calendar);

// Position of the first slot whose start lies before `now` and whose end after it (times of
// day); -1 when there is none.
int currentSlotIndex(const QStringList &slotTexts, const QTime &now);
// Position of the first slot that begins at or before `time` and ends after it; -1 when none.
int slotIndexHolding(const QStringList &slotTexts, const QTime &time);

} // namespace calendar
