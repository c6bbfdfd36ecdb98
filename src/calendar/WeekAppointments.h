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
    // After changing records in place without saying which.
    void invalidate() { m_dirty = true; }
    // After changing the date or time of `record` in place.
    void recordChanged(const model::AppointmentPtr &record);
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
    struct Meta
    {
        qint64 msecs = 0; // appointment date, msecs since epoch
        bool hasDate = false;
        quint64 seq = 0; // arrival order; a replaced record keeps its place
    };
    using Bucket = QList<QPair<quint64, model::AppointmentPtr>>;

    Meta metaOf(const model::FirebaseAppointmentObject &record, quint64 seq) const;
    // Index maintenance for one record; both do nothing while the index is to be rebuilt.
    void indexInsert(const model::AppointmentPtr &record, const Meta &meta) const;
    void indexRemove(const model::AppointmentPtr &record, const Meta &meta) const;
    void rebuild() const;
    int dayIndexOfMoment(qint64 msecs) const;
    static bool inCategory(const model::FirebaseAppointmentObject &record, qint64 category);

    QList<model::AppointmentPtr> m_records;
    mutable QList<Meta> m_meta; // parallel to m_records
    quint64 m_nextSeq = 0;
    std::array<qint64, 8> m_bounds{}; // msecs since epoch of the eight midnights
    bool m_hasWeek = false;
    IsoCalendar m_calendar{QTimeZone::utc()};

    mutable bool m_dirty = true;
    mutable std::array<QHash<QString, Bucket>, 7> m_bySlot;
    mutable std::array<int, 7> m_dayCounts{};
};

} // namespace calendar
