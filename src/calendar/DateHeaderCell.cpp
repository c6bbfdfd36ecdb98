/*
 * Draws one day header of the week grid. It holds two centred labels, a larger semi-bold title
 * above a smaller subtitle, on a filled background with a dividing line along the bottom edge.
 * setToday switches both the label colours and the background fill between a highlighted blue and
 * a plain light scheme.
 */
#include "DateHeaderCell.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace calendar {

DateHeaderCell::DateHeaderCell(QWidget *parent) : platform::CollectionViewCell(parent)
{
    auto *layout = new QVBoxLayout(this);
    // The stretches added before and after the two labels keep the pair centred vertically inside
    // these margins.
    layout->setContentsMargins(6, 8, 6, 8);
    layout->setSpacing(2);
    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    subTitleLabel = new QLabel(this);
    subTitleLabel->setObjectName(QStringLiteral("subTitleLabel"));
    for (QLabel *label : {titleLabel, subTitleLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        // Mouse events pass through the labels, so a click anywhere on the header reaches the cell
        // itself.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QFont title = titleLabel->font();
    title.setPixelSize(18);
    title.setWeight(QFont::DemiBold);
    titleLabel->setFont(title);
    QFont sub = subTitleLabel->font();
    sub.setPixelSize(15);
    subTitleLabel->setFont(sub);
    layout->addStretch();
    layout->addWidget(titleLabel);
    layout->addWidget(subTitleLabel);
    layout->addStretch();
    // Sets the initial, non-today colours; the labels start with no style of their own.
    setToday(false);
}

void DateHeaderCell::setToday(bool today)
{
    m_today = today;
    titleLabel->setStyleSheet(today ? QStringLiteral("color: white;")
                                    : QStringLiteral("color: #1F2D3D;"));
    subTitleLabel->setStyleSheet(today ? QStringLiteral("color: #E3F0FC;")
                                       : QStringLiteral("color: #5A6B7D;"));
    update();
}

void DateHeaderCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_today ? QColor(0x36, 0x88, 0xD2) : QColor(0xF2, 0xF5, 0xF9));
    // A 2-pixel line across the bottom edge separates the header from the rows below it.
    painter.fillRect(QRect(0, height() - 2, width(), 2), QColor(0xC9, 0xD3, 0xDE));
}

} // namespace calendar
