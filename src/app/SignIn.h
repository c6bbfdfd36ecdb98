#pragma once

// The reception sign-in value, kept only as an Argon2id hash. The user name and the password
// are each compared with it exactly: case-sensitive, nothing trimmed.

#include <QString>

namespace SignIn {

// True when `text` is the value behind `hash`. An absent or malformed hash never matches.
bool matches(const QString &hash, const QString &text);

// A new Argon2id hash of `text`; empty on failure (out of memory).
QString hashFor(const QString &text);

} // namespace SignIn
