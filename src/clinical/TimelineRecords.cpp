/*
 * Builds the fixed demonstration timeline and formats float treatment amounts for display.
 * demoTimeline fills every list of TimelineData with literal records. treatmentAmountText is used
 * by the cells in TimelineCells.cpp to print amounts with a fractional part.
 */
#include "TimelineRecords.h"

#include <charconv>

namespace clinical {

TimelineData demoTimeline()
{
    TimelineData d;
    // These dates use a "dd Mon yyyy" form, unlike the "dd/MM/yyyy" dates elsewhere;
    // caseHistoryCell shows them as text without parsing.
    d.caseHistory = {{"Neck Pain", "25 Sep 2019", false},
                     {"Back Pain", "12 Aug 2019", true},
                     {"Leg Pain", "18 Jul 2019", false}};
    // Each of the four dates gets the same three drugs, so the list holds twelve prescriptions,
    // three per date, in this loop's order.
    for (const char *date : {"19/04/2019", "05/05/2019", "03/04/2019", "01/01/2019"}) {
        const QString day = QString::fromLatin1(date);
        d.prescriptions.append({day, "T. predmet 16mg", 1, 1, 0, 1, "After Food", "9 days"});
        d.prescriptions.append({day, "T. Tayo 60k", 1, 0, 0, 1, "After Food", "7 days"});
        d.prescriptions.append({day, "Thrize one tablet", 1, 1, 0, 1, "After Food", "5 days"});
    }
    d.labs = {{"19/04/2019",
               QStringList{"X-ray left knee - AP (standing) and lateral views", "MRI Left Knee",
                           "S. Vit and vit B12", "S. Fasting Thyroid Profile"}},
              {"23/07/2019",
               QStringList{"MRI Left Knee", "S. Vit and vit B12", "S. Fasting Thyroid Profile"}}};
    d.estimation = {{"19/04/2019", "Carnival radiculopathy", 420.0f},
                    {"19/04/2019", "LDD", 3020.0f},
                    {"05/05/2019", "Carnival radiculopathy", 420.0f},
                    {"05/05/2019", "LDD", 4020.0f}};
    d.exercises = {
        {"19/04/2019", "exerciseThumbnail-0", "Anjaneyasana", "02", "03", "10 Minutes"},
        {"19/04/2019", "exerciseThumbnail-1", "Morning Stretch", "03", "02", "15 Minutes"},
        {"05/05/2019", "exerciseThumbnail-2", "Bridge", "02", "03", "10 Minutes"},
        {"05/05/2019", "exerciseThumbnail-3", "Downward Dog", "02", "03", "10 Minutes"}};
    // Each bill pays 5500 with no balance, matching its two treatments of 5000 and 500.
    const struct
    {
        const char *date, *receipt, *type;
    } bills[] = {{"19/04/2019", "223421", "Card"},
                 {"20/08/2019", "212342", "Cash"},
                 {"13/08/2019", "211357", "Card"}};
    for (const auto &b : bills) {
        const QString day = QString::fromLatin1(b.date);
        d.bills.append({day, QString::fromLatin1(b.receipt), 5500, 0, QString::fromLatin1(b.type),
                        QList<timelineTreatmentObject>{{day, "Carnival radiculopathy", 5000.0f},
                                                       {day, "LDD", 500.0f}}});
    }
    d.files = {{"1", "report0"}, {"1", "report1"}, {"2", "report2"}};
    d.appointments = {{"1", "20/08/2019", true, "Head ache", "9:00 AM - 9:15 AM", "Completed"},
                      {"2", "13/06/2019", false, "LDD/CDD", "8:00 AM - 8:15 AM", "Rescheduled"},
                      {"3", "30/05/2019", true, "Head ache", "10:00 AM - 10:15 AM", "No Show"},
                      {"4", "19/04/2019", false, "LDD/CDD", "11:45 AM - 12:00 PM", "Completed"}};
    return d;
}

// std::to_chars without a format gives the shortest text that reads back as the same float: 7880
// gives "7880" and 0.5 gives "0.5". Text without a decimal point gets ".0" appended, so 7880 shows
// as "7880.0". Exponent forms, infinities and NaN are left as produced, and a missing amount
// formats as 0, giving "0.0".
QString treatmentAmountText(std::optional<float> amount)
{
    // 64 bytes is well beyond the length of any float's shortest form.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, amount.value_or(0.0f));
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
        !text.contains(QLatin1String("inf")) && !text.contains(QLatin1String("nan")))
        text += QStringLiteral(".0");
    return text;
}

} // namespace clinical
