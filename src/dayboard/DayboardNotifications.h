#pragma once

// Names and user-info keys of the notifications between the day board and its popups.

#include <QString>

namespace dayboard {

inline const QString kRoom1Notification = QStringLiteral("room1");
inline const QString kRoom2Notification = QStringLiteral("room2");
inline const QString kAllocateNotification = QStringLiteral("allocate");
inline const QString kSubmitNotesNotification = QStringLiteral("submitnotes");
inline const QString kRescheduleSuccessNotification = QStringLiteral("reschedulesuccess");
inline const QString kConsultPaymentBackNotification = QStringLiteral("consult_payment_back");

inline const QString kAppointmentIdKey = QStringLiteral("appointmentId");
inline const QString kNameKey = QStringLiteral("name");
inline const QString kNotesKey = QStringLiteral("notes");

// Buttons carry the toolkit's integer tag as a dynamic property of this name.
inline const char *const kTagProperty = "tag";

} // namespace dayboard
