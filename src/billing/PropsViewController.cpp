/*
 * Builds and runs the props patient list. The constructor only names the screen and its tab item.
 * viewDidLoad builds the title bar with a "Props sold" button and a card table, then fills
 * propsPatientArray from the "propsSearch" resource. The table asks this controller for rows, and
 * cellForRow dequeues a propsSearchTVC registered under "propssearch" and copies one record's
 * optional fields into it, with absent ones shown as empty text. Selecting any row opens the
 * materials list and the button opens the props sold list, each made from the storyboard by scene
 * name and presented animated.
 */
#include "PropsViewController.h"

#include "GridBorder.h"
#include "PatientCard.h"
#include "PropsDetailsViewController.h"
#include "ScreenChrome.h"
#include "StockColour.h"
#include "propsDeatilVC.h"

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

// Builds the shared patient card (picture, name, id), then adds two captioned value columns and
// the therapy symbol. Mouse transparency is applied last because transparentChildren only reaches
// the children that already exist, so every label and the symbol pass taps through to the row.
propsSearchTVC::propsSearchTVC(QWidget *parent) : platform::TableViewCell(parent)
{
    setSeparatorVisible(false);
    setSelectedBackgroundColor(QColor());
    const PatientCardRow card = makePatientCardRow(this);
    borderview = card.card;
    img_user = card.picture;
    lbl_patientname = card.name;
    lbl_patientid = card.patientId;
    QHBoxLayout *row = card.row;
    QGridLayout *grid = card.grid;
    // Each value column is at least 150 wide, so the Materials and Amount columns line up from
    // card to card even when a value is short or empty.
    auto column = [&](int col, const QString &caption, const char *name) {
        QLabel *value = addCardColumn(borderview, grid, col, caption, name);
        grid->setColumnMinimumWidth(col, 150);
        return value;
    };
    lbl_qty = column(0, tr("Materials"), "lbl_qty");
    lbl_amount = column(1, tr("Amount (₹)"), "lbl_amount");
    // The grid takes stretch factor 3 in the card's row, so it gets most of the spare width next
    // to the picture and the symbol.
    row->addLayout(grid, 3);
    img_symbol = new QLabel(borderview);
    img_symbol->setObjectName(QStringLiteral("img_symbol"));
    img_symbol->setPixmap(platform::Images::named(QStringLiteral("therapy"), QSize(36, 36)));
    row->addWidget(img_symbol);
    transparentChildren(borderview);
}

PropsViewController::PropsViewController(QWidget *parent) : platform::ViewController(parent)
{
    setObjectName(QStringLiteral("PropsViewController"));
    setTitle(tr("Props"));
    setTabBarItem({tr("Props"), platform::Images::icon(QStringLiteral("tab_props")), 0});
}

void PropsViewController::viewDidLoad()
{
    setStyleSheet(screenStyleSheet());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 24, 32, 12);
    layout->setSpacing(12);
    TitleBar bar = addTitleBar(this, layout, tr("Props"), false);
    bar.layout->addWidget(new platform::SampleRowsBadge(this));
    auto *sold = barButton(this, "btn_propdetails", tr("Props sold"), true);
    bar.layout->addWidget(sold);
    connect(sold, &QPushButton::clicked, this, &PropsViewController::propdetails);
    tbl_props = makeTable(this, "tbl_props");
    makeTransparent(tbl_props);
    // The factory is registered before the data source is set, so the first cellForRow already
    // finds "propssearch" to dequeue.
    tbl_props->registerCell(QStringLiteral("propssearch"), [] { return new propsSearchTVC; });
    layout->addWidget(tbl_props, 1);

    tbl_props->setDataSource(this);
    tbl_props->setDelegate(this);
    // The table reloads only when loadInto returns true; otherwise it keeps whatever the list
    // held, which is empty on a fresh screen.
    if (loadInto(QStringLiteral("propsSearch"), propsPatientArray))
        tbl_props->reloadData();
}

int PropsViewController::numberOfRows(platform::TableView *, int)
{
    return int(propsPatientArray.size());
}

platform::TableViewCell *PropsViewController::cellForRow(platform::TableView *table,
                                                         const platform::IndexPath &path)
{
    auto *cell = static_cast<propsSearchTVC *>(
        table->dequeueReusableCell(QStringLiteral("propssearch"), path));
    // A null cell, or an index outside the list, is returned as dequeued without being filled, so
    // a stale index never reads past the array.
    if (!cell || path.row < 0 || path.row >= propsPatientArray.size())
        return cell;
    const PropsSearchPatient &r = propsPatientArray.at(path.row);
    // A missing name or sex is passed as an empty string, so nameWithSex always gets two strings.
    platform::setStoreText(cell->lbl_patientname,
                           nameWithSex(r.name.value_or(QString()), r.sex.value_or(QString())));
    platform::setStoreText(cell->lbl_patientid, r.patientID.value_or(QString()));
    platform::setStoreText(cell->lbl_qty, r.materials_qty.value_or(QString()));
    platform::setStoreText(cell->lbl_amount, r.amount.value_or(QString()));
    // The patient picture is shown at 64, the size of the card's picture slot.
    showNamedImage(cell->img_user, r.imageURL.value_or(QString()), 64);
    return cell;
}

void PropsViewController::didSelectRow(platform::TableView *, const platform::IndexPath &)
{
    // Every row opens the same materials list, and the chosen index is not passed on. When the
    // storyboard yields no "propsDetail" scene, the tap does nothing.
    if (auto vc = storyboardOrMain().instantiate<propsDeatilVC>(QStringLiteral("propsDetail")))
        present(std::move(vc), true);
}

void PropsViewController::propdetails()
{
    // Like a row tap: nothing opens when the "propdetails" scene cannot be made.
    if (auto vc = storyboardOrMain().instantiate<PropsDetailsViewController>(
            QStringLiteral("propdetails")))
        present(std::move(vc), true);
}

} // namespace billing
