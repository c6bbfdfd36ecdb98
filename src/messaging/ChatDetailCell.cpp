/*
 * Lays out one chat message as a bubble whose width follows its text, capped at a share of the
 * row, and tells the table how tall the row must be. configure fills and styles the labels and
 * sizes the bubble, resizeEvent sizes it again as the row changes width, and heightForWidth
 * repeats the same width calculation so the height it reports matches what layoutBubble sets. The
 * 32 taken off the cell width is the row's left and right margins of 16.
 */
#include "ChatDetailCell.h"

#include "platform/StoreText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace messaging {

namespace {
// A bubble never spans the whole thread, so sent and received read apart.
constexpr double kBubbleShare = 0.7;
} // namespace

ChatDetailCell::ChatDetailCell(bool sent, QWidget *parent)
    : platform::TableViewCell(parent), m_sent(sent)
{
    setSelectedBackgroundColor(QColor());
    setSeparatorVisible(false);
    QPalette threadBackground = palette();
    threadBackground.setColor(QPalette::Base, QColor(0xee, 0xf2, 0xf5));
    setPalette(threadBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    viewContainer = new QFrame(this);
    viewContainer->setObjectName(QStringLiteral("viewContainer"));
    auto *inner = new QVBoxLayout(viewContainer);
    inner->setContentsMargins(14, 8, 14, 8);
    inner->setSpacing(2);
    lblSender = new QLabel(viewContainer);
    lblSender->setObjectName(QStringLiteral("lblSender"));
    lblContent = new QLabel(viewContainer);
    lblContent->setObjectName(QStringLiteral("lblContent"));
    lblContent->setWordWrap(true);
    lblDate = new QLabel(viewContainer);
    lblDate->setObjectName(QStringLiteral("lblDate"));
    // Plain text makes markup in a message show as typed rather than being rendered as rich text.
    for (QLabel *label : {lblSender, lblContent, lblDate})
        label->setTextFormat(Qt::PlainText);
    inner->addWidget(lblSender);
    inner->addWidget(lblContent);
    inner->addWidget(lblDate, 0, Qt::AlignRight);
    // A sent bubble gets the stretch before it, which pushes it right; a received one gets the
    // stretch after it, which keeps it left.
    if (sent)
        row->addStretch(1);
    row->addWidget(viewContainer, 0);
    if (!sent)
        row->addStretch(1);
}

void ChatDetailCell::configure(const QString &sender, const QString &message, const QString &date,
                               const QColor &bubble, const QColor &text)
{
    m_bubble = bubble;
    m_text = text;
    platform::setStoreText(lblSender, sender);
    platform::setStoreText(lblContent, message);
    platform::setStoreText(lblDate, date);
    const QString rgb = text.name();
    viewContainer->setStyleSheet(
        QStringLiteral("QFrame#viewContainer { background: %1; border-radius: 10px; border: 1px "
                       "solid #dfe5eb; }"
                       "QLabel { color: %2; background: transparent; border: none; }"
                       "QLabel#lblSender { font-size: 13px; font-weight: 600; }"
                       "QLabel#lblContent { font-size: 16px; }"
                       "QLabel#lblDate { font-size: 12px; }")
            .arg(bubble.name(), rgb));
    // Sizing here as well as in resizeEvent gives new text a fitting bubble without waiting for a
    // resize.
    layoutBubble(width() - 32);
}

int ChatDetailCell::textWidthFor(int cellWidth) const
{
    // The 28 is the bubble's inner left and right margins of 14. For example, a 500-wide cell
    // gives max(120, 350) - 28 = 322, and a 100-wide cell gives 120 - 28 = 92.
    const int widest = qMax(120, int(cellWidth * kBubbleShare)) - 28;
    int wanted = 0;
    for (const QLabel *label : {lblSender, lblContent, lblDate})
        for (const QString &line : label->text().split(QLatin1Char('\n')))
            wanted = qMax(wanted, label->fontMetrics().horizontalAdvance(line) + 2);
    // The result stays between 40 and the widest allowed, whatever the longest line measures.
    return qBound(40, wanted, qMax(40, widest));
}

void ChatDetailCell::layoutBubble(int cellWidth)
{
    const int textWidth = textWidthFor(cellWidth);
    lblContent->setFixedWidth(textWidth);
    viewContainer->setFixedWidth(textWidth + 28);
}

int ChatDetailCell::heightForWidth(int width) const
{
    const int textWidth = textWidthFor(width - 32);
    const int content = lblContent->heightForWidth(textWidth);
    // The sum is 12 for the row's top and bottom margins, 16 for the bubble's inner ones, the
    // sender and date lines, 4 for the two gaps of 2 between labels, and the wrapped text, which
    // is at least one line tall even for an empty message.
    return 12 + 16 + lblSender->sizeHint().height() + lblDate->sizeHint().height() + 4 +
           qMax(content, lblContent->fontMetrics().height());
}

void ChatDetailCell::resizeEvent(QResizeEvent *event)
{
    layoutBubble(event->size().width() - 32);
    platform::TableViewCell::resizeEvent(event);
}

} // namespace messaging
