/*
 * Applies listener changes to an in-memory list of appointment records, filters that list by
 * status tab, looks records up by identifier, and gives a local day's range. Records are matched
 * on `appointmentId`, and a null record or one without an identifier never matches.
 */
#include "DayAppointments.h"

#include "app/Extension.h"

namespace dayboard {

void applyDocumentChange(AppointmentList &records, const cloud::DocumentChange &change,
                         const QDateTime &readingMoment)
{
    const QString &id = change.document.documentID();
    switch (change.type) {
    case cloud::DocumentChangeType::Added:
        // Nothing is checked against existing records here, so a repeated Added gives two records,
        // and a later Removed drops both of them.
        records.append(model::appointmentFromDocument(change.document, readingMoment));
        break;
    case cloud::DocumentChangeType::Modified: {
        const int at = indexOfId(records, id);
        // A Modified for an identifier that is not in the list is ignored rather than added.
        if (at >= 0)
            records[at] = model::appointmentFromDocument(change.document, readingMoment);
        break;
    }
    case cloud::DocumentChangeType::Removed:
        records.removeIf([&id](const model::AppointmentPtr &r) {
            return r && r->appointmentId && *r->appointmentId == id;
        });
        break;
    }
}

AppointmentList filterByStatus(const AppointmentList &records, qint64 selectedPage)
{
    // Tab 0 returns the list itself, with no copying record by record.
    if (selectedPage == 0)
        return records;
    AppointmentList shown;
    for (const model::AppointmentPtr &r : records)
        if (r && r->appointmentStatus && *r->appointmentStatus == selectedPage)
            shown.append(r);
    return shown;
}

int indexOfId(const AppointmentList &records, const QString &id)
{
    for (int i = 0; i < records.size(); ++i) {
        const model::AppointmentPtr &r = records.at(i);
        if (r && r->appointmentId && *r->appointmentId == id)
            return i;
    }
    return -1;
}

model::AppointmentPtr firstWithId(const AppointmentList &records, const QString &id)
{
    const int at = indexOfId(records, id);
    return at < 0 ? nullptr : records.at(at);
}

DayRange dayRangeOf(const QDateTime &moment, const QTimeZone &zone)
{
    // The day runs from hour 0 to hour 24 as `Extension::dateAt` gives them for `moment` in
    // `zone`.
    return {Extension::dateAt(moment, 0, zone), Extension::dateAt(moment, 24, zone)};
}

} // namespace dayboard
