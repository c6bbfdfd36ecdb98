/*
 * Holds the appointment write rules in one place. These are which statuses allow a move or a
 * confirmation, which days may hold a visit, and how many visits fit in one slot. They come in two
 * forms: local checks that screens can run (allows, isBookableDay), and store-side preconditions
 * (statusAllows, roomIn) that travel with each conditional write. The move, confirm and book
 * functions build those preconditions and issue the write. A closed day is refused before the
 * store is asked, through refuseLater. That refusal comes back as a FailedPrecondition error, the
 * same form the store uses for its own refusals.
 */
#include "AppointmentRules.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace model::AppointmentRules {

namespace {

// Translates under the context "AppointmentRules", so all messages below share one translation
// group.
QString tr(const char *text)
{
    return QCoreApplication::translate("AppointmentRules", text);
}

// Which statuses allow which change. A checked-in visit may still be moved to another time; a
// begun visit set back to confirmed would lose its check-in.
constexpr qint64 kMovable[] = {Booked, Confirmed, CheckedIn};
// These two arrays are the single source both for the local check in allows() and for the list
// statusAllows() sends to the store, so the two checks cannot disagree.
constexpr qint64 kConfirmable[] = {Booked, Confirmed};

// Linear scan; the arrays hold two or three entries.
template <std::size_t N> bool contains(const qint64 (&statuses)[N], qint64 status)
{
    return std::ranges::find(statuses, status) != std::end(statuses);
}

// Converts each status to a cloud integer value, the form the store compares against the stored
// "appointment_status".
template <std::size_t N> cloud::List listOf(const qint64 (&statuses)[N])
{
    cloud::List list;
    for (const qint64 status : statuses)
        list.append(cloud::Value(std::int64_t(status)));
    return list;
}

// The refusal of a write that cannot be made, delivered as the store delivers its answers.
void refuseLater(const QString &message, cloud::Completion done)
{
    // A null completion means nobody waits for the answer, so nothing is queued.
    if (!done)
        return;
    // Without an application object there is no event loop to queue on, so the refusal is
    // delivered at once.
    if (!QCoreApplication::instance()) {
        const cloud::Error error{cloud::Error::Code::FailedPrecondition, message};
        done(&error);
        return;
    }
    // Queued on the application object, so the completion runs from the event loop after the
    // caller has returned, as the store's own answers do.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [message, done = std::move(done)] {
            const cloud::Error error{cloud::Error::Code::FailedPrecondition, message};
            done(&error);
        },
        Qt::QueuedConnection);
}

} // namespace

qint64 statusOf(const cloud::Value &stored)
{
    // Anything wholeNumber does not return as a whole number reads as Booked, the status that
    // allows both changes.
    return cloud::wholeNumber(stored).value_or(Booked);
}

bool allows(Change change, qint64 status)
{
    // Move checks kMovable and Confirm checks kConfirmable; for example, CheckedIn passes for Move
    // and fails for Confirm.
    return change == Change::Move ? contains(kMovable, status) : contains(kConfirmable, status);
}

bool allows(Change change, const std::optional<qint64> &status)
{
    return allows(change, status.value_or(Booked));
}

cloud::Precondition::OneOf statusAllows(Change change)
{
    // Booked is passed as the value for an unreadable stored status, the same fallback statusOf()
    // uses, so the store and the screens judge such a record alike.
    return {AppointmentKey::appointmentStatus,
            change == Change::Move ? listOf(kMovable) : listOf(kConfirmable),
            refusalMessage(change), std::int64_t(Booked)};
}

QString refusalMessage(Change change)
{
    return change == Change::Move
               ? tr("This visit is in a room or is over: it is no longer moved.")
               : tr("This visit has begun or is over: it is no longer confirmed.");
}

bool isBookableDay(const QDate &day)
{
    // An invalid date is never bookable; of the valid days, only Sunday is excluded.
    return day.isValid() && day.dayOfWeek() != Qt::Sunday;
}

