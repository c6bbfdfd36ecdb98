#pragma once

// What the files of the day board's screen (homeVC*.cpp) share; no other screen includes it.

#include "DayboardNotifications.h"

#include "model/FirebaseAppointmentObject.h"

#include <QDebug>
#include <QObject>
#include <QString>

namespace dayboard::homeVCHelpers {

inline const QString kCellId = QStringLiteral("homeTVCell");

inline void console(const QString &line)
{
    qInfo().noquote() << line;
}

inline QString patientName(const model::FirebaseAppointmentObject &r)
{
    return (r.patientFirstName.value_or(QString()) + QLatin1Char(' ') +
            r.patientLastName.value_or(QString()))
        .trimmed();
}

} // namespace dayboard::homeVCHelpers
