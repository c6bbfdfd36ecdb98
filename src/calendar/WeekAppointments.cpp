/*
 * Holds the week's appointment records in arrival order, with a parallel Meta list and a lazily
 * built per-day index of slot buckets and day counts. apply folds snapshot changes into the
 * records and keeps the index in step while it is clean; recordChanged and invalidate cover edits
 * made in place. Queries for a day inside the week rebuild the index when it is dirty; other days
 * are answered by scanning every record.
 */
#include "WeekAppointments.h"

#include <algorithm>

namespace calendar {

using model::AppointmentPtr;

void WeekAppointments::setWeek(const QDateTime &weekStart, const IsoCalendar &calendar)
{
    m_calendar = calendar;
    const QDate monday = calendar.localDate(weekStart);
    for (int i = 0; i < 8; ++i)
        m_bounds[i] = monday.addDays(i).startOfDay(calendar.timeZone()).toMSecsSinceEpoch();
    m_hasWeek = true;
    m_dirty = true;
}

void WeekAppointments::clear()
{
    m_records.clear();
    m_meta.clear();
    m_dirty = true;
}

WeekAppointments::Meta WeekAppointments::metaOf(const model::FirebaseAppointmentObject &record,
                                                quint64 seq) const
{
    Meta meta;
    meta.seq = seq;
    if (record.appointmentDate) {
        meta.hasDate = true;
        meta.msecs = record.appointmentDate->toMSecsSinceEpoch();
    }
    return meta;
}

void WeekAppointments::indexInsert(const AppointmentPtr &record, const Meta &meta) const
{
    // While dirty, the index is cleared and refilled on the next query, so it is left alone here.
    // A record without a date, or dated outside the week, is never indexed.
    if (m_dirty || !meta.hasDate)
        return;
    const int day = dayIndexOfMoment(meta.msecs);
    if (day < 0)
        return;
    // A dated record counts toward its day even without slot text; only records that have slot
    // text go into a bucket.
    ++m_dayCounts[day];
    if (!record->appointmentTime)
        return;
    Bucket &bucket = m_bySlot[day][*record->appointmentTime];
    // Keeps each bucket sorted by seq so queries return arrival order; upper_bound puts a replaced
    // record, which keeps its old seq, back at its original position.
    auto it = std::upper_bound(bucket.begin(), bucket.end(), meta.seq,
                               [](quint64 seq, const auto &entry) { return seq < entry.first; });
    bucket.insert(it, {meta.seq, record});
}

void WeekAppointments::indexRemove(const AppointmentPtr &record, const Meta &meta) const
{
    if (m_dirty || !meta.hasDate)
        return;
    const int day = dayIndexOfMoment(meta.msecs);
    if (day < 0)
        return;
    --m_dayCounts[day];
    if (!record->appointmentTime)
        return;
    auto bucket = m_bySlot[day].find(*record->appointmentTime);
    if (bucket == m_bySlot[day].end())
        return;
    // Removes by pointer identity, then drops the bucket if it is now empty.
    bucket->removeIf([&](const auto &entry) { return entry.second == record; });
    if (bucket->isEmpty())
        m_bySlot[day].erase(bucket);
}

QList<WeekAppointments::Place> WeekAppointments::apply(const cloud::QuerySnapshot &snapshot,
                                                       const QDateTime &readingMoment)
{
    QList<Place> places;
    const auto matches = [](const AppointmentPtr &r, const QString &id) {
        return r->appointmentId && *r->appointmentId == id;
    };
    for (const cloud::DocumentChange &change : snapshot.documentChanges()) {
        const QString id = change.document.documentID();
        switch (change.type) {
        case cloud::DocumentChangeType::Added: {
            AppointmentPtr record = model::appointmentFromDocument(change.document, readingMoment);
            const Meta meta = metaOf(*record, m_nextSeq++);
            places.append(placeOf(*record));
            indexInsert(record, meta);
            m_records.append(std::move(record));
            m_meta.append(meta);
            break;
        }
        case cloud::DocumentChangeType::Modified: {
            // Finds the first record with that id by a linear scan; a Modified change for an id
            // not held is ignored.
            qsizetype i = 0;
            while (i < m_records.size() && !matches(m_records.at(i), id))
                ++i;
            if (i == m_records.size())
                break;
            places.append(placeOf(*m_records.at(i)));
            indexRemove(m_records.at(i), m_meta.at(i));
            AppointmentPtr record = model::appointmentFromDocument(change.document, readingMoment);
            // The replacement keeps the old seq, so it keeps its arrival position.
            const Meta meta = metaOf(*record, m_meta.at(i).seq);
            places.append(placeOf(*record));
            indexInsert(record, meta);
            m_records[i] = std::move(record);
            m_meta[i] = meta;
            break;
        }
        case cloud::DocumentChangeType::Removed:
            // Walks backwards so that removeAt does not shift indices still to be visited; every
            // record with that id is removed, not only the first.
            for (qsizetype i = m_records.size() - 1; i >= 0; --i) {
                if (!matches(m_records.at(i), id))
                    continue;
                places.append(placeOf(*m_records.at(i)));
                indexRemove(m_records.at(i), m_meta.at(i));
                m_records.removeAt(i);
                m_meta.removeAt(i);
            }
            break;
        }
    }
    return places;
}

void WeekAppointments::recordChanged(const AppointmentPtr &record)
{
    // Matched by pointer, not by id; a record not held is ignored.
    const qsizetype i = m_records.indexOf(record);
    if (i < 0)
        return;
    // The index still files the record under its old day and slot: take it out by identity.
    if (!m_dirty) {
        for (int day = 0; day < 7; ++day) {
            for (auto it = m_bySlot[day].begin(); it != m_bySlot[day].end();) {
                it->removeIf([&](const auto &entry) { return entry.second == record; });
                it = it->isEmpty() ? m_bySlot[day].erase(it) : std::next(it);
            }
        }
        // The stored Meta still has the date from before the edit, so the old day's count is the
        // one decremented.
        const int oldDay = m_meta.at(i).hasDate ? dayIndexOfMoment(m_meta.at(i).msecs) : -1;
        if (oldDay >= 0)
            --m_dayCounts[oldDay];
    }
    // Meta is refreshed from the new date while seq is kept; indexInsert then files the record
    // again, or does nothing while the index is dirty.
    m_meta[i] = metaOf(*record, m_meta.at(i).seq);
    indexInsert(record, m_meta.at(i));
}

AppointmentPtr WeekAppointments::find(const QString &appointmentId) const
{
    for (const AppointmentPtr &record : m_records) {
        if (record->appointmentId && *record->appointmentId == appointmentId)
            return record;
    }
    return nullptr;
}

int WeekAppointments::dayIndexOfMoment(qint64 msecs) const
{
    if (!m_hasWeek || msecs < m_bounds[0] || msecs >= m_bounds[7])
        return -1;
    // upper_bound finds the first bound above msecs, so one less is the day: a moment exactly at
    // m_bounds[2] gives upper_bound index 3, hence day 2.
    const auto it = std::upper_bound(m_bounds.begin(), m_bounds.end(), msecs);
    return int(it - m_bounds.begin()) - 1;
}

int WeekAppointments::dayIndex(const QDateTime &day) const
{
    if (!m_hasWeek)
        return -1;
    const qint64 start = m_calendar.startOfDay(day).toMSecsSinceEpoch();
    const int index = dayIndexOfMoment(start);
    // A day counts only if its local start equals a stored midnight, so any moment of a week day
    // maps to that day: Wednesday 15:00 gives 2.
    return index >= 0 && m_bounds[index] == start ? index : -1;
}

WeekAppointments::Place WeekAppointments::placeOf(const model::FirebaseAppointmentObject &r) const
{
    Place place;
    if (r.appointmentDate)
        place.day = dayIndexOfMoment(r.appointmentDate->toMSecsSinceEpoch());
    // A record without a time gets empty slot text; one without a date keeps day -1.
    place.slot = r.appointmentTime.value_or(QString());
    return place;
}

void WeekAppointments::rebuild() const
{
    for (auto &hash : m_bySlot)
        hash.clear();
    m_dayCounts.fill(0);
    // Cleared before reinserting, because indexInsert does nothing while the index is dirty.
    m_dirty = false;
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        // Each Meta is recomputed from the record's current date, keeping its seq, so in-place
        // edits followed by invalidate are picked up.
        m_meta[i] = metaOf(*m_records.at(i), m_meta.at(i).seq);
        indexInsert(m_records.at(i), m_meta.at(i));
    }
}

