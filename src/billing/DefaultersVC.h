#pragma once

// The defaulters (scene "defaulters", opened from the settings menu): the patients of the
// demonstration resource "Defaulters" with a tick box each; Remove drops the ticked rows from
// the screen's list (nothing is saved).

#include "BillingRecords.h"

#include "platform/TableView.h"
#include "platform/ViewController.h"

class QFrame;
class QLabel;
class QPushButton;

namespace billing {

class DefaultersTVC : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit DefaultersTVC(QWidget *parent = nullptr);

    QFrame *borderView = nullptr;
    QLabel *lbl_patientid = nullptr;
    QLabel *img_user = nullptr;
    QLabel *lbl_patient_name = nullptr;
    QPushButton *btn_select = nullptr; // its "tag" property is the row's index
};

class DefaultersVC : public platform::ViewController,
                     public platform::TableViewDataSource,
                     public platform::TableViewDelegate
{
    Q_OBJECT
public:
    explicit DefaultersVC(QWidget *parent = nullptr);

    QList<defaulterPatient> defaulterArray;
    platform::TableView *tbl_defaulters = nullptr;

    // Toggles the tick of the row whose index `sender` carries.
    void selectcell(QPushButton *sender);
    // Drops the rows ticked by the receptionist or stored ticked.
    void remove();
    void back();

    int numberOfRows(platform::TableView *, int) override;
    platform::TableViewCell *cellForRow(platform::TableView *table,
                                        const platform::IndexPath &path) override;
    int heightForRow(platform::TableView *, const platform::IndexPath &) override { return 96; }

protected:
    void viewDidLoad() override;
};

} // namespace billing
