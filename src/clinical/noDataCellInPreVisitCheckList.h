#pragma once

// The pre-visit check list's row for "nothing recorded". It has no outlets and no behaviour; no
// screen shows it yet.

#include "platform/TableViewCell.h"

namespace clinical {

class noDataCellInPreVisitCheckList : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit noDataCellInPreVisitCheckList(QWidget *parent = nullptr);
};

} // namespace clinical
