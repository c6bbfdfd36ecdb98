// The week rules over an injected moment and zone: week start, loaded range, label, week
// buttons, columns, slot texts and the future-slot test.

#include "calendar/WeekRules.h"

#include <gtest/gtest.h>

using namespace calendar;

namespace {

QDateTime at(const QTimeZone &zone, int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), zone);
}

struct WeekCase
{
    const char *name;
    QTimeZone zone;
    QDateTime now;
    QDate monday;     // local day of the week start
    QDate nextMonday; // after the next-week button
    QDate previousMonday;
    qint64 rangeHours; // length of the loaded range
    const char *label;
};

} // namespace

TEST(WeekRules, WeekStartRangeLabelAndButtonsInEveryZone)
{
    const QTimeZone gmt = QTimeZone::utc();
    const QTimeZone india(QByteArrayLiteral("Asia/Kolkata"));
    const QTimeZone newYork(QByteArrayLiteral("America/New_York"));
    const QTimeZone minusTen(-10 * 3600);
    const QTimeZone london(QByteArrayLiteral("Europe/London"));
    ASSERT_TRUE(india.isValid() && newYork.isValid() && london.isValid());

    const std::vector<WeekCase> cases = {
        {"GMT Wednesday", gmt, at(gmt, 2026, 3, 11, 10), QDate(2026, 3, 9), QDate(2026, 3, 16),
         QDate(2026, 3, 2), 168, "Week 2"},
        {"+05:30 Wednesday", india, at(india, 2026, 3, 11, 10), QDate(2026, 3, 9),
         QDate(2026, 3, 16), QDate(2026, 3, 2), 168, "Week 2"},
        // Monday 01:00 local is still Sunday in GMT: the local Monday counts.
        {"+05:30 early Monday", india, at(india, 2026, 3, 9, 1), QDate(2026, 3, 9),
         QDate(2026, 3, 16), QDate(2026, 3, 2), 168, "Week 2"},
        {"New York Sunday evening", newYork, at(newYork, 2026, 2, 15, 21), QDate(2026, 2, 9),
         QDate(2026, 2, 16), QDate(2026, 2, 2), 168, "Week 2"},
        {"-10:00 Monday", minusTen, at(minusTen, 2026, 2, 16, 8), QDate(2026, 2, 16),
         QDate(2026, 2, 23), QDate(2026, 2, 9), 168, "Week 3"},
        // The week in which the clocks go forward is an hour short, and still ends on Monday.
        {"London spring forward", london, at(london, 2026, 3, 27, 12), QDate(2026, 3, 23),
         QDate(2026, 3, 30), QDate(2026, 3, 16), 167, "Week 4"},
        {"New York fall back", newYork, at(newYork, 2026, 10, 29, 12), QDate(2026, 10, 26),
         QDate(2026, 11, 2), QDate(2026, 10, 19), 169, "Week 5"},
        // A month that begins on a Friday: the week of its first Monday (the 4th) is week 1.
        {"May 2026 first Monday", gmt, at(gmt, 2026, 5, 6, 9), QDate(2026, 5, 4),
         QDate(2026, 5, 11), QDate(2026, 4, 27), 168, "Week 1"},
        // A month that begins on a Tuesday: the week of its first Monday (the 7th) is week 2.
        {"September 2026", gmt, at(gmt, 2026, 9, 8, 9), QDate(2026, 9, 7), QDate(2026, 9, 14),
         QDate(2026, 8, 31), 168, "Week 2"},
    };

    for (const WeekCase &c : cases) {
        SCOPED_TRACE(c.name);
        const IsoCalendar calendar(c.zone);
        const QDateTime start = calendar.startOfWeek(c.now);
        EXPECT_EQ(start, c.monday.startOfDay(c.zone));
        EXPECT_EQ(start.toTimeZone(c.zone).time(), QTime(0, 0));
        EXPECT_EQ(start.toTimeZone(c.zone).date().dayOfWeek(), 1);
        EXPECT_EQ(weekLabel(start, calendar), QString::fromLatin1(c.label));

        const WeekRange range = weekRange(c.now, calendar);
        EXPECT_EQ(range.start, c.monday.startOfDay(c.zone));
        EXPECT_EQ(range.end, c.monday.addDays(7).startOfDay(c.zone));
        EXPECT_EQ(range.start.secsTo(range.end), c.rangeHours * 3600);

        const QDateTime next = changedWeek(start, true, calendar);
        EXPECT_EQ(next, c.nextMonday.startOfDay(c.zone));
        EXPECT_EQ(changedWeek(next, false, calendar), start) << "next then previous returns";
        EXPECT_EQ(changedWeek(start, false, calendar), c.previousMonday.startOfDay(c.zone));

        ASSERT_EQ(dayColumnCount(), 6) << "Monday to Saturday";
        for (int item = 1; item <= dayColumnCount(); ++item) {
            const QDateTime day = columnDay(start, item, calendar);
            EXPECT_EQ(calendar.localDate(day), c.monday.addDays(item - 1));
            EXPECT_EQ(day.toTimeZone(c.zone).time(), QTime(0, 0));
        }
    }
}

