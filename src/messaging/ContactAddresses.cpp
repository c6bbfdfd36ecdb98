/*
 * Turns stored contact text into tel, sms, chat and mailto addresses. Each first checks its input,
 * with dialableNumber for phone numbers and Extension::isValidEmail for mail, and any failed check
 * or invalid URL gives an empty optional rather than a partial link.
 */
#include "ContactAddresses.h"

#include "app/Extension.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace messaging {

namespace {

// '+' would read as a blank in a query: always percent-encoded there.
QString queryValue(const QString &text)
{
    // Only unreserved characters stay unencoded, so '&', '=' or '#' in a body or subject cannot
    // start a new parameter or a fragment.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

std::optional<QString> dialableNumber(const QString &stored)
{
    static const QRegularExpression form(QStringLiteral("^\\+?[0-9]+$"));
    QString number = stored;
    // Only spaces and dashes are dropped, so "+91 98-76" becomes "+919876"; brackets or dots make
    // the match fail, as do more than 32 characters.
    number.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
    if (number.size() > 32 || !form.match(number).hasMatch())
        return std::nullopt;
    return number;
}

std::optional<QUrl> phoneAddress(const QString &stored)
{
    const std::optional<QString> number = dialableNumber(stored);
    if (!number)
        return std::nullopt;
    QUrl url(QStringLiteral("tel:") + *number, QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

std::optional<QUrl> textMessageAddress(const QString &stored, const QString &body)
{
    const std::optional<QString> number = dialableNumber(stored);
    if (!number)
        return std::nullopt;
    QUrl url(QStringLiteral("sms:") + *number + QStringLiteral("?body=") + queryValue(body),
             QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

std::optional<QUrl> chatLink(const QString &chatHost, const QString &stored)
{
    const std::optional<QString> number = dialableNumber(stored);
    if (!number)
        return std::nullopt;
    QString host = chatHost.trimmed();
    if (host.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        host = host.mid(8);
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host, QUrl::StrictMode);
    url.setPath(QStringLiteral("/send"));
    url.setQuery(QStringLiteral("phone=") + queryValue(*number), QUrl::StrictMode);
    // A slash left in the host means the input carried a path, as in "chat.example/x", and gives
    // nothing; so does an empty host.
    if (!url.isValid() || url.host().isEmpty() || host.contains(QLatin1Char('/')))
        return std::nullopt;
    return url;
}

std::optional<QUrl> mailAddress(const QString &address, const QString &subject)
{
    if (!Extension::isValidEmail(address))
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // DecodedMode takes the address as given, with no percent decoding.
    url.setPath(address, QUrl::DecodedMode);
    url.setQuery(QStringLiteral("subject=") + queryValue(subject), QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

} // namespace messaging