bool WeekAppointments::inCategory(const model::FirebaseAppointmentObject &record, qint64 category)
{
    return category == 0 || (record.caseCategory && *record.caseCategory == category);
}

int WeekAppointments::dayAppointmentCount(const QDateTime &day) const
{
    const int index = dayIndex(day);
    if (index >= 0) {
        if (m_dirty)
            rebuild();
        return m_dayCounts[index];
    }
    // A day outside the week is counted by scanning every record for a date in [start of day, next
    // start of day).
    const QDateTime start = m_calendar.startOfDay(day);
    const QDateTime end = m_calendar.endOfDay(day);
    return int(std::count_if(m_records.begin(), m_records.end(), [&](const AppointmentPtr &r) {
        return r->appointmentDate && *r->appointmentDate >= start && *r->appointmentDate < end;
    }));
}

QList<AppointmentPtr> WeekAppointments::appointmentsForSlot(const QDateTime &day,
                                                            const QString &slot,
                                                            qint64 category) const
{
    QList<AppointmentPtr> result;
    const int index = dayIndex(day);
    if (index >= 0) {
        if (m_dirty)
            rebuild();
        const auto it = m_bySlot[index].constFind(slot);
        if (it == m_bySlot[index].cend())
            return result;
        for (const auto &entry : *it) {
            if (inCategory(*entry.second, category))
                result.append(entry.second);
        }
        return result;
    }
    // A day outside the indexed week (a record moved locally before the listener caught up).
    const QDateTime start = m_calendar.startOfDay(day);
    const QDateTime end = m_calendar.endOfDay(day);
    for (const AppointmentPtr &record : m_records) {
        if (record->appointmentDate && *record->appointmentDate >= start &&
            *record->appointmentDate < end && record->appointmentTime &&
            *record->appointmentTime == slot && inCategory(*record, category))
            result.append(record);
    }
    return result;
}

} // namespace calendar
