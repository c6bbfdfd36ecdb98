#pragma once

// The props patient list (a tab of the main tab bar): the patients of the demonstration
// resource "propsSearch" as cards; a row opens the materials list, a button the props sold list.

#include "BillingRecords.h"
#include "platform/TableView.h"
#include "platform/ViewController.h"

class QFrame;
class QLabel;

namespace billing {

class propsSearchTVC : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit propsSearchTVC(QWidget *parent = nullptr);

    QFrame *borderview = nullptr;
    QLabel *lbl_qty = nullptr;
    QLabel *lbl_amount = nullptr;
    QLabel *lbl_patientid = nullptr;
    QLabel *lbl_patientname = nullptr;
    QLabel *img_symbol = nullptr;
    QLabel *img_user = nullptr;
};

class PropsViewController : public platform::ViewController,
                            public platform::TableViewDataSource,
                            public platform::TableViewDelegate
{
    Q_OBJECT
public:
    explicit PropsViewController(QWidget *parent = nullptr);

    QList<PropsSearchPatient> propsPatientArray;
    platform::TableView *tbl_props = nullptr;

    void propdetails();

    int numberOfRows(platform::TableView *, int) override;
    platform::TableViewCell *cellForRow(platform::TableView *table,
                                        const platform::IndexPath &path) override;
    int heightForRow(platform::TableView *, const platform::IndexPath &) override { return 112; }
    void didSelectRow(platform::TableView *, const platform::IndexPath &) override;

protected:
    void viewDidLoad() override;
};

} // namespace billing
