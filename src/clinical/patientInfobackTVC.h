#pragma once

// A plain row of the patient information table. It has no outlets and no behaviour; no screen
// shows it yet.

#include "platform/TableViewCell.h"

namespace clinical {

class patientInfobackTVC : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit patientInfobackTVC(QWidget *parent = nullptr);
};

} // namespace clinical
