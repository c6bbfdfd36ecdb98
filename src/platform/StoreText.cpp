#include "StoreText.h"

#include "cloud/Storage.h"

#include <QAbstractButton>
#include <QLabel>

namespace platform {

QString displayableStoreText(const QString &text)
{
    QString shown = text.size() > kMaxStoreTextLength
                        ? text.left(kMaxStoreTextLength - 1) + QChar(0x2026)
                        : text;
    shown.remove(QChar(0));
    return shown;
}

void setStoreText(QLabel *label, const QString &text)
{
    if (!label)
        return;
    label->setTextFormat(Qt::PlainText);
    label->setText(displayableStoreText(text));
}

void setStoreText(QAbstractButton *button, const QString &text)
{
    if (button)
        button->setText(displayableStoreText(text).replace(QLatin1Char('&'), QLatin1String("&&")));
}

QString isolated(const QString &text)
{
    QString inside = displayableStoreText(text);
    if (inside.size() > kMaxIsolatedLength)
        inside = inside.left(kMaxIsolatedLength - 1) + QChar(0x2026);
    return QChar(0x2068) + inside + QChar(0x2069);
}

bool isLoadableStoreAddress(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    if (cloud::Storage::isDownloadUrl(url))
        return url.host().isEmpty();
    const QString scheme = url.scheme();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QUrl loadableStoreAddress(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed, QUrl::StrictMode);
    return isLoadableStoreAddress(url) ? url : QUrl();
}

} // namespace platform
