#pragma once

// Text and addresses that come from the store were written by anyone: another desk, an import, a
// tool. Every screen shows store text through setStoreText (plain text, never rich text or HTML)
// and loads a stored picture or page address only when isLoadableStoreAddress holds for it.

#include <QString>
#include <QUrl>

class QAbstractButton;
class QLabel;

namespace platform {

// Longest store text a label shows; the rest is cut with an ellipsis, so an absurd stored value
// cannot stall layout.
inline constexpr qsizetype kMaxStoreTextLength = 2000;

// Shows `text` in `label` as plain text: markup is drawn as the characters it is made of.
void setStoreText(QLabel *label, const QString &text);
// The same for a button's title: an "&" shows as itself and makes no keyboard shortcut.
void setStoreText(QAbstractButton *button, const QString &text);

// The text a label shows for store text: cut to kMaxStoreTextLength, NUL characters dropped,
// directions balanced as below, so that it cannot change how the text after it is laid out.
QString displayableStoreText(const QString &text);

// `text` with every embedding, override and isolate it opens (U+202A/B/D/E, U+2066-8) closed at
// its end, innermost first, and every PDF or PDI that closes nothing of its own dropped. Text
// that is balanced already comes back unchanged.
QString balancedDirection(const QString &text);

// Wraps text in FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE, so a name written right to left
// keeps what follows it (" (F)", a count) on its own side of the line. The text inside is made
// displayable and cut to kMaxIsolatedLength, so what follows it still fits in a label.
inline constexpr qsizetype kMaxIsolatedLength = 1000;
QString isolated(const QString &text);

// True for the object storage's own addresses (velmora-object:) and http(s) addresses with a
// host. file:, data:, javascript:, qrc: and relative addresses are never loaded from the store.
bool isLoadableStoreAddress(const QUrl &url);
// The address in stored text when it is loadable, else an empty QUrl.
QUrl loadableStoreAddress(const QString &text);

} // namespace platform
