/*
 * Does calendar arithmetic in one time zone and parses slot texts such as "9:00AM - 9:30AM".
 * IsoCalendar turns moments into local dates and back into local midnights. The free functions use
 * it to build Monday-start weeks, week labels, bookable day columns and slot end moments. A slot
 * text splits at its last "- " into 12-hour start and end times; a slot whose end is not after its
 * start runs past midnight.
 */
#include "WeekRules.h"

#include "model/AppointmentRules.h"
#include "platform/Clock.h"

#include <QRegularExpression>

namespace calendar {

QDate IsoCalendar::localDate(const QDateTime &moment) const
{
    return moment.toTimeZone(m_zone).date();
}

QDateTime IsoCalendar::startOfDay(const QDateTime &moment) const
{
    return localDate(moment).startOfDay(m_zone);
}

QDateTime IsoCalendar::endOfDay(const QDateTime &moment) const
{
    return localDate(moment).addDays(1).startOfDay(m_zone);
}

QDateTime IsoCalendar::startOfWeek(const QDateTime &moment) const
{
    const QDate day = localDate(moment);
    // Steps back to Monday: dayOfWeek is 1 for Monday, so a Thursday (4) moves back 3 days.
    return day.addDays(1 - day.dayOfWeek()).startOfDay(m_zone);
}

QDateTime IsoCalendar::addDays(const QDateTime &moment, int days) const
{
    const QDateTime local = moment.toTimeZone(m_zone);
    const QDateTime moved(local.date().addDays(days), local.time(), m_zone);
    // A local time that a daylight-saving change skips falls back to the day's start.
    return moved.isValid() ? moved : local.date().addDays(days).startOfDay(m_zone);
}

IsoCalendar isoCalendar()
{
    return IsoCalendar(platform::Clock::timeZone());
}

QDateTime startOfWeek(const QDateTime &moment)
{
    return isoCalendar().startOfWeek(moment);
}

WeekRange weekRange(const QDateTime &moment, const IsoCalendar &calendar)
{
    const QDateTime weekStart = calendar.startOfWeek(moment);
    const QDate monday = calendar.localDate(weekStart);
    // Counted in calendar days, so a week that gains or loses an hour still ends on Monday.
    return {monday.startOfDay(calendar.timeZone()),
            monday.addDays(7).startOfDay(calendar.timeZone())};
}

int isoWeekOfMonth(const QDate &day)
{
    if (!day.isValid())
        return 0;
    const QDate first(day.year(), day.month(), 1);
    const int firstWeekday = first.dayOfWeek(); // 1 = Monday
    const int daysInFirstWeek = 8 - firstWeekday;
    // Gives the zero-based row of the day in a Monday-first month grid: if the 1st is a Wednesday
    // (3), the 10th gives (9+2)/7 = 1.
    const int weekIndex = (day.day() - 1 + firstWeekday - 1) / 7;
    // The first partial week counts as week 1 only when it holds at least four days. In a month
    // starting on a Friday, the 1st to the 3rd are week 0 and the following Monday is week 1.
    return weekIndex + (daysInFirstWeek >= 4 ? 1 : 0);
}

QString weekLabel(const QDateTime &weekStart, const IsoCalendar &calendar)
{
    return QStringLiteral("Week %1").arg(isoWeekOfMonth(calendar.localDate(weekStart)));
}

QDateTime changedWeek(const QDateTime &selected, bool forward, const IsoCalendar &calendar)
{
    // The moved moment is snapped back to its week's Monday midnight.
    return calendar.startOfWeek(calendar.addDays(selected, forward ? 7 : -6));
}

int dayColumnCount()
{
    // 3 January 2000 is a Monday, so the count is taken over one whole Monday-start week.
    return int(model::AppointmentRules::bookableDaysOfWeek(QDate(2000, 1, 3)).size());
}

QDateTime columnDay(const QDateTime &weekStart, int item, const IsoCalendar &calendar)
{
    const QDate start = calendar.localDate(weekStart);
    const QList<QDate> days = model::AppointmentRules::bookableDaysOfWeek(start);
    // An item outside 1..days.size() falls back to weekStart plus item-1 days; otherwise item 1 is
    // the first bookable day.
    if (item < 1 || item > days.size())
        return calendar.addDays(weekStart, item - 1);
    return calendar.addDays(weekStart, int(start.daysTo(days.at(item - 1))));
}

QString dayText(const QDateTime &moment, const IsoCalendar &calendar)
{
    return calendar.localDate(moment).toString(QStringLiteral("dd/MM/yyyy"));
}

std::optional<QTime> parseSlotTime(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,2}):(\\d{2})\\s?([AaPp])[Mm]\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int hour = match.captured(1).toInt();
    const int minute = match.captured(2).toInt();
    // Rejects hours outside 1..12; minutes always have two digits, so only a value above 59 needs
    // checking.
    if (hour < 1 || hour > 12 || minute > 59)
        return std::nullopt;
    const bool pm = match.captured(3).compare(QLatin1String("p"), Qt::CaseInsensitive) == 0;
    // Maps 12 to 0 through hour % 12: 12:15AM is 00:15, 12:15PM is 12:15, and 3PM is 15:00.
    return QTime((hour % 12) + (pm ? 12 : 0), minute);
}

