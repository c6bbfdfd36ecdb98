/*
 * Paints a name as a rounded chip. The chip is a translucent fill in the category colour, with a
 * solid stripe along its left edge, the elided name drawn in a darker shade of that colour, and an
 * optional tick run drawn after the name in heavy green. setAttributedTitle stores the three parts
 * and schedules a repaint, and paintEvent lays them out on each paint.
 */
#include "NameButton.h"

#include "platform/StoreText.h"

#include <QPainter>
#include <QPainterPath>

namespace calendar {

NameButton::NameButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    QFont f = font();
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NameButton::setAttributedTitle(const QString &name, const QColor &nameColor,
                                    const QString &tick)
{
    // Drawn by paintEvent as plain text; an absurdly long stored name is cut first.
    m_name = platform::displayableStoreText(name);
    m_nameColor = nameColor;
    m_tick = tick;
    // The store text is always the name, one space, then the tick, even when the tick is empty.
    platform::setStoreText(this, m_name + QLatin1Char(' ') + tick);
    update();
}

QSize NameButton::sizeHint() const
{
    return QSize(120, 30);
}

void NameButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The box is inset by half a point at the sides and 1.5 points at the top and bottom, which
    // leaves a small vertical gap between stacked buttons.
    const QRectF box = QRectF(rect()).adjusted(0.5, 1.5, -0.5, -1.5);
    // A soft chip in the category colour keeps names apart and reads as a touch target.
    QColor chip = m_nameColor;
    // The chip gets alpha 60 while the button is held down and 28 otherwise, so a press shows as a
    // darker chip.
    chip.setAlpha(isDown() ? 60 : 28);
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    painter.fillPath(path, chip);
    QColor bar = m_nameColor;
    painter.fillRect(QRectF(box.left(), box.top() + 3, 3, box.height() - 6), bar);

    const QFontMetrics fm(font());
    const int left = 10;
    const QString tickRun = m_tick.isEmpty() ? QString() : m_tick;
    // The tick's width plus 6 is reserved at the right. For example, in a 120-wide button with a
    // tick advance of 14, the name gets 120 - 10 - 6 - 20 = 84 points before it is elided.
    const int tickWidth = tickRun.isEmpty() ? 0 : fm.horizontalAdvance(tickRun) + 6;
    const int available = width() - left - 6 - tickWidth;
    const QString shown = fm.elidedText(m_name, Qt::ElideRight, std::max(0, available));
    // Centres the text vertically: the baseline sits half of (height + ascent - descent) from the
    // top.
    const int baseline = (height() + fm.ascent() - fm.descent()) / 2;
    painter.setFont(font());
    painter.setPen(m_nameColor.darker(115));
    painter.drawText(left, baseline, shown);
    if (!tickRun.isEmpty()) {
        // The tick starts after the name as actually drawn (possibly elided) plus one space.
        const int x = left + fm.horizontalAdvance(shown + QLatin1Char(' '));
        painter.setPen(QColor(0, 255, 0).darker(135));
        QFont bold = font();
        bold.setWeight(QFont::Black);
        painter.setFont(bold);
        painter.drawText(x, baseline, tickRun);
    }
}

} // namespace calendar
