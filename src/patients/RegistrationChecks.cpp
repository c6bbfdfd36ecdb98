/*
 * Checks the registration form's entries in a fixed order and derives the submit's appointment day
 * and complaint text. The small tests (`isBlank`, `isValidMobileNumber`, `severityFromLabel`) are
 * used by `firstFailedCheck`, which returns the first failure's title and message.
 */
#include "RegistrationChecks.h"

#include "app/Extension.h"
#include "model/AppointmentFields.h"
#include "platform/Clock.h"

#include <QLocale>
#include <QSet>

namespace patients {

bool isBlank(const QString &text)
{
    // "" and "  " are blank; "\n" or " \r" is not, since a line break counts as content.
    for (const QChar c : text) {
        const bool lineBreak = c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
                               c == QChar(0x0B) || c == QChar(0x0C) || c == QChar(0x85) ||
                               c == QChar(0x2028) || c == QChar(0x2029);
        if (!c.isSpace() || lineBreak)
            return false;
    }
    return true;
}

bool isValidMobileNumber(const QString &text)
{
    // Exactly ten UTF-16 units; "+919876543210" fails on length alone.
    if (text.size() != 10)
        return false;
    for (int i = 0; i < 10; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
    }
    // "9876543210" passes; "5876543210" fails on its first digit.
    return text.at(0) >= QLatin1Char('6');
}

std::optional<qint64> severityFromLabel(const QString &label)
{
    QString trimmed = label;
    // Trims one character at a time with `isBlank`, so spaces go but a trailing "\n" stays and
    // makes the number unreadable.
    while (!trimmed.isEmpty() && isBlank(trimmed.left(1)))
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && isBlank(trimmed.right(1)))
        trimmed.chop(1);
    bool ok = false;
    // "7 " gives 7; "", "7a" or "\n7" give nothing.
    const qint64 n = trimmed.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}

std::optional<CheckFailure> firstFailedCheck(const RegistrationEntries &e)
{
    for (const model::SelectcomplaintPtr &row : e.complaints) {
        // A null row or any empty symptom, type or duration fails; an absent value counts as
        // empty.
        if (!row || row->symptom.value_or(QString()).isEmpty() ||
            row->type.value_or(QString()).isEmpty() || row->duration.value_or(QString()).isEmpty())
            return CheckFailure{QStringLiteral("Symptoms"), QStringLiteral("Please fill all data")};
    }
    const std::optional<qint64> severity = severityFromLabel(e.severityLabel);
    // A label reading "0" or a negative number fails like an unreadable one.
    if (!severity || *severity < 1)
        return CheckFailure{QStringLiteral("Severity"), QStringLiteral("Please choose severity")};
    // An existing patient skips every patient and address check.
    if (!e.newPatient)
        return std::nullopt;
    const QString patient = QStringLiteral("Patient");
    if (isBlank(e.firstName))
        return CheckFailure{patient, QStringLiteral("Please enter patient first name")};
    if (isBlank(e.lastName))
        return CheckFailure{patient, QStringLiteral("Please enter patient last name")};
    if (!isValidMobileNumber(e.mobile))
        return CheckFailure{patient, QStringLiteral("Please enter patient mobile number")};
    if (!Extension::isValidEmail(e.email))
        return CheckFailure{patient, QStringLiteral("Please enter patient email address")};
    // Only the exact placeholder title, leading space included, counts as no date.
    if (e.dobTitle == kNoDobTitle)
        return CheckFailure{patient, QStringLiteral("Please enter patient DOB")};
    if (isBlank(e.area))
        return CheckFailure{QStringLiteral("Address"), QStringLiteral("Please enter patient Area")};
    if (isBlank(e.address))
        return CheckFailure{QStringLiteral("Address"),
                            QStringLiteral("Please enter patient Address")};
    return std::nullopt;
}

QDateTime appointmentDay(const std::optional<QString> &selectDate, const QDateTime &now)
{
    if (selectDate) {
        const QDate day = QDate::fromString(*selectDate, QStringLiteral("dd/MM/yyyy"));
        // "31/02/2024" is not a valid date, so it falls back to today.
        if (day.isValid())
            return day.startOfDay(platform::Clock::timeZone());
    }
    return platform::Clock::startOfDay(now);
}

QString complaintText(const QStringList &regions)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &r : regions) {
        if (!seen.contains(r)) {
            seen.insert(r);
            kept.append(r);
        }
    }
    // Case-sensitive: {"Head", "Chest", "Head"} gives "Head,Chest", but "head" would be kept
    // beside "Head".
    return kept.join(QLatin1Char(','));
}

} // namespace patients
