#pragma once

// The registration form's input checks and the values its submit derives, apart from the
// widgets so that each rule is tested on its own.

#include "model/Complaint.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace patients {

struct RegistrationEntries
{
    bool newPatient = true;
    QList<model::SelectcomplaintPtr> complaints;
    QString severityLabel; // the severity label's text ("7 ")
    QString firstName;
    QString lastName;
    QString mobile;
    QString email;
    QString dobTitle; // the date-of-birth button's title
    QString area;
    QString address;
};

struct CheckFailure
{
    QString title;
    QString message;
    bool operator==(const CheckFailure &) const = default;
};

// The date-of-birth button's title while no date is picked.
inline const QString kNoDobTitle = QStringLiteral(" Date of birth");

// The first failing check, in the form's order; nothing when every check passes.
std::optional<CheckFailure> firstFailedCheck(const RegistrationEntries &entries);

// Empty, or only white space other than line breaks.
bool isBlank(const QString &text);
// Ten ASCII digits, the first 6, 7, 8 or 9.
bool isValidMobileNumber(const QString &text);
// The whole number the severity label shows (surrounding spaces ignored); nothing otherwise.
std::optional<qint64> severityFromLabel(const QString &label);
// The slot's "dd/MM/yyyy" day at local midnight; today's midnight when it cannot be read.
QDateTime appointmentDay(const std::optional<QString> &selectDate, const QDateTime &now);
// Each region once, at its first place, joined by ",".
QString complaintText(const QStringList &regions);

} // namespace patients
