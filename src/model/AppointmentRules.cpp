#include "AppointmentRules.h"

#include "AppointmentFields.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace model::AppointmentRules {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("AppointmentRules", text);
}

// The statuses of a visit not yet begun. Booked is among them, as an absent status reads as
// booked both here and in the store's check.
constexpr qint64 kNotBegun[] = {Booked, Confirmed};

} // namespace

bool mayChange(const std::optional<qint64> &status)
{
    return std::ranges::find(kNotBegun, status.value_or(Booked)) != std::end(kNotBegun);
}

cloud::Precondition::OneOf notBegun()
{
    cloud::List statuses;
    for (const qint64 status : kNotBegun)
        statuses.append(cloud::Value(std::int64_t(status)));
    return {AppointmentKey::appointmentStatus, statuses, begunMessage()};
}

cloud::Precondition::Room roomIn(const SlotPlace &place)
{
    return {AppointmentKey::appointmentDate,
            cloud::Timestamp::fromDateTime(place.dayStart),
            cloud::Timestamp::fromDateTime(place.dayEnd),
            AppointmentKey::appointmentTime,
            place.slot,
            kMaxPerSlot,
            fullSlotMessage()};
}

QString fullSlotMessage()
{
    return QStringLiteral(
        "You already booked maximum number of appointment for the selected slot.");
}

QString begunMessage()
{
    return tr("This visit has begun or is over: it is no longer confirmed or moved.");
}

QString writeKind(const cloud::Data &fields)
{
    QStringList keys = fields.keys();
    keys.sort();
    return keys.join(QLatin1Char(','));
}

bool isRefusal(const cloud::Error *error)
{
    return error && error->code == cloud::Error::Code::FailedPrecondition;
}

void move(const cloud::CollectionReference &appointments, const QString &id, const SlotPlace &place,
          const QDateTime &date, cloud::Completion done)
{
    cloud::Precondition rules;
    rules.oneOf = {notBegun()};
    rules.room = roomIn(place);
    appointments.document(id).updateData(AppointmentFields::moveTo(date, place.slot), rules,
                                         std::move(done));
}

void confirm(const cloud::CollectionReference &appointments, const QString &id,
             cloud::Completion done)
{
    cloud::Precondition rules;
    rules.oneOf = {notBegun()};
    appointments.document(id).updateData(AppointmentFields::confirm(), rules, std::move(done));
}

void book(const cloud::CollectionReference &appointments, const cloud::DocumentReference &document,
          const SlotPlace &place, const cloud::Data &data, cloud::Completion done)
{
    (void)appointments; // the store counts the room in the document's own collection
    cloud::Precondition rules;
    rules.room = roomIn(place);
    document.setData(data, rules, std::move(done));
}

} // namespace model::AppointmentRules
