#pragma once

// The rules that guard every write of an appointment's slot or status, checked against the store
// when the write is made (never against what a screen has loaded): at most three appointments in
// a slot of a day, and only a visit that has not begun is confirmed or moved. Every screen that
// books, moves or confirms writes through these functions.

#include "FirebaseAppointmentObject.h"

#include "cloud/Firestore.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace model::AppointmentRules {

inline constexpr int kMaxPerSlot = 3;

// A visit not yet begun: booked or confirmed (an absent status reads as booked). Checked in,
// in a room, checked out, a no-show or a status of no known meaning: it has begun or is over.
bool mayChange(const std::optional<qint64> &status);
// The same rule as the store checks it in a write's own transaction: "appointment_status"
// absent, null, or one of the statuses mayChange allows.
cloud::Precondition::OneOf notBegun();

QString fullSlotMessage();
QString begunMessage();

// A slot of one local day: appointments with start <= "appointment_date" < end and
// "appointment_time" equal to `slot`.
struct SlotPlace
{
    QDateTime dayStart;
    QDateTime dayEnd;
    QString slot;
};

// Room in that slot as the store checks it in a write's own transaction: fewer than
// kMaxPerSlot appointments there, the written one left out.
cloud::Precondition::Room roomIn(const SlotPlace &place);

// Each write below is one conditional write, checked by the store as it is made, so that two
// desks writing at the same moment cannot both pass. A refusal arrives as an Error with code
// FailedPrecondition and the receptionist's message; a store failure as any other error; success as
// null. `date` is written as given.
void move(const cloud::CollectionReference &appointments, const QString &id, const SlotPlace &place,
          const QDateTime &date, cloud::Completion done);
void confirm(const cloud::CollectionReference &appointments, const QString &id,
             cloud::Completion done);
// `document` is a new document of `appointments`.
void book(const cloud::CollectionReference &appointments, const cloud::DocumentReference &document,
          const SlotPlace &place, const cloud::Data &data, cloud::Completion done);

// The kind of a write for the store-trouble banner: the keys it writes, so that a later write
// of the same keys that is saved takes a "not saved" line away on any screen.
QString writeKind(const cloud::Data &fields);

// Whether an error given to a completion above is a refusal by these rules.
bool isRefusal(const cloud::Error *error);

} // namespace model::AppointmentRules
