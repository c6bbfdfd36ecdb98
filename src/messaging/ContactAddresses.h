#pragma once

// The addresses the contact screen hands over. A stored phone number is accepted only when it
// is "+" (first, at most once) and digits once spaces and dashes are dropped; anything else
// gives no address, so stored text can never add parameters to a link.

#include <QString>
#include <QUrl>

#include <optional>

namespace messaging {

// The number as handed on, or nothing when it is not a number.
std::optional<QString> dialableNumber(const QString &stored);

// tel:<number>
std::optional<QUrl> phoneAddress(const QString &stored);
// sms:<number>?body=<body>
std::optional<QUrl> textMessageAddress(const QString &stored, const QString &body);
// https://<chat host>/send?phone=<number>; `chatHost` is a host name or an https:// address.
std::optional<QUrl> chatLink(const QString &chatHost, const QString &stored);
// mailto:<address>?subject=<subject>, for a valid e-mail address only.
std::optional<QUrl> mailAddress(const QString &address, const QString &subject);

} // namespace messaging
