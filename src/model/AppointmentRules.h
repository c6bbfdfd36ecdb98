#pragma once

// The rules that guard every write of an appointment's slot or status, checked against the store
// when the write is made (never against what a screen has loaded): at most three appointments in
// a slot of a day, a visit on a day the week calendar shows, and which statuses may be moved or
// confirmed. Every screen that books, moves or confirms writes through these functions.

#include "AppointmentFields.h"
#include "FirebaseAppointmentObject.h"

#include "cloud/Firestore.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace model::AppointmentRules {

inline constexpr int kMaxPerSlot = 3;

// --- statuses --------------------------------------------------------------------------------

enum class Change {
    Move,    // a new date and time
    Confirm, // status 1 and "is_confirmed"
};

// A stored "appointment_status" as every screen reads it: a whole number, and booked for
// anything else (absent, null, text, a fraction).
qint64 statusOf(const cloud::Value &stored);

// Booked, confirmed and checked-in visits may be moved; only booked and confirmed ones
// confirmed. In a room, checked out, a no-show or a status of no known meaning: neither.
bool allows(Change change, qint64 status);
// A record's status; absent reads as booked, as the reader gives it.
bool allows(Change change, const std::optional<qint64> &status);

// The same rule as the store checks it in a write's own transaction, reading the stored status
// as statusOf() does.
cloud::Precondition::OneOf statusAllows(Change change);
// What the receptionist is told when the stored status refuses the change.
QString refusalMessage(Change change);

// --- days ------------------------------------------------------------------------------------

// The days a visit is booked on or moved to: the days the week calendar shows, Monday to
// Saturday.
bool isBookableDay(const QDate &day);
// The bookable days of the week that holds `day`, Monday first: the calendar's day columns.
QList<QDate> bookableDaysOfWeek(const QDate &day);
QString closedDayMessage();

// --- slots -----------------------------------------------------------------------------------

QString fullSlotMessage();

// A slot of one local day: appointments with start <= "appointment_date" < end and
// "appointment_time" equal to `slot`.
struct SlotPlace
{
    QDate day;
    QDateTime dayStart;
    QDateTime dayEnd;
    QString slot;

    // The slot on the local day (in `zone`) that holds `moment`: the one place where the day's
    // bounds are drawn, so that every writer locks the same group.
    static SlotPlace holding(const QDateTime &moment, const QString &slot, const QTimeZone &zone);
};

// Room in that slot as the store checks it in a write's own transaction: fewer than
// kMaxPerSlot appointments there, the written one left out.
cloud::Precondition::Room roomIn(const SlotPlace &place);

// --- writes ----------------------------------------------------------------------------------

// Each write below is one conditional write, checked by the store as it is made, so that two
// desks writing at the same moment cannot both pass. A refusal arrives as an Error with code
// FailedPrecondition and the receptionist's message; a store failure as any other error; success as
// null. Completions always come later from the event loop, never from within the call.
//
// A move writes `date` as given and `time`, into the slot of `date`'s local day in `zone`.
void move(const cloud::CollectionReference &appointments, const QString &id, const QDateTime &date,
          const QString &time, const QTimeZone &zone, cloud::Completion done);
void confirm(const cloud::CollectionReference &appointments, const QString &id,
             cloud::Completion done);
// `document` is a new document of the appointments collection.
void book(const cloud::DocumentReference &document, const NewAppointment &appointment,
          const QTimeZone &zone, cloud::Completion done);

// The kind of a write for the store-trouble banner: the keys it writes, so that a later write
// of the same keys that is saved takes a "not saved" line away on any screen.
QString writeKind(const cloud::Data &fields);

// Whether an error given to a completion above is a refusal by these rules.
bool isRefusal(const cloud::Error *error);

} // namespace model::AppointmentRules
