#pragma once

// The complaint table of a booking form: one row per complaint record, the first without a
// close button. Typed durations go straight into the owner's records.

#include "model/Complaint.h"
#include "platform/TableView.h"

#include <QObject>

class complaintdataSource : public QObject,
                            public platform::TableViewDataSource,
                            public platform::TableViewDelegate
{
    Q_OBJECT
public:
    explicit complaintdataSource(QObject *parent = nullptr);

    QList<model::SelectcomplaintPtr> complaintArray;

    int numberOfRows(platform::TableView *, int) override { return int(complaintArray.size()); }
    platform::TableViewCell *cellForRow(platform::TableView *tableView,
                                        const platform::IndexPath &indexPath) override;
    int heightForRow(platform::TableView *, const platform::IndexPath &indexPath) override
    {
        return indexPath.row == 0 ? 255 : 150;
    }
    // The duration field with that tag finished editing.
    void textFieldDidEndEditing(int tag, const QString &text);
};
