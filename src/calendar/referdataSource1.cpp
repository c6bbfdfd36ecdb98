/*
 * Fills an hour row's label with its time while guarding the cell type, the row range and null
 * entries.
 */
#include "referdataSource1.h"

#include "preferrredTimeTableViewCell.h"

#include <QLabel>

namespace calendar {

referdataSource1::referdataSource1(QObject *parent) : QObject(parent) {}

platform::TableViewCell *referdataSource1::cellForRow(platform::TableView *tableView,
                                                      const platform::IndexPath &indexPath)
{
    // qobject_cast gives null for any other cell type, and that null is then returned with nothing
    // set.
    auto *cell = qobject_cast<preferrredTimeTableViewCell *>(
        tableView->dequeueReusableCell(QStringLiteral("preferredtime"), indexPath));
    // A row outside the list leaves the dequeued cell's old text in place.
    if (cell && indexPath.row >= 0 && indexPath.row < referralsArray.size()) {
        const model::SlotTimePtr &hour = referralsArray.at(indexPath.row);
        // A null hour entry clears the label instead of dereferencing it.
        cell->lbl_time->setText(hour ? hour->time.value_or(QString()) : QString());
    }
    return cell;
}

} // namespace calendar
