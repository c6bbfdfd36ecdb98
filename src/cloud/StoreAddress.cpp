#include "StoreAddress.h"

namespace cloud {

namespace {

bool isServerAddress(const QString &text)
{
    return text.startsWith(QLatin1String("postgresql://")) ||
           text.startsWith(QLatin1String("postgres://"));
}

bool hasControlCharacter(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

} // namespace

QString printableText(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\n' && u != u'\t') || u == 0x7f)
            c = QChar(0xfffd);
    }
    return out;
}

QString printableLine(const QString &text)
{
    QString line = printableText(text);
    for (QChar &c : line)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QChar::ReplacementCharacter;
    return line;
}

QString storeAddressForMessages(const QString &text)
{
    if (text.startsWith(QLatin1String("sqlite:")))
        return printableText(text);
    if (isServerAddress(text)) {
        const qsizetype schemeEnd = text.indexOf(QLatin1String("://")) + 3;
        QString rest = text.mid(schemeEnd);
        // The last '@': a password may hold a raw '@' (or '/', '?'), the host never does.
        const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
        if (at >= 0)
            rest = rest.mid(at + 1);
        // The query may hold "password=..." too.
        for (QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
            const qsizetype end = rest.indexOf(stop);
            if (end >= 0)
                rest.truncate(end);
        }
        return printableText(text.left(schemeEnd) + rest);
    }
    // Unknown kinds are named by their scheme only: who knows where their secrets are.
    // Only "scheme://": in "name:secret@host" the part before the colon is a user name.
    const qsizetype colon = text.indexOf(QLatin1String("://"));
    if (colon <= 0 || colon > 20)
        return QStringLiteral("(not shown)");
    for (QChar c : text.left(colon))
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('+') &&
            c != QLatin1Char('-') && c != QLatin1Char('.'))
            return QStringLiteral("(not shown)");
    return text.left(colon) + QStringLiteral(":…");
}

bool checkServerAddress(const QString &text, QString *error)
{
    if (!isServerAddress(text))
        return true;
    if (hasControlCharacter(text)) {
        *error = QStringLiteral("The store address %1 holds a control character; write the "
                                "address on one line without them.")
                     .arg(storeAddressForMessages(text));
        return false;
    }
    const QString rest = text.mid(text.indexOf(QLatin1String("://")) + 3);
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return true;
    const QString userInfo = rest.left(at);
    for (QChar c : {QLatin1Char('@'), QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        if (userInfo.contains(c)) {
            *error = QStringLiteral(
                "The store address has a raw \"@\", \"/\", \"?\" or \"#\" before its host, "
                "where the user name goes: write them as %40, %2F, %3F and %23. Keep the "
                "password out of the address: give it in PGPASSWORD or in a password file "
                "(PGPASSFILE) readable only by you.");
            return false;
        }
    }
    return true;
}

} // namespace cloud
