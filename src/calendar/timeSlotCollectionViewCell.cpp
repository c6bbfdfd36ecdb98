/*
 * A slot-grid cell that paints its own rounded box, filled with a chosen colour and with an
 * optional grey border, under a centred time label. drawSlot is the shared rule: it picks the
 * highlighted or plain look from whether the item is the highlighted one, and records that choice
 * on the slot's selected flag.
 */
#include "timeSlotCollectionViewCell.h"

#include "app/Extension.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace calendar {

timeSlotCollectionViewCell::timeSlotCollectionViewCell(QWidget *parent)
    : platform::CollectionViewCell(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    lbl_time = new QLabel(this);
    lbl_time->setObjectName(QStringLiteral("lbl_time"));
    lbl_time->setTextFormat(Qt::PlainText);
    lbl_time->setAlignment(Qt::AlignCenter);
    // Clicks pass through the label to the cell, which takes the selection.
    lbl_time->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = lbl_time->font();
    f.setPixelSize(15);
    lbl_time->setFont(f);
    layout->addWidget(lbl_time);
}

QColor timeSlotCollectionViewCell::textColor() const
{
    // Reads back the colour that setLook wrote into the palette.
    return lbl_time->palette().color(QPalette::WindowText);
}

void timeSlotCollectionViewCell::setLook(const QColor &background, const QColor &text)
{
    m_background = background;
    QPalette p = lbl_time->palette();
    p.setColor(QPalette::WindowText, text);
    lbl_time->setPalette(p);
    // The background is painted in paintEvent, so a repaint is needed for it to show.
    update();
}

void timeSlotCollectionViewCell::setBorderWidth(int width)
{
    m_borderWidth = width;
    update();
}

void timeSlotCollectionViewCell::setCornerRadius(int radius)
{
    m_cornerRadius = radius;
    update();
}

void timeSlotCollectionViewCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A half-pixel inset puts a 1-pixel antialiased border on pixel centres, so its outer edge is
    // not clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, m_cornerRadius, m_cornerRadius);
    painter.fillPath(path, m_background);
    if (m_borderWidth > 0) {
        // The border stays this fixed grey whatever the look.
        painter.setPen(QPen(QColor(142, 142, 147), m_borderWidth));
        painter.drawPath(path);
    }
}

void drawSlot(timeSlotCollectionViewCell *cell, const model::SlotPtr &record, int item,
              const std::optional<int> &highlighted)
{
    if (!cell || !record)
        return;
    // An empty highlighted value highlights no item; with highlighted 3, only item 3 is drawn
    // highlighted.
    const bool on = highlighted && *highlighted == item;
    // Rewritten on every draw, so the flag follows the last drawing of the slot.
    record->selected = on;
    cell->setCornerRadius(5);
    if (on) {
        // The border is left as the cell had it.
        cell->setLook(Extension::colorFromHex(QStringLiteral("#0185F9")), Qt::white);
    } else {
        cell->setBorderWidth(1);
        cell->setLook(Qt::white, Qt::black);
    }
    cell->lbl_time->setText(record->time.value_or(QString()));
}

} // namespace calendar
