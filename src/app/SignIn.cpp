/*
 * Wraps libsodium's password hashing. sodium_init runs once, on first use, and its result is
 * cached; if it failed, matches always returns false and hashFor returns an empty text.
 */
#include "SignIn.h"

#include <sodium.h>

namespace {
bool ready()
{
    static const bool ok = sodium_init() >= 0;
    return ok;
}
} // namespace

bool SignIn::matches(const QString &hash, const QString &text)
{
    if (!ready() || hash.isEmpty())
        return false;
    const QByteArray h = hash.toLatin1();
    // A stored hash must leave room for its terminating null within STRBYTES, so a longer one is
    // refused before verification.
    if (h.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray utf8 = text.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

QString SignIn::hashFor(const QString &text)
{
    if (!ready())
        return {};
    char out[crypto_pwhash_STRBYTES];
    const QByteArray utf8 = text.toUtf8();
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    // crypto_pwhash_str writes an ASCII, null-terminated string, so Latin-1 decoding keeps it
    // exact.
    return QString::fromLatin1(out);
}
