/*
 * Fills each preferred-time row with its hour's time text, or empty text when the hour has no
 * time.
 */
#include "referdataSource.h"

#include "preferrredTimeTableViewCell.h"

#include <QLabel>

namespace calendar {

referdataSource::referdataSource(QObject *parent) : QObject(parent) {}

platform::TableViewCell *referdataSource::cellForRow(platform::TableView *tableView,
                                                     const platform::IndexPath &indexPath)
{
    // Assumes the cell registered as "preferredtime" is a preferrredTimeTableViewCell; a null
    // result is returned unchanged.
    auto *cell = static_cast<preferrredTimeTableViewCell *>(
        tableView->dequeueReusableCell(QStringLiteral("preferredtime"), indexPath));
    if (cell)
        cell->lbl_time->setText(referralsArray.at(indexPath.row)->time.value_or(QString()));
    return cell;
}

} // namespace calendar
