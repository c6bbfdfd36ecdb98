/*
 * Builds the props sold screen: a heading row over a table whose cells repeat its three columns (a
 * 100 px serial number, a stretching name and a 160 px sold count), with grid borders on every
 * label, so headings and cells line up as one ruled grid. viewDidLoad loads the "propdetails"
 * records into propReportArray, which numberOfRows and cellForRow read. back dismisses the screen
 * and inventory presents the inventory stock over it.
 */
#include "PropsDetailsViewController.h"

#include "GridBorder.h"
#include "PatientCard.h"
#include "ScreenChrome.h"
#include "StockColour.h"
#include "inventoryStockViewController.h"

#include "platform/Images.h"
#include "platform/SampleRowsBadge.h"
#include "platform/StoreText.h"
#include "platform/Storyboard.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace billing {

propsdetailsTVC::propsdetailsTVC(QWidget *parent) : platform::TableViewCell(parent)
{
    // Separators and selection colour are off: the grid borders on each label draw the rules, and
    // a tapped row is not highlighted.
    setSeparatorVisible(false);
    setSelectedBackgroundColor(QColor());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    lbl_sn = plainLabel(this, "lbl_sn", "cell");
    lbl_name = plainLabel(this, "lbl_name", "cell");
    lbl_sold = plainLabel(this, "lbl_sold", "cell");
    row->addWidget(lbl_sn);
    row->addWidget(lbl_name, 1);
    row->addWidget(lbl_sold);
    for (QLabel *label : {lbl_sn, lbl_name, lbl_sold}) {
        // A long text is cut, not widening its column over the next one.
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        label->setMinimumWidth(1);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        addGridBorder(label);
    }
    // These are set after the loop's minimum width of 1 and match the heading widths in
    // viewDidLoad, so each cell column sits under its heading.
    lbl_sn->setFixedWidth(100);
    lbl_sold->setFixedWidth(160);
}

PropsDetailsViewController::PropsDetailsViewController(QWidget *parent)
    : platform::ViewController(parent)
{
    setObjectName(QStringLiteral("PropsDetailsViewController"));
    setTitle(tr("Props sold"));
}

void PropsDetailsViewController::viewDidLoad()
{
    setStyleSheet(screenStyleSheet());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(16);
    TitleBar bar = addTitleBar(this, layout, tr("Props sold"), true);
    bar.layout->addWidget(new platform::SampleRowsBadge(this));
    connect(bar.back, &QPushButton::clicked, this, &PropsDetailsViewController::back);
    auto *stock = barButton(this, "btn_inventory", tr("Inventory stock"), true);
    bar.layout->addWidget(stock);
    connect(stock, &QPushButton::clicked, this, &PropsDetailsViewController::inventory);

    auto *grid = new QVBoxLayout;
    // Zero spacing here and in the headings lets the heading row sit directly on the table, so its
    // borders meet the cells' borders.
    grid->setSpacing(0);
    auto *headings = new QHBoxLayout;
    headings->setSpacing(0);
    lbl_sn = plainLabel(this, "lbl_sn", "heading");
    lbl_sn->setText(tr("S.No"));
    lbl_propname = plainLabel(this, "lbl_propname", "heading");
    lbl_propname->setText(tr("Prop"));
    lbl_sold = plainLabel(this, "lbl_sold", "heading");
    lbl_sold->setText(tr("Sold"));
    lbl_sn->setFixedWidth(100);
    lbl_sold->setFixedWidth(160);
    headings->addWidget(lbl_sn);
    headings->addWidget(lbl_propname, 1);
    headings->addWidget(lbl_sold);
    for (QLabel *label : {lbl_sn, lbl_propname, lbl_sold}) {
        // 52 px is the height heightForRow gives every cell, so the heading row matches the data
        // rows.
        label->setMinimumHeight(52);
    }
    grid->addLayout(headings);
    tbl_props = makeTable(this, "tbl_props");
    // cellForRow casts dequeued "propdetails" cells to propsdetailsTVC, and the cast holds only
    // because this factory is the one registered for that identifier.
    tbl_props->registerCell(QStringLiteral("propdetails"), [] { return new propsdetailsTVC; });
    grid->addWidget(tbl_props, 1);
    layout->addLayout(grid, 1);

    tbl_props->setDataSource(this);
    tbl_props->setDelegate(this);
    for (QLabel *label : {lbl_sn, lbl_propname, lbl_sold})
        addGridBorder(label);
    // The table is reloaded only when loadInto reports success; numberOfRows then returns the
    // loaded count.
    if (loadInto(QStringLiteral("propdetails"), propReportArray))
        tbl_props->reloadData();
}

int PropsDetailsViewController::numberOfRows(platform::TableView *, int)
{
    return int(propReportArray.size());
}

platform::TableViewCell *PropsDetailsViewController::cellForRow(platform::TableView *table,
                                                                const platform::IndexPath &path)
{
    auto *cell = static_cast<propsdetailsTVC *>(
        table->dequeueReusableCell(QStringLiteral("propdetails"), path));
    // A missing cell, or a row outside the array, is returned unfilled instead of being indexed.
    if (!cell || path.row < 0 || path.row >= propReportArray.size())
        return cell;
    const Propsdetails &r = propReportArray.at(path.row);
    // An absent field shows as empty text, which also clears whatever a reused cell showed before.
    platform::setStoreText(cell->lbl_sn, r.sn.value_or(QString()));
    platform::setStoreText(cell->lbl_name, r.name.value_or(QString()));
    platform::setStoreText(cell->lbl_sold, r.sold.value_or(QString()));
    return cell;
}

void PropsDetailsViewController::back()
{
    // Only a presented screen dismisses; otherwise the back button does nothing.
    if (presentingViewController())
        dismiss(true);
}

void PropsDetailsViewController::inventory()
{
    // The scene comes from the storyboard that storyboardOrMain() returns; a null result means
    // nothing is presented.
    auto vc =
        storyboardOrMain().instantiate<inventoryStockViewController>(QStringLiteral("inventory"));
    if (!vc)
        return;
    // Over-current-context keeps this list drawn beneath, where it shows through the inventory's
    // dimmed background, and the cross dissolve fades the inventory in.
    vc->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
    vc->setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
    present(std::move(vc), true);
}

} // namespace billing
