#pragma once

// What the materials list and the inventory stock share: the materials of the demonstration
// resource "propsmaterials" in rows of one cell class.

#include "BillingRecords.h"
#include "platform/TableView.h"
#include "platform/ViewController.h"

class QLabel;

namespace billing {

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

class MaterialsScreen : public platform::ViewController,
                        public platform::TableViewDataSource,
                        public platform::TableViewDelegate
{
    Q_OBJECT
public:
    QList<material> materialArray;
    platform::TableView *tbl_material = nullptr;

    void back();

    int numberOfRows(platform::TableView *, int) override;
    platform::TableViewCell *cellForRow(platform::TableView *table,
                                        const platform::IndexPath &path) override;
    int heightForRow(platform::TableView *, const platform::IndexPath &) override
    {
        return m_rowHeight;
    }

protected:
    MaterialsScreen(const QString &reuseIdentifier, int rowHeight, bool stock, QWidget *parent);
    // Builds the title bar and table into `host` (the screen, or the inventory's card).
    void buildTable(QWidget *host, const QString &title);
    void loadMaterials();

private:
    QString m_reuseIdentifier;
    int m_rowHeight;
    bool m_stock;
};

} // namespace billing
