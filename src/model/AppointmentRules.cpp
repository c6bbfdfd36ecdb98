#include "AppointmentRules.h"

#include "AppointmentFields.h"

#include <QCoreApplication>
#include <QStringList>

namespace model::AppointmentRules {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("AppointmentRules", text);
}

cloud::Error refusal(const QString &message)
{
    return cloud::Error{cloud::Error::Code::FailedPrecondition, message};
}

void refuse(const cloud::Completion &done, const QString &message)
{
    const cloud::Error error = refusal(message);
    if (done)
        done(&error);
}

// Runs `next` once the stored document allows the change. A document that is gone goes on to
// the write, whose own "not found" then says so.
void whenNotBegun(const cloud::DocumentReference &document, cloud::Completion done,
                  std::function<void()> next)
{
    document.getDocument([done = std::move(done), next = std::move(next)](
                             const cloud::DocumentSnapshot *stored, const cloud::Error *error) {
        if (error) {
            if (done)
                done(error);
            return;
        }
        if (stored && stored->exists() &&
            !mayChange(appointmentFromDocument(*stored)->appointmentStatus)) {
            refuse(done, begunMessage());
            return;
        }
        next();
    });
}

} // namespace

bool mayChange(const std::optional<qint64> &status)
{
    const qint64 s = status.value_or(Booked);
    return s == Booked || s == Confirmed;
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

void countSlot(const cloud::CollectionReference &appointments, const SlotPlace &place,
               const QString &except, std::function<void(int, const cloud::Error *)> done)
{
    appointments
        .whereFieldGreaterOrEqual(AppointmentKey::appointmentDate,
                                  cloud::Timestamp::fromDateTime(place.dayStart))
        .whereFieldLess(AppointmentKey::appointmentDate,
                        cloud::Timestamp::fromDateTime(place.dayEnd))
        .getDocuments([place, except, done = std::move(done)](const cloud::QuerySnapshot *found,
                                                              const cloud::Error *error) {
            if (!found) {
                const cloud::Error failure =
                    error ? *error : cloud::Error{cloud::Error::Code::Unknown, QString()};
                done(0, &failure);
                return;
            }
            int count = 0;
            for (const cloud::DocumentSnapshot &d : found->documents()) {
                const cloud::Value time = d.get(AppointmentKey::appointmentTime);
                if (d.documentID() != except && time.isString() && time.toString() == place.slot)
                    ++count;
            }
            done(count, nullptr);
        });
}

void move(const cloud::CollectionReference &appointments, const QString &id, const SlotPlace &place,
          const QDateTime &date, cloud::Completion done)
{
    const cloud::DocumentReference document = appointments.document(id);
    whenNotBegun(document, done, [appointments, document, id, place, date, done] {
        countSlot(appointments, place, id,
                  [document, place, date, done](int count, const cloud::Error *error) {
                      if (error) {
                          if (done)
                              done(error);
                          return;
                      }
                      if (count >= kMaxPerSlot) {
                          refuse(done, fullSlotMessage());
                          return;
                      }
                      document.updateData(AppointmentFields::moveTo(date, place.slot), done);
                  });
    });
}

void confirm(const cloud::CollectionReference &appointments, const QString &id,
             cloud::Completion done)
{
    const cloud::DocumentReference document = appointments.document(id);
    whenNotBegun(document, done,
                 [document, done] { document.updateData(AppointmentFields::confirm(), done); });
}

void book(const cloud::CollectionReference &appointments, const cloud::DocumentReference &document,
          const SlotPlace &place, const cloud::Data &data, cloud::Completion done)
{
    countSlot(appointments, place, document.documentID(),
              [document, data, done](int count, const cloud::Error *error) {
                  if (error) {
                      if (done)
                          done(error);
                      return;
                  }
                  if (count >= kMaxPerSlot) {
                      refuse(done, fullSlotMessage());
                      return;
                  }
                  document.setData(data, done);
              });
}

} // namespace model::AppointmentRules
