#pragma once

#include <QString>

namespace billing {

// The clinic's name in outgoing texts and print jobs.
inline const QString kClinicName = QStringLiteral("Ostrelane");
// Posted when the receipt closes; the payment type popup closes itself on it.
inline const QString kConsultPaymentBack = QStringLiteral("consult_payment_back");

} // namespace billing
