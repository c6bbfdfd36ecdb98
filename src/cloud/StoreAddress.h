#pragma once

// Store addresses in messages. A "postgresql://user:password@host/db" address may hold a user
// name and a password: no message shows any part of them. The user-info is everything before
// the last '@' of the address, so a password holding a raw '@' is never half taken for the host.

#include <QString>

namespace cloud {

// The address as a message may show it: "sqlite:<path>" as it is, a server address as
// scheme://host:port/database with no user-info and no query, any other text by its scheme
// alone. Control characters (a NUL among them) are shown as U+FFFD, so a message is never cut
// short.
QString storeAddressForMessages(const QString &text);

// False with a message when a server address cannot be read without guessing where its
// user-info ends (a raw '@', '/', '?' or '#' in the user name or password).
bool checkServerAddress(const QString &text, QString *error);

// `text` with every control character but line ends and tabs shown as U+FFFD.
QString printableText(const QString &text);
// The same, fit for one line of a log: line ends and tabs are shown as U+FFFD too.
QString printableLine(const QString &text);

} // namespace cloud
