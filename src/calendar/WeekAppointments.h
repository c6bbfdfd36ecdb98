#pragma once

// The appointment records of the loaded week, in arrival order, as the week listener keeps them,
// with an index by (day, slot text) so that filling a cell or a day header does not walk every
// record. The index is rebuilt lazily after any change.

#include "WeekRules.h"

#include "cloud/Firestore.h"
#include "model/FirebaseAppointmentObject.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <array>

namespace calendar {

class WeekAppointments
{
public:
    // Where a record shows: its day within the indexed week (0..6, -1 outside) and slot text.
    struct Place
    {
        int day = -1;
        QString slot;
        bool operator==(const Place &) const = default;
    };

    // Days the index covers: the seven local days from `weekStart`.
    void setWeek(const QDateTime &weekStart, const IsoCalendar &calendar);
    void clear();

    // Applies one snapshot's changes in order; `readingMoment` stands in for a missing date.
    // Returns the places of the records it added, replaced or removed (before and after).
    QList<Place> apply(const cloud::QuerySnapshot &snapshot, const QDateTime &readingMoment);

    const QList<model::AppointmentPtr> &records() const { return m_records; }
    // After changing a record in place (date, time, category, confirmation).
    void invalidate() { m_dirty = true; }
    // The first record with that identifier, or null.
    model::AppointmentPtr find(const QString &appointmentId) const;

    int dayAppointmentCount(const QDateTime &day) const;
    // The records of that slot on that day, in arrival order; category 0 keeps every category.
    QList<model::AppointmentPtr> appointmentsForSlot(const QDateTime &day, const QString &slot,
                                                     qint64 category) const;

    Place placeOf(const model::FirebaseAppointmentObject &record) const;
    // Index of the week day starting at the local day of `day`; -1 outside the week.
    int dayIndex(const QDateTime &day) const;

private:
    void rebuild() const;
    int dayIndexOfMoment(qint64 msecs) const;
    static bool inCategory(const model::FirebaseAppointmentObject &record, qint64 category);

    QList<model::AppointmentPtr> m_records;
    std::array<qint64, 8> m_bounds{}; // msecs since epoch of the eight midnights
    bool m_hasWeek = false;
    IsoCalendar m_calendar{QTimeZone::utc()};

    mutable bool m_dirty = true;
    mutable std::array<QHash<QString, QList<model::AppointmentPtr>>, 7> m_bySlot;
    mutable std::array<int, 7> m_dayCounts{};
};

} // namespace calendar
