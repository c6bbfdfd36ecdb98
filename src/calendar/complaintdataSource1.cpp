#include "complaintdataSource1.h"

#include "app/ViewTag.h"
#include "app/previsitTableViewCell.h"
#include "platform/StoreText.h"

#include <QPushButton>

namespace calendar {

complaintdataSource1::complaintdataSource1(QObject *parent) : QObject(parent) {}

platform::TableViewCell *complaintdataSource1::cellForRow(platform::TableView *tableView,
                                                          const platform::IndexPath &indexPath)
{
    auto *cell = qobject_cast<previsitTableViewCell *>(
        tableView->dequeueReusableCell(QStringLiteral("complaint"), indexPath));
    const int r = indexPath.row;
    if (!cell || r < 0 || r >= complaintArray.size())
        return cell;
    setViewTag(cell->btn_complaint, r);
    setViewTag(cell->btn_close, r);
    // Only the first row carries the severity, and it cannot be removed.
    cell->btn_close->setHidden(r == 0);
    cell->view_severity->setHidden(r != 0);
    const model::SelectcomplaintPtr &row = complaintArray.at(r);
    // Symptoms come from the region catalogue in the store.
    platform::setStoreText(cell->btn_complaint, row ? row->symptom.value_or(QString()) : QString());
    cell->setUnit(row ? row->type.value_or(QString()) : QString());
    return cell;
}

} // namespace calendar
