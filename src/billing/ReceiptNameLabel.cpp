/*
 * Keeps the full name apart from the text shown. setName stores the displayable store text, and
 * every resize cuts it again to the current content width, so what shows always follows the
 * column. The size hints give only the margins as width, so the column alone chooses it and the
 * height is one line of the font.
 */
#include "ReceiptNameLabel.h"

#include "platform/StoreText.h"

#include <QFontMetrics>

namespace billing {

ReceiptNameLabel::ReceiptNameLabel(QWidget *parent) : PaddingLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // With an ignored horizontal policy, the elided text can never push the column wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ReceiptNameLabel::setName(const QString &name)
{
    m_name = platform::displayableStoreText(name);
    elide();
}

QSize ReceiptNameLabel::sizeHint() const
{
    // The column gives the width; the name only decides the height.
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
}

QSize ReceiptNameLabel::minimumSizeHint() const
{
    return sizeHint();
}

void ReceiptNameLabel::resizeEvent(QResizeEvent *event)
{
    PaddingLabel::resizeEvent(event);
    elide();
}

void ReceiptNameLabel::elide()
{
    // Line breaks would show as nothing on one line; they become blanks.
    QString oneLine = m_name;
    for (QChar &c : oneLine)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    const int room = contentsRect().width();
    const QString shown =
        room > 0 ? fontMetrics().elidedText(oneLine, Qt::ElideRight, room) : oneLine;
    // setText is skipped when nothing changed, so a resize does not cause another layout pass for
    // the same text.
    if (shown != text())
        setText(shown);
}

} // namespace billing
