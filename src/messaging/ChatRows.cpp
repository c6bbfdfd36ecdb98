/*
 * Builds the demonstration rows the chat screens show: conversations with fixed names, images and
 * date, one fixed thread between the local user and one other person, and rows for messages the
 * local user sends. Each row is a map of text keys, so the screens read it with value() and a
 * default.
 */
#include "ChatRows.h"

#include <QLocale>

namespace messaging {

namespace {

ChatRow conversation(const char *name, const char *image, const char *message, const char *count)
{
    return {{QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("image"), QString::fromUtf8(image)},
            {QStringLiteral("message"), QString::fromUtf8(message)},
            {QStringLiteral("count"), QString::fromUtf8(count)},
            {QStringLiteral("date"), QStringLiteral("Oct 23")}};
}

ChatRow message(bool isMe, const QString &text)
{
    // isMe is stored as the text "1" or "0"; the screen treats only "0" as received.
    return {{QStringLiteral("message"), text},
            {QStringLiteral("isMe"), isMe ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("date"), QStringLiteral("12 Oct,2019")},
            {QStringLiteral("sender"), isMe ? localSenderName() : QStringLiteral("Meera Iyer")}};
}

} // namespace

QString localSenderName()
{
    return QStringLiteral("Priya");
}

QList<ChatRow> staffConversations()
{
    return {conversation("Dr. Meera Iyer", "chat_meera_iyer", "Hi Doctor", "1"),
            conversation("Rahul Verma", "chat_rahul_verma", "Hi Doctor", ""),
            conversation("Sunita Rao", "chat_sunita_rao", "Hi madam", "")};
}

QList<ChatRow> patientConversations()
{
    return {conversation("Ananya Nair", "chat_ananya_nair", "Hello, Ananya here", "1"),
            conversation("Karan Malhotra", "chat_karan_malhotra", "Hi, this is Karan", ""),
            conversation("Lakshmi Menon", "chat_lakshmi_menon", "Hello Lakshmi", "")};
}

QList<ChatRow> demoMessages()
{
    const QString meet = QStringLiteral("Lovely, Priya! Let us meet at five o'clock then.");
    return {
        message(false, QStringLiteral("Hi Priya, good morning!")),
        message(true, QStringLiteral("Good morning, Meera!")),
        message(false, QStringLiteral("How are you, Priya? Shall we meet this week?")),
        message(true, QStringLiteral("I am fine. I am free nowadays. Let's meet at our old cafe.")),
        message(false, meet),
        message(false, meet),
        message(true, QStringLiteral("Sure, Meera. I will be there at five."))};
}

ChatRow sentMessage(const QString &text, const QDateTime &now)
{
    // A sent row is always marked as the local user's, so the screen draws it as a sent bubble on
    // the right.
    return {{QStringLiteral("message"), text},
            {QStringLiteral("isMe"), QStringLiteral("1")},
            {QStringLiteral("date"), QLocale().toString(now, QStringLiteral("d MMM, yyyy"))},
            {QStringLiteral("sender"), localSenderName()}};
}

} // namespace messaging
