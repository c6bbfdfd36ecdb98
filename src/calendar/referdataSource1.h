#pragma once

// A spare preferred-time table source declared beside the existing-patient booking form: one row
// per hour row, showing its time. No screen creates one.

#include "model/SlotTime.h"
#include "platform/TableView.h"

#include <QObject>

namespace calendar {

class referdataSource1 : public QObject,
                         public platform::TableViewDataSource,
                         public platform::TableViewDelegate
{
    Q_OBJECT
public:
    explicit referdataSource1(QObject *parent = nullptr);

    QList<model::SlotTimePtr> referralsArray;

    int numberOfRows(platform::TableView *, int) override { return int(referralsArray.size()); }
    // A "preferredtime" cell whose time label shows the row's time (nothing when absent).
    platform::TableViewCell *cellForRow(platform::TableView *tableView,
                                        const platform::IndexPath &indexPath) override;
};

} // namespace calendar
