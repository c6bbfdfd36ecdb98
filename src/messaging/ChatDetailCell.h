#pragma once

#include "platform/TableViewCell.h"

#include <QColor>

class QFrame;
class QLabel;

namespace messaging {

// One message of a thread: a rounded bubble holding the sender, the text and the date. Sent
// messages ("ChatDetailCellTextSend") sit on the right, received ones on the left.
class ChatDetailCell : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit ChatDetailCell(bool sent, QWidget *parent = nullptr);

    void configure(const QString &sender, const QString &message, const QString &date,
                   const QColor &bubble, const QColor &text);
    QColor bubbleColor() const { return m_bubble; }
    QColor textColor() const { return m_text; }
    bool isSent() const { return m_sent; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    QLabel *lblSender = nullptr;
    QLabel *lblDate = nullptr;
    QLabel *lblContent = nullptr;
    QFrame *viewContainer = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Width of the bubble's text for a cell that wide: the longest line, up to 70% of the row.
    int textWidthFor(int cellWidth) const;
    void layoutBubble(int cellWidth);

    bool m_sent;
    QColor m_bubble;
    QColor m_text;
};

} // namespace messaging
