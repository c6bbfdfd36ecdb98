/*
 * Paints a table row as an opaque rectangle, filled with the selection colour or the palette's
 * base colour, with an optional one-pixel separator along its bottom, and it accepts mouse presses
 * and releases.
 */
#include "TableViewCell.h"

#include <QMouseEvent>
#include <QPainter>

namespace platform {

TableViewCell::TableViewCell(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_StyledBackground, true);
}

void TableViewCell::setSelected(bool selected)
{
    // An unchanged value returns early, so no repaint is queued.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void TableViewCell::setSelectedBackgroundColor(const QColor &color)
{
    m_selectedBackground = color;
    update();
}

void TableViewCell::setSeparatorVisible(bool visible)
{
    m_separatorVisible = visible;
    update();
}

void TableViewCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Opaque, so that the swipe drawer behind the row never shows through it.
    const QColor background = m_selected && m_selectedBackground.isValid()
                                  ? m_selectedBackground
                                  : palette().color(QPalette::Base);
    painter.fillRect(rect(), background);
    if (m_separatorVisible) {
        painter.setPen(QColor(224, 224, 228));
        // The separator is drawn on the last pixel row, height() - 1, so it stays inside the
        // cell's rect.
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
}

void TableViewCell::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from propagating to the parent widget.
    event->accept();
}

void TableViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

} // namespace platform
