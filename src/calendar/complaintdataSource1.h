#pragma once

// A spare complaint table source declared beside the existing-patient booking form: one row per
// complaint record, the first with the severity and without a close button. Unlike the forms'
// own source it leaves the duration field alone. No screen creates one.

#include "model/Complaint.h"
#include "platform/TableView.h"

#include <QObject>

namespace calendar {

class complaintdataSource1 : public QObject,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate
{
    Q_OBJECT
public:
    explicit complaintdataSource1(QObject *parent = nullptr);

    QList<model::SelectcomplaintPtr> complaintArray;

    int numberOfRows(platform::TableView *, int) override { return int(complaintArray.size()); }
    platform::TableViewCell *cellForRow(platform::TableView *tableView,
                                        const platform::IndexPath &indexPath) override;
    int heightForRow(platform::TableView *, const platform::IndexPath &indexPath) override
    {
        return indexPath.row == 0 ? 255 : 150;
    }
};

} // namespace calendar
