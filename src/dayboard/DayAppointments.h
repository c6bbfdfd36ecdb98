#pragma once

// The day board's list rules, apart from the screen so that they can be tested and measured
// alone: how one listener change is applied to the day's records, how a status tab filters
// them, and the range of a local day.

#include "cloud/Firestore.h"
#include "model/FirebaseAppointmentObject.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

namespace dayboard {

using AppointmentList = QList<model::AppointmentPtr>;

// added: appended, also when a record with that identifier is already there; modified: replaces
// the first record with that identifier (nothing when none); removed: drops every record with it.
void applyDocumentChange(AppointmentList &records, const cloud::DocumentChange &change,
                         const QDateTime &readingMoment);

// Tab 0 shows every record; any other tab the records whose status equals it, in their order.
AppointmentList filterByStatus(const AppointmentList &records, qint64 selectedPage);

// The first record with that identifier, or null.
model::AppointmentPtr firstWithId(const AppointmentList &records, const QString &id);
int indexOfId(const AppointmentList &records, const QString &id);

struct DayRange
{
    QDateTime start; // local midnight that begins the day
    QDateTime end;   // the next local midnight
    bool contains(const QDateTime &moment) const { return start <= moment && moment < end; }
};
DayRange dayRangeOf(const QDateTime &moment, const QTimeZone &zone);

} // namespace dayboard
