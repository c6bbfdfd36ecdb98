/*
 * Builds the display strings of the patient information sheet from optional appointment fields and
 * puts fixed defaults where a field is absent. Each function works alone and keeps no state.
 */
#include "RecordText.h"

#include "platform/StoreText.h"

namespace clinical {

QString complaintText(const std::optional<QList<model::symptoms>> &complaints)
{
    QString text;
    if (!complaints)
        return text;
    for (const model::symptoms &s : *complaints) {
        text += s.symptoms.value_or(QString());
        const QString duration = s.duration.value_or(QStringLiteral("1"));
        bool isNumber = false;
        const qlonglong n = duration.toLongLong(&isNumber, 10);
        // Duration "3" with type "Week" gives "( 3 Weeks )". Duration "1" takes the singular
        // branch and gives "( 1 Week)" with that type, or "( 1 Day )" with none, because the
        // default there carries its own space.
        if (isNumber && n >= 2)
            text += QStringLiteral("( ") + duration + QLatin1Char(' ') +
                    s.type.value_or(QStringLiteral("Day")) + QStringLiteral("s )");
        else
            text += QStringLiteral("( ") + duration + QLatin1Char(' ') +
                    s.type.value_or(QStringLiteral("Day ")) + QStringLiteral(")");
        text += QStringLiteral(" ,");
    }
    // Every complaint ends with " ,", so this drops only the last comma and leaves the trailing
    // space.
    if (text.endsWith(QLatin1Char(',')))
        text.chop(1);
    return text;
}

QString addressOrArea(const std::optional<QString> &address, const std::optional<QString> &area)
{
    // An address stored as an empty string falls back to the area, but an absent address returns
    // empty without looking at the area.
    if (address && address->isEmpty())
        return area.value_or(QString());
    return address.value_or(QString());
}

QString patientNameLine(const model::FirebaseAppointmentObject &record)
{
    const QString gender = record.patientGender.value_or(QString());
    const QString initial =
        gender.isEmpty() ? QStringLiteral("M") : platform::displayableStoreText(gender.left(1));
    const QString name = record.patientFirstName.value_or(QString()) + QLatin1Char(' ') +
                         record.patientLastName.value_or(QString());
    return platform::isolated(name) + QStringLiteral(" (") + initial + QStringLiteral(") ") +
           QString::number(record.patientAge.value_or(26));
}

} // namespace clinical
