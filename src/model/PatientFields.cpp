#include "PatientFields.h"

#include <QUuid>

#include <cmath>

namespace model {

// Maps each field to its `PatientKey` name; the generated display id goes under "patient_id", not
// the document's own identifier.
cloud::Data NewPatient::toDocument() const
{
    namespace K = PatientKey;
    return {
        {K::dob, cloud::Timestamp::fromDateTime(dob)},
        {K::email, email},
        {K::firstName, firstName},
        {K::lastName, lastName},
        {K::gender, gender},
        {K::image, QString()},
        {K::mobile, mobile},
        {K::signupDatetime, cloud::Timestamp::fromDateTime(signupDatetime)},
        {K::address, address},
        {K::area, area},
        {K::receptionDeskUser, cloud::Value(true)},
        {K::patientId, viewableId},
    };
}

qint64 ageInYears(const QDateTime &dob, const QDateTime &now)
{
    // `msecsTo` gives dob minus now, so a past birth is negative; llabs makes it positive. A dob
    // 10 years and a day back gives about -10.003 years, truncated to -10, returned as 10.
    const double seconds = double(now.msecsTo(dob)) / 1000.0;
    return std::llabs(qint64(std::trunc(seconds / 31556926.0)));
}

QString makeViewablePatientId(QRandomGenerator &random)
{
    QByteArray bytes(16, Qt::Uninitialized);
    // Four 32-bit words fill all 16 bytes.
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), 4);
    // Mark the bytes as a random (version 4) UUID, as a generated one would be.
    bytes[6] = char((bytes[6] & 0x0f) | 0x40);
    // The top two bits of byte 8 become 10, the RFC 4122 variant.
    bytes[8] = char((bytes[8] & 0x3f) | 0x80);
    // The uppercased text is 36 characters (32 hex digits, 4 hyphens); each draw picks a position,
    // so "-" comes up 4 times in 36.
    const QString alphabet = QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces).toUpper();
    QString id = QStringLiteral("KD-");
    for (int i = 0; i < 6; ++i)
        id.append(alphabet.at(random.bounded(int(alphabet.size()))));
    return id;
}

} // namespace model
