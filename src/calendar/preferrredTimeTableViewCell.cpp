/*
 * Builds the hour row: a single label filling a horizontal layout with 16-pixel side margins.
 */
#include "preferrredTimeTableViewCell.h"

#include <QHBoxLayout>
#include <QLabel>

namespace calendar {

preferrredTimeTableViewCell::preferrredTimeTableViewCell(QWidget *parent)
    : platform::TableViewCell(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    lbl_time = new QLabel(this);
    lbl_time->setObjectName(QStringLiteral("lbl_time"));
    lbl_time->setTextFormat(Qt::PlainText);
    // Clicks pass through the label to the cell, so the row still selects when the text is tapped.
    lbl_time->setAttribute(Qt::WA_TransparentForMouseEvents);
    lbl_time->setStyleSheet(QStringLiteral("color: #1F2D3D; font-size: 16px;"));
    layout->addWidget(lbl_time);
}

} // namespace calendar
