#pragma once

#include "platform/TableViewCell.h"

class QLabel;

namespace calendar {

// A row of an hour list (preferred time, reschedule hours).
class preferrredTimeTableViewCell : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit preferrredTimeTableViewCell(QWidget *parent = nullptr);
    QLabel *lbl_time = nullptr;
};

} // namespace calendar
