/*
 * Prepares text read from the store for display. Length is cut with an ellipsis, NUL characters
 * are removed, and bidirectional controls are balanced, so nothing carries into later text. Labels
 * are switched to plain text, and button titles escape "&". isolated() wraps the result in an
 * isolate. The address checks accept only absolute addresses whose scheme and host pass
 * isLoadableStoreAddress.
 */
#include "StoreText.h"

#include "cloud/Storage.h"

#include <QAbstractButton>
#include <QLabel>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

constexpr char16_t kPopDirectionalFormatting = 0x202C;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

// LRE, RLE, LRO, RLO
bool opensEmbedding(char16_t c)
{
    // The range U+202A to U+202E without U+202C, which closes embeddings instead of opening one.
    return (c >= 0x202A && c <= 0x202E) && c != kPopDirectionalFormatting;
}

// LRI, RLI, FSI
bool opensIsolate(char16_t c)
{
    return c >= 0x2066 && c <= 0x2068;
}

bool isDirectionalControl(QChar ch)
{
    const char16_t c = ch.unicode();
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString balancedDirection(const QString &text)
{
    // Text with no direction controls is returned as it is, without copying.
    if (std::none_of(text.begin(), text.end(), isDirectionalControl))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    std::vector<char16_t> open; // innermost last
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (opensEmbedding(c) || opensIsolate(c)) {
            open.push_back(c);
        } else if (c == kPopDirectionalFormatting) {
            // A PDF closes nothing across an isolate, so only an embedding on top matches it.
            if (open.empty() || opensIsolate(open.back()))
                continue;
            open.pop_back();
        } else if (c == kPopDirectionalIsolate) {
            // A PDI with no isolate open anywhere is dropped.
            const auto isolate = std::find_if(open.rbegin(), open.rend(), opensIsolate);
            if (isolate == open.rend())
                continue;
            // The PDI ends what was opened inside its isolate; said explicitly for every shaper.
            while (!opensIsolate(open.back())) {
                out += QChar(kPopDirectionalFormatting);
                open.pop_back();
            }
            open.pop_back();
        }
        out += ch;
    }
    // Whatever is still open at the end is closed innermost first.
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        out += QChar(opensIsolate(*it) ? kPopDirectionalIsolate : kPopDirectionalFormatting);
    return out;
}

QString displayableStoreText(const QString &text)
{
    // For example, 2500 characters become the first 1999 plus an ellipsis, 2000 in all. Balancing
    // comes after the cut, so closing marks added at the end are not cut away.
    QString shown = text.size() > kMaxStoreTextLength
                        ? text.left(kMaxStoreTextLength - 1) + QChar(0x2026)
                        : text;
    shown.remove(QChar(0));
    return balancedDirection(shown);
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
        inside = balancedDirection(inside.left(kMaxIsolatedLength - 1) + QChar(0x2026));
    return QChar(0x2068) + inside + QChar(0x2069);
}

bool isLoadableStoreAddress(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    // Storage download addresses are accepted only without a host.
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
    // StrictMode leaves a malformed address invalid, so it is refused.
    const QUrl url(trimmed, QUrl::StrictMode);
    return isLoadableStoreAddress(url) ? url : QUrl();
}

} // namespace platform
