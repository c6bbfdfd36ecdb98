#pragma once

// The props sold list (scene "propdetails"): the props of the demonstration resource
// "propdetails" in a ruled grid; a button shows the inventory stock over it.

#include "BillingRecords.h"
#include "platform/TableView.h"
#include "platform/ViewController.h"

class QLabel;

namespace billing {

class propsdetailsTVC : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit propsdetailsTVC(QWidget *parent = nullptr);
    QLabel *lbl_sn = nullptr;
    QLabel *lbl_name = nullptr;
    QLabel *lbl_sold = nullptr;
};

class PropsDetailsViewController : public platform::ViewController,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate
{
    Q_OBJECT
public:
    explicit PropsDetailsViewController(QWidget *parent = nullptr);

    QList<Propsdetails> propReportArray;
    platform::TableView *tbl_props = nullptr;
    QLabel *lbl_sn = nullptr;
    QLabel *lbl_propname = nullptr;
    QLabel *lbl_sold = nullptr;

    void back();
    void inventory();

    int numberOfRows(platform::TableView *, int) override;
    platform::TableViewCell *cellForRow(platform::TableView *table,
                                        const platform::IndexPath &path) override;
    int heightForRow(platform::TableView *, const platform::IndexPath &) override { return 52; }

protected:
    void viewDidLoad() override;
};

} // namespace billing
