/*
 * Fills the cell with one centred grey caption, inset 16 pixels at each side, as its whole
 * content.
 */
#include "noDataCellInPreVisitCheckList.h"

#include <QHBoxLayout>
#include <QLabel>

namespace clinical {

noDataCellInPreVisitCheckList::noDataCellInPreVisitCheckList(QWidget *parent)
    : platform::TableViewCell(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    auto *caption = new QLabel(tr("Nothing recorded yet"), this);
    caption->setStyleSheet(QStringLiteral("color: #6B7A8C; font-size: 16px;"));
    caption->setAlignment(Qt::AlignCenter);
    // The caption lets mouse events through, so clicks reach the cell beneath it.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(caption);
}

} // namespace clinical