QList<QDate> bookableDaysOfWeek(const QDate &day)
{
    QList<QDate> days;
    if (!day.isValid())
        return days;
    // dayOfWeek runs 1 (Monday) to 7 (Sunday). A Wednesday, 3, moves back two days to its Monday.
    // A Sunday, 7, moves back six, so it belongs to the week that began the Monday before.
    const QDate monday = day.addDays(1 - day.dayOfWeek());
    // Seven days from Monday, minus Sunday, gives six dates, Monday through Saturday.
    for (int i = 0; i < 7; ++i) {
        if (isBookableDay(monday.addDays(i)))
            days.append(monday.addDays(i));
    }
    return days;
}

QString closedDayMessage()
{
    return tr("Visits are booked Monday to Saturday, the days the calendar shows; choose "
              "another day.");
}

QString fullSlotMessage()
{
    return QStringLiteral(
        "You already booked maximum number of appointment for the selected slot.");
}

SlotPlace SlotPlace::holding(const QDateTime &moment, const QString &slot, const QTimeZone &zone)
{
    // The day is taken in `zone`, not in the moment's own zone. So 23:30 UTC in a zone at UTC+5:30
    // lands on the next local day, and its bounds are that day's midnight and the following one.
    const QDate day = moment.toTimeZone(zone).date();
    return {day, day.startOfDay(zone), day.addDays(1).startOfDay(zone), slot};
}

cloud::Precondition::Room roomIn(const SlotPlace &place)
{
    // The store counts documents whose date falls in the half-open day range and whose time text
    // equals the slot, and refuses the write once there are kMaxPerSlot of them.
    return {AppointmentKey::appointmentDate,
            cloud::Timestamp::fromDateTime(place.dayStart),
            cloud::Timestamp::fromDateTime(place.dayEnd),
            AppointmentKey::appointmentTime,
            place.slot,
            kMaxPerSlot,
            fullSlotMessage()};
}

QString writeKind(const cloud::Data &fields)
{
    // Sorting makes the kind independent of key order: fields written as {b, a} and as {a, b} both
    // give "a,b".
    QStringList keys = fields.keys();
    keys.sort();
    return keys.join(QLatin1Char(','));
}

bool isRefusal(const cloud::Error *error)
{
    // Null means success; every code other than FailedPrecondition is a store failure, not a rule
    // refusal.
    return error && error->code == cloud::Error::Code::FailedPrecondition;
}

void move(const cloud::CollectionReference &appointments, const QString &id, const QDateTime &date,
          const QString &time, const QTimeZone &zone, cloud::Completion done)
{
    const SlotPlace place = SlotPlace::holding(date, time, zone);
    // The day is the written value's own, not the stored document's: no other desk can change
    // it, so it is checked here, on the one path every move takes, before the store is asked.
    if (!isBookableDay(place.day)) {
        refuseLater(closedDayMessage(), std::move(done));
        return;
    }
    // Both rules travel with the one update, so the status and the slot room are checked against
    // the stored data in the same transaction.
    cloud::Precondition rules;
    rules.oneOf = {statusAllows(Change::Move)};
    rules.room = roomIn(place);
    appointments.document(id).updateData(AppointmentFields::moveTo(date, time), rules,
                                         std::move(done));
}

void confirm(const cloud::CollectionReference &appointments, const QString &id,
             cloud::Completion done)
{
    // Only the status rule applies: a confirmation keeps the date and time, so slot room is not
    // rechecked.
    cloud::Precondition rules;
    rules.oneOf = {statusAllows(Change::Confirm)};
    appointments.document(id).updateData(AppointmentFields::confirm(), rules, std::move(done));
}

void book(const cloud::DocumentReference &document, const NewAppointment &appointment,
          const QTimeZone &zone, cloud::Completion done)
{
    // A new document has no stored status, so a booking carries only the day check and the
    // slot-room rule.
    const SlotPlace place =
        SlotPlace::holding(appointment.appointmentDate, appointment.appointmentTime, zone);
    if (!isBookableDay(place.day)) {
        refuseLater(closedDayMessage(), std::move(done));
        return;
    }
    cloud::Precondition rules;
    rules.room = roomIn(place);
    document.setData(appointment.toDocument(), rules, std::move(done));
}

} // namespace model::AppointmentRules