TEST(WeekRules, WeekOfMonth)
{
    struct Case
    {
        QDate day;
        int week;
    };
    const std::vector<Case> cases = {
        {QDate(2026, 5, 1), 0}, // Friday 1st: before the first week with four days
        {QDate(2026, 5, 4), 1}, // first Monday
        {QDate(2026, 9, 1), 1}, // Tuesday 1st: its week has six days in September
        {QDate(2026, 9, 7), 2}, {QDate(2026, 6, 29), 5}, // June 2026 begins on a Monday
        {QDate(), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isoWeekOfMonth(c.day), c.week) << c.day.toString().toStdString();
}

TEST(WeekRules, SlotTexts)
{
    struct Case
    {
        const char *text;
        std::optional<QTime> time;
    };
    const std::vector<Case> cases = {
        {"09:30AM", QTime(9, 30)}, {"12:00PM", QTime(12, 0)},   {"12:15AM", QTime(0, 15)},
        {"01:00pm", QTime(13, 0)}, {"11:59 PM", QTime(23, 59)}, {"9:05AM", QTime(9, 5)},
        {"13:00PM", std::nullopt}, {"00:10AM", std::nullopt},   {"09:60AM", std::nullopt},
        {"noon", std::nullopt},    {"", std::nullopt},          {"09:30", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseSlotTime(QString::fromLatin1(c.text)), c.time) << c.text;

    EXPECT_EQ(slotEndText(QStringLiteral("09:00AM - 09:30AM")), QStringLiteral("09:30AM"));
    EXPECT_EQ(slotStartText(QStringLiteral("09:00AM - 09:30AM")), QStringLiteral("09:00AM"));
    EXPECT_EQ(slotEndText(QStringLiteral("09:00AM")), QStringLiteral("09:00AM"));
}

TEST(WeekRules, FutureSlotUsesTheSlotEndAndTreatsUnreadableTextsAsPast)
{
    const QTimeZone india(QByteArrayLiteral("Asia/Kolkata"));
    const IsoCalendar calendar(india);
    const QDateTime now = at(india, 2026, 3, 11, 9, 15);
    struct Case
    {
        const char *day;
        const char *slot;
        bool future;
    };
    const std::vector<Case> cases = {
        {"11/03/2026", "09:00AM - 09:30AM", true},  // begun, not ended
        {"11/03/2026", "08:30AM - 09:15AM", false}, // ends now
        {"11/03/2026", "08:00AM - 08:30AM", false},
        {"10/03/2026", "06:00PM - 06:30PM", false},
        {"12/03/2026", "07:00AM - 07:30AM", true},
        {"11/03/2026", "11:30AM - 12:30PM", true},
        {"11/03/2026", "Morning", false},       // does not parse: past
        {"11/03/2026", "09:00 - 10:00", false}, // 24-hour texts: past
        {"", "09:00AM - 09:30AM", false},
        {"31/02/2026", "09:00AM - 09:30AM", false},
        // An end at 12:00AM is the next midnight, and a slot past midnight ends the next day.
        {"11/03/2026", "11:30PM - 12:00AM", true},
        {"10/03/2026", "11:30PM - 12:00AM", false},
        {"10/03/2026", "11:30PM - 12:30AM", false},
        {"11/03/2026", "11:30PM - 12:30AM", true},
        {"10/03/2026", "08:00PM - 10:00AM", true}, // overnight, ends at 10:00 today
        {"11/03/2026", "12:00AM", true},           // a lone end at midnight: tonight's
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            isFutureSlot(QString::fromLatin1(c.day), QString::fromLatin1(c.slot), now, calendar),
            c.future)
            << c.day << " " << c.slot;
    }
}

TEST(WeekRules, CurrentSlotComparesTimesOfDay)
{
    const QStringList slotTexts = {QStringLiteral("09:00AM - 10:00AM"),
                                   QStringLiteral("11:30AM - 12:30PM"),
                                   QStringLiteral("12:30PM - 01:30PM"),
                                   QStringLiteral("01:30PM - 02:30PM"), QStringLiteral("garbled")};
    struct Case
    {
        QTime now;
        int index;
    };
    const std::vector<Case> cases = {
        {QTime(9, 30), 0},  {QTime(9, 0), -1}, // start equal to now
        {QTime(10, 0), -1},                    // end equal to now
        {QTime(12, 0), 1},                     // across noon: "12:30PM" > "12:00PM" as a time
        {QTime(12, 45), 2}, // "01:30PM" reads later than 12:45 as a time, not as text
        {QTime(13, 45), 3}, {QTime(23, 0), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(currentSlotIndex(slotTexts, c.now), c.index) << c.now.toString().toStdString();

    // Slots at the end of the day: 12:00AM ends at midnight, not before the slot begins.
    const QStringList late = {QStringLiteral("11:00PM - 11:30PM"),
                              QStringLiteral("11:30PM - 12:00AM"),
                              QStringLiteral("12:00AM - 12:30AM"), QStringLiteral("09:00AM")};
    const std::vector<Case> lateCases = {
        {QTime(23, 15), 0}, {QTime(23, 45), 1},
        {QTime(0, 15), 2},  {QTime(23, 30), -1}, // between two slots
        {QTime(9, 0), -1},                       // a slot without an end is never current
        {QTime(12, 0), -1},
    };
    for (const Case &c : lateCases)
        EXPECT_EQ(currentSlotIndex(late, c.now), c.index) << c.now.toString().toStdString();
}

TEST(WeekRules, SlotHoldingATimeIncludesItsStart)
{
    const QStringList slotTexts = {QStringLiteral("09:00AM - 10:00AM"),
                                   QStringLiteral("10:00AM - 11:00AM"), QStringLiteral("garbled"),
                                   QStringLiteral("12:00PM - 01:00PM"),
                                   QStringLiteral("11:30PM - 12:30AM")};
    struct Case
    {
        QTime time;
        int index;
    };
    const std::vector<Case> cases = {
        {QTime(9, 0), 0},    {QTime(9, 45), 0},  {QTime(10, 0), 1}, // the end belongs to the next
        {QTime(11, 15), -1},                                        // between slots
        {QTime(12, 0), 3},   {QTime(12, 59), 3}, {QTime(13, 0), -1},
        {QTime(23, 30), 4},  {QTime(0, 15), 4}, // past midnight
        {QTime(8, 59), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(slotIndexHolding(slotTexts, c.time), c.index) << c.time.toString().toStdString();
}
