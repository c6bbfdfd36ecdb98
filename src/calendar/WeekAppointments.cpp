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
    m_dirty = true;
}

QList<WeekAppointments::Place> WeekAppointments::apply(const cloud::QuerySnapshot &snapshot,
                                                       const QDateTime &readingMoment)
{
    QList<Place> places;
    for (const cloud::DocumentChange &change : snapshot.documentChanges()) {
        const QString id = change.document.documentID();
        switch (change.type) {
        case cloud::DocumentChangeType::Added: {
            AppointmentPtr record = model::appointmentFromDocument(change.document, readingMoment);
            places.append(placeOf(*record));
            m_records.append(std::move(record));
            break;
        }
        case cloud::DocumentChangeType::Modified: {
            const auto it =
                std::find_if(m_records.begin(), m_records.end(), [&](const AppointmentPtr &r) {
                    return r->appointmentId && *r->appointmentId == id;
                });
            if (it == m_records.end())
                break;
            places.append(placeOf(**it));
            *it = model::appointmentFromDocument(change.document, readingMoment);
            places.append(placeOf(**it));
            break;
        }
        case cloud::DocumentChangeType::Removed:
            m_records.removeIf([&](const AppointmentPtr &r) {
                if (r->appointmentId && *r->appointmentId == id) {
                    places.append(placeOf(*r));
                    return true;
                }
                return false;
            });
            break;
        }
    }
    m_dirty = true;
    return places;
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
    const auto it = std::upper_bound(m_bounds.begin(), m_bounds.end(), msecs);
    return int(it - m_bounds.begin()) - 1;
}

int WeekAppointments::dayIndex(const QDateTime &day) const
{
    if (!m_hasWeek)
        return -1;
    const qint64 start = m_calendar.startOfDay(day).toMSecsSinceEpoch();
    const int index = dayIndexOfMoment(start);
    return index >= 0 && m_bounds[index] == start ? index : -1;
}

WeekAppointments::Place WeekAppointments::placeOf(const model::FirebaseAppointmentObject &r) const
{
    Place place;
    if (r.appointmentDate)
        place.day = dayIndexOfMoment(r.appointmentDate->toMSecsSinceEpoch());
    place.slot = r.appointmentTime.value_or(QString());
    return place;
}

void WeekAppointments::rebuild() const
{
    for (auto &hash : m_bySlot)
        hash.clear();
    m_dayCounts.fill(0);
    for (const AppointmentPtr &record : m_records) {
        if (!record->appointmentDate)
            continue;
        const int day = dayIndexOfMoment(record->appointmentDate->toMSecsSinceEpoch());
        if (day < 0)
            continue;
        ++m_dayCounts[day];
        if (record->appointmentTime)
            m_bySlot[day][*record->appointmentTime].append(record);
    }
    m_dirty = false;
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
        if (category == 0)
            return *it;
        for (const AppointmentPtr &record : *it) {
            if (inCategory(*record, category))
                result.append(record);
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
