#pragma once

// The rows of the two chat screens: maps of text to text, as the screens read them. Conversation
// rows carry "name", "image", "message", "count" and "date"; message rows "message", "isMe"
// ("0" received, "1" the local user's), "date" and "sender". The chats run on demonstration
// data held here; nothing is read from or written to the store.

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

namespace messaging {

using ChatRow = QMap<QString, QString>;

// The local user's display name on sent messages.
QString localSenderName();

QList<ChatRow> staffConversations();
QList<ChatRow> patientConversations();
// The same thread in both screens.
QList<ChatRow> demoMessages();

// A message the local user sends now: dated "d MMM, yyyy" in the default locale and time zone.
ChatRow sentMessage(const QString &text, const QDateTime &now);

} // namespace messaging