static qsizetype lastSeparator(const QString &slot)
{
    // Splits at the last "- ", so the end is whatever follows it and the start is everything
    // before it.
    return slot.lastIndexOf(QLatin1String("- "));
}

QString slotEndText(const QString &slot)
{
    const qsizetype at = lastSeparator(slot);
    return (at < 0 ? slot : slot.mid(at + 2)).trimmed();
}

QString slotStartText(const QString &slot)
{
    const qsizetype at = lastSeparator(slot);
    return (at < 0 ? slot : slot.left(at)).trimmed();
}

std::optional<QDateTime> slotEndMoment(const QString &dayText, const QString &slot,
                                       const IsoCalendar &calendar)
{
    QDate day = QDate::fromString(dayText, QStringLiteral("dd/MM/yyyy"));
    const std::optional<QTime> end = parseSlotTime(slotEndText(slot));
    if (!day.isValid() || !end)
        return std::nullopt;
    // A slot whose end is not after its start ("11:30PM - 12:00AM", "11:30PM - 12:30AM") ends
    // on the next day; a lone "12:00AM" end is the next midnight as well.
    const std::optional<QTime> start = parseSlotTime(slotStartText(slot));
    if (*end == QTime(0, 0) || (start && *end < *start))
        day = day.addDays(1);
    if (*end == QTime(0, 0))
        return calendar.startOfDay(QDateTime(day, QTime(12, 0), calendar.timeZone()));
    const QDateTime moment(day, *end, calendar.timeZone());
    // An end time that a daylight-saving change skips gives no moment.
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

bool isFutureSlot(const QString &dayText, const QString &slot, const QDateTime &now,
                  const IsoCalendar &calendar)
{
    const std::optional<QDateTime> end = slotEndMoment(dayText, slot, calendar);
    // An unparsable slot or date counts as not future; a slot ending exactly now counts as past.
    return end && *end > now;
}

namespace {
// Whether the slot covers `time`: from its start (itself included when `fromStart`) to its end.
bool slotCovers(const QString &slot, const QTime &time, bool fromStart)
{
    const std::optional<QTime> start = parseSlotTime(slotStartText(slot));
    const std::optional<QTime> end = parseSlotTime(slotEndText(slot));
    // Unparsable slots and slots whose start equals their end cover nothing.
    if (!start || !end || *start == *end)
        return false;
    const bool afterStart = fromStart ? *start <= time : *start < time;
    // A slot that runs past midnight holds the late evening and the early morning.
    return *start < *end ? afterStart && time < *end : afterStart || time < *end;
}
} // namespace

int currentSlotIndex(const QStringList &slotTexts, const QTime &now)
{
    for (int i = 0; i < slotTexts.size(); ++i) {
        // The current slot excludes its own start moment, while slotIndexHolding below includes
        // it; both return the first match, or -1 when no slot covers the time.
        if (slotCovers(slotTexts.at(i), now, false))
            return i;
    }
    return -1;
}

int slotIndexHolding(const QStringList &slotTexts, const QTime &time)
{
    for (int i = 0; i < slotTexts.size(); ++i) {
        if (slotCovers(slotTexts.at(i), time, true))
            return i;
    }
    return -1;
}

} // namespace calendar
