/*
 * Declares the cells and controllers of the props screens. Each controller is its own table's data
 * source and delegate, keeps its rows in a list of records and builds its view in viewDidLoad.
 * Each cell class exposes its labels as public pointers, which stay null until the cell's
 * constructor builds them, so the owning controller's cellForRow can fill them. The materials list
 * and the inventory stock both derive from MaterialsScreen. It holds their table and row list, and
 * a reuse identifier, row height and stock flag fixed at construction. The two subclasses declare
 * only a constructor and viewDidLoad of their own.
 */
#pragma once

// The props screens: the props patient list (a tab of the main tab bar), the props sold list
// (scene "propdetails"), the materials list (scene "propsDetail") and the inventory stock (scene
// "inventory", over the props sold list with its quantities coloured by stock level). All show
// demonstration resources and save nothing.

#include "BillingRecords.h"

#include "platform/TableView.h"
#include "platform/ViewController.h"

class QFrame;
class QLabel;

namespace billing {

// The card row of the props patient list; the controller's cellForRow writes one patient's values
// into these labels each time the row is reused.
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

// numberOfRows and cellForRow both read propsPatientArray, so the list must not change between a
// table's count and its cell requests without a reload.
class PropsViewController : public platform::ViewController,
                            public platform::TableViewDataSource,
                            public platform::TableViewDelegate
{
    Q_OBJECT
public:
    explicit PropsViewController(QWidget *parent = nullptr);

    // Empty until viewDidLoad loads it, so the table reports no rows before then.
    QList<PropsSearchPatient> propsPatientArray;
    platform::TableView *tbl_props = nullptr;

    void propdetails();

    int numberOfRows(platform::TableView *, int) override;
    platform::TableViewCell *cellForRow(platform::TableView *table,
                                        const platform::IndexPath &path) override;
    // Every row is 112 high whatever its index, so the card built by propsSearchTVC must fit that
    // height.
    int heightForRow(platform::TableView *, const platform::IndexPath &) override { return 112; }
    void didSelectRow(platform::TableView *, const platform::IndexPath &) override;

protected:
    void viewDidLoad() override;
};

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

    // The rows of the props sold list; numberOfRows returns its size.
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
    // One fixed height of 52 for every sold row.
    int heightForRow(platform::TableView *, const platform::IndexPath &) override { return 52; }

protected:
    void viewDidLoad() override;
};

class propMaterialTVC : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit propMaterialTVC(QWidget *parent = nullptr);
    QLabel *img_material = nullptr;
    QLabel *lbl_material_name = nullptr;
    QLabel *lbl_qty = nullptr;
    QLabel *lbl_amount = nullptr;
};

// What the materials list and the inventory stock share.
class MaterialsScreen : public platform::ViewController,
                        public platform::TableViewDataSource,
                        public platform::TableViewDelegate
{
    Q_OBJECT
public:
    // The rows of both the materials list and the inventory stock; the base class's numberOfRows
    // and cellForRow read it for either screen.
    QList<material> materialArray;
    platform::TableView *tbl_material = nullptr;

    void back();

    int numberOfRows(platform::TableView *, int) override;
    platform::TableViewCell *cellForRow(platform::TableView *table,
                                        const platform::IndexPath &path) override;
    // Returns the height given to the constructor, so each subclass chooses one height for all of
    // its rows.
    int heightForRow(platform::TableView *, const platform::IndexPath &) override
    {
        return m_rowHeight;
    }

protected:
    // Protected, so only the two subclasses build one; the identifier, height and flag are kept
    // for the screen's whole life and nothing shown changes them.
    MaterialsScreen(const QString &reuseIdentifier, int rowHeight, bool stock, QWidget *parent);
    // Builds the title bar and table into `host` (the screen, or the inventory's card).
    void buildTable(QWidget *host, const QString &title);
    void loadMaterials();

private:
    QString m_reuseIdentifier;
    int m_rowHeight;
    bool m_stock;
};

class propsDeatilVC : public MaterialsScreen
{
    Q_OBJECT
public:
    explicit propsDeatilVC(QWidget *parent = nullptr);

protected:
    void viewDidLoad() override;
};

class inventoryStockViewController : public MaterialsScreen
{
    Q_OBJECT
public:
    explicit inventoryStockViewController(QWidget *parent = nullptr);

protected:
    void viewDidLoad() override;
};

} // namespace billing
