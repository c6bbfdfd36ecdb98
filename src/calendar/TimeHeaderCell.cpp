/*
 * Builds a header cell holding one centred, wrapping plain-text label, and paints the cell's
 * background itself. setCurrent switches a left-edge bar on or off and asks for a repaint.
 */
#include "TimeHeaderCell.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace calendar {

TimeHeaderCell::TimeHeaderCell(QWidget *parent) : platform::CollectionViewCell(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    timeSlotLabel = new QLabel(this);
    timeSlotLabel->setObjectName(QStringLiteral("timeSlotLabel"));
    timeSlotLabel->setTextFormat(Qt::PlainText);
    timeSlotLabel->setAlignment(Qt::AlignCenter);
    timeSlotLabel->setWordWrap(true);
    // The label ignores the mouse, so clicks on it go to the cell underneath.
    timeSlotLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = timeSlotLabel->font();
    f.setPixelSize(16);
    f.setWeight(QFont::DemiBold);
    timeSlotLabel->setFont(f);
    timeSlotLabel->setStyleSheet(QStringLiteral("color: #1F2D3D;"));
    layout->addWidget(timeSlotLabel);
}

void TimeHeaderCell::setCurrent(bool current)
{
    m_current = current;
    update();
}

void TimeHeaderCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xF2, 0xF5, 0xF9));
    // A 2-pixel strip always runs down the right edge; a 5-pixel bar is drawn on the left only
    // while the cell is current.
    painter.fillRect(QRect(width() - 2, 0, 2, height()), QColor(0xC9, 0xD3, 0xDE));
    if (m_current)
        painter.fillRect(QRect(0, 0, 5, height()), QColor(0xF9, 0x5D, 0x06));
}

} // namespace calendar
