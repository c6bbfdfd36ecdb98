#pragma once

// A pre-visit check list row: how long the complaint has lasted, its severity and the patient's
// description. It has no behaviour of its own; whoever fills it gives the labels store text.
// No screen shows it yet.

#include "platform/TableViewCell.h"

class QLabel;

namespace clinical {

class DataCellInPreVisitCheckList : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit DataCellInPreVisitCheckList(QWidget *parent = nullptr);

    QLabel *durationOfTheIssue = nullptr;
    QLabel *serverity = nullptr;
    QLabel *patientDescription = nullptr;
};

} // namespace clinical
