#pragma once

#include "patientFilterObject.h"

#include "platform/TableViewCell.h"

class QLabel;

namespace calendar {

// A row of the category filter: the code in a rounded badge and the category's name.
class filterTVC : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit filterTVC(QWidget *parent = nullptr);
    QLabel *lbl_title = nullptr;
    QLabel *lbl_name = nullptr;
    void configure(const patientFilterObject &filter, bool current);
};

} // namespace calendar
