#pragma once

// A complaint list row: a name and a selection image. It has no behaviour of its own; whoever
// shows it fills both, the name as store text.

#include "platform/TableViewCell.h"

class QLabel;

class complaintTableViewCell : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit complaintTableViewCell(QWidget *parent = nullptr);

    QLabel *name = nullptr;
    QLabel *image_select = nullptr;
};
