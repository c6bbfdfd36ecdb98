/*
 * Holds the hour list for a booking form's preferred-time table. numberOfRows reports the length
 * of referralsArray, and cellForRow puts each entry's time into its cell, so the caller must fill
 * the list before the table loads.
 */
#pragma once

// The preferred-time table of a booking form: one row per hour.

#include "model/SlotTime.h"
#include "platform/TableView.h"

#include <QObject>

namespace calendar {

class referdataSource : public QObject,
                        public platform::TableViewDataSource,
                        public platform::TableViewDelegate
{
    Q_OBJECT
public:
    explicit referdataSource(QObject *parent = nullptr);

    // Public and filled by the owner; the row order follows this list's order.
    QList<model::SlotTimePtr> referralsArray;

    int numberOfRows(platform::TableView *, int) override { return int(referralsArray.size()); }
    platform::TableViewCell *cellForRow(platform::TableView *tableView,
                                        const platform::IndexPath &indexPath) override;
};

} // namespace calendar
