/*
 * Builds the props screens and the path between them. The props tab lists patients from
 * "propsSearch" as cards. Selecting a row presents the materials list, and "Props sold" presents
 * the sold grid, whose button presents the inventory stock over it. The materials list and the
 * inventory stock are MaterialsScreen subclasses that load "propsmaterials" into one cell class.
 * They differ by reuse identifier, row height and a stock flag that swaps amounts for an "in
 * stock" label and colours quantities. Each cellForRow casts a dequeued cell to the class
 * registered for its identifier.
 */
#include "PropsScreens.h"

#include "GridBorder.h"
#include "PatientCard.h"
#include "ScreenChrome.h"
#include "StockColour.h"

#include "platform/Images.h"
#include "platform/StoreText.h"
#include "platform/Storyboard.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace billing {

namespace {

// A controller created outside a storyboard has none, so instantiation falls back to the main
// storyboard.
platform::Storyboard *boardOf(platform::ViewController *vc)
{
    return vc->storyboard() ? vc->storyboard() : &platform::Storyboard::main();
}

// The frame is removed so the table blends into the screen; callers still set the data source and
// delegate.
platform::TableView *makeTable(QWidget *parent, const char *name)
{
    auto *table = new platform::TableView(parent);
    table->setObjectName(QLatin1String(name));
    table->setFrameShape(QFrame::NoFrame);
    return table;
}

// findChildren searches recursively, so labels in nested layouts are covered too, but only the
// widgets that exist at the call; clicks then reach the cell rather than its labels.
void transparentChildren(QWidget *widget)
{
    for (QWidget *w : widget->findChildren<QWidget *>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The colour is set three ways: in the palette; in a label-level style sheet, which replaces any
// the label had and outranks the screen's style sheet; and as a textColor property.
void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    label->setProperty("textColor", colour);
}

} // namespace

// --- props patient list ------------------------------------------------------------------------

propsSearchTVC::propsSearchTVC(QWidget *parent) : platform::TableViewCell(parent)
{
    // The card, not the cell, shows the row, so separators and the selection colour are off.
    setSeparatorVisible(false);
    setSelectedBackgroundColor(QColor());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 8, 4, 8);
    borderview = makeCard(this, "borderview");
    outer->addWidget(borderview);
    auto *row = new QHBoxLayout(borderview);
    row->setContentsMargins(16, 8, 20, 8);
    row->setSpacing(16);
    img_user = new QLabel(borderview);
    img_user->setObjectName(QStringLiteral("img_user"));
    img_user->setFixedSize(64, 64);
    row->addWidget(img_user);
    auto *who = new QVBoxLayout;
    who->setSpacing(4);
    lbl_patientname = plainLabel(borderview, "lbl_patientname", "name");
    lbl_patientid = plainLabel(borderview, "lbl_patientid", "caption");
    who->addWidget(lbl_patientname);
    who->addWidget(lbl_patientid);
    row->addLayout(who, 3);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(2);
    // Each column puts its caption in grid row 0 and its value in row 1, at least 150 px wide, so
    // the Materials and Amount columns keep their width whatever the values.
    auto column = [&](int col, const QString &caption, const char *name) {
        auto *title = plainLabel(borderview, "caption", "caption");
        title->setText(caption);
        QLabel *value = plainLabel(borderview, name, "value");
        grid->addWidget(title, 0, col);
        grid->addWidget(value, 1, col);
        grid->setColumnMinimumWidth(col, 150);
        return value;
    };
    lbl_qty = column(0, tr("Materials"), "lbl_qty");
    lbl_amount = column(1, tr("Amount (₹)"), "lbl_amount");
    row->addLayout(grid, 3);
    // Every row ends with the same fixed 36 px therapy image, whatever the patient.
    img_symbol = new QLabel(borderview);
    img_symbol->setObjectName(QStringLiteral("img_symbol"));
    img_symbol->setPixmap(platform::Images::named(QStringLiteral("therapy"), QSize(36, 36)));
    row->addWidget(img_symbol);
    // This runs after every child exists, since a child added later would still take the mouse.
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
    auto *sold = barButton(this, "btn_propdetails", tr("Props sold"), true);
    bar.layout->addWidget(sold);
    connect(sold, &QPushButton::clicked, this, &PropsViewController::propdetails);
    tbl_props = makeTable(this, "tbl_props");
    tbl_props->registerCell(QStringLiteral("propssearch"), [] { return new propsSearchTVC; });
    layout->addWidget(tbl_props, 1);

    tbl_props->setDataSource(this);
    tbl_props->setDelegate(this);
    // The table is reloaded only when loadInto fills propsPatientArray from "propsSearch"
    // successfully.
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
    // A missing cell, or a row outside the array, is returned unfilled.
    if (!cell || path.row < 0 || path.row >= propsPatientArray.size())
        return cell;
    const PropsSearchPatient &r = propsPatientArray.at(path.row);
    // The name shows with the sex in parentheses; each absent field shows as empty text, so a
    // reused cell keeps nothing from its previous row.
    platform::setStoreText(cell->lbl_patientname,
                           nameWithSex(r.name.value_or(QString()), r.sex.value_or(QString())));
    platform::setStoreText(cell->lbl_patientid, r.patientID.value_or(QString()));
    platform::setStoreText(cell->lbl_qty, r.materials_qty.value_or(QString()));
    platform::setStoreText(cell->lbl_amount, r.amount.value_or(QString()));
    // 64 px matches the picture label's fixed size.
    showNamedImage(cell->img_user, r.imageURL.value_or(QString()), 64);
    return cell;
}

void PropsViewController::didSelectRow(platform::TableView *, const platform::IndexPath &)
{
    // The selected row is not passed on, so every row opens the same materials screen; nothing is
    // presented if the storyboard yields no "propsDetail" scene.
    if (auto vc = boardOf(this)->instantiate<propsDeatilVC>(QStringLiteral("propsDetail")))
        present(std::move(vc), true);
}

void PropsViewController::propdetails()
{
    // No modal styles are set here, unlike the inventory stock, so the sold list is presented with
    // the storyboard's defaults.
    if (auto vc =
            boardOf(this)->instantiate<PropsDetailsViewController>(QStringLiteral("propdetails")))
        present(std::move(vc), true);
}

// --- props sold list ---------------------------------------------------------------------------

propsdetailsTVC::propsdetailsTVC(QWidget *parent) : platform::TableViewCell(parent)
{
    // The grid borders draw the rules, so separators and the selection colour are off.
    setSeparatorVisible(false);
    setSelectedBackgroundColor(QColor());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    lbl_sn = plainLabel(this, "lbl_sn", "cell");
    lbl_name = plainLabel(this, "lbl_name", "cell");
    lbl_sold = plainLabel(this, "lbl_sold", "cell");
    // The fixed widths match the headings in viewDidLoad (100 and 160 px), and the name column
    // takes the rest.
    lbl_sn->setFixedWidth(100);
    lbl_sold->setFixedWidth(160);
    row->addWidget(lbl_sn);
    row->addWidget(lbl_name, 1);
    row->addWidget(lbl_sold);
    for (QLabel *label : {lbl_sn, lbl_name, lbl_sold}) {
        // The text starts 14 px in from the left border, and the headings use the same margins so
        // their text lines up with the cells.
        label->setContentsMargins(14, 0, 8, 0);
        // Ignored lets a label shrink below its text, so a long name is cut instead of widening
        // its column past the headings.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        addGridBorder(label);
    }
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
    // The back button dismisses only when this screen was presented.
    connect(bar.back, &QPushButton::clicked, this, &PropsDetailsViewController::back);
    auto *stock = barButton(this, "btn_inventory", tr("Inventory stock"), true);
    bar.layout->addWidget(stock);
    connect(stock, &QPushButton::clicked, this, &PropsDetailsViewController::inventory);

    auto *grid = new QVBoxLayout;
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
        // These are the same margins the cells use, so heading text starts where cell text does.
        label->setContentsMargins(14, 0, 8, 0);
        label->setMinimumHeight(52);
    }
    grid->addLayout(headings);
    tbl_props = makeTable(this, "tbl_props");
    tbl_props->registerCell(QStringLiteral("propdetails"), [] { return new propsdetailsTVC; });
    grid->addWidget(tbl_props, 1);
    layout->addLayout(grid, 1);

    tbl_props->setDataSource(this);
    tbl_props->setDelegate(this);
    for (QLabel *label : {lbl_sn, lbl_propname, lbl_sold})
        addGridBorder(label);
    // The table is reloaded only when loadInto reports success for "propdetails".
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
    // A missing cell, or a row outside propReportArray, is returned unfilled.
    if (!cell || path.row < 0 || path.row >= propReportArray.size())
        return cell;
    const Propsdetails &r = propReportArray.at(path.row);
    platform::setStoreText(cell->lbl_sn, r.sn.value_or(QString()));
    platform::setStoreText(cell->lbl_name, r.name.value_or(QString()));
    platform::setStoreText(cell->lbl_sold, r.sold.value_or(QString()));
    return cell;
}

void PropsDetailsViewController::back()
{
    if (presentingViewController())
        dismiss(true);
}

void PropsDetailsViewController::inventory()
{
    auto vc = boardOf(this)->instantiate<inventoryStockViewController>(QStringLiteral("inventory"));
    if (!vc)
        return;
    // Over-current-context keeps this list visible through the inventory's dimmed background.
    vc->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
    vc->setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
    present(std::move(vc), true);
}

// --- materials list and inventory stock --------------------------------------------------------

propMaterialTVC::propMaterialTVC(QWidget *parent) : platform::TableViewCell(parent)
{
    // Unlike the other cells, separators stay on; only the selection colour is removed.
    setSelectedBackgroundColor(QColor());
    auto *row = new QHBoxLayout(this);
    // buildTable copies these margins and this spacing for its column titles, and the minimum
    // widths of 100 and 140 below match the Quantity and Amount titles, so each title sits over
    // its values.
    row->setContentsMargins(20, 6, 24, 6);
    row->setSpacing(20);
    img_material = new QLabel(this);
    img_material->setObjectName(QStringLiteral("img_material"));
    img_material->setFixedSize(56, 56);
    row->addWidget(img_material);
    lbl_material_name = plainLabel(this, "lbl_material_name", "name");
    row->addWidget(lbl_material_name, 3);
    lbl_qty = plainLabel(this, "lbl_qty", "value");
    lbl_qty->setMinimumWidth(100);
    lbl_qty->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(lbl_qty, 1);
    lbl_amount = plainLabel(this, "lbl_amount", "value");
    lbl_amount->setMinimumWidth(140);
    lbl_amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(lbl_amount, 1);
    transparentChildren(this);
}

// reuseIdentifier names the cell factory that buildTable registers and cellForRow dequeues;
// rowHeight is returned for every row; stock chooses between amounts and the "in stock" label with
// coloured quantities.
MaterialsScreen::MaterialsScreen(const QString &reuseIdentifier, int rowHeight, bool stock,
                                 QWidget *parent)
    : platform::ViewController(parent), m_reuseIdentifier(reuseIdentifier), m_rowHeight(rowHeight),
      m_stock(stock)
{
}

// This must run before loadMaterials, which uses tbl_material. host only receives the widgets; the
// back button, data source and delegate stay with this screen.
void MaterialsScreen::buildTable(QWidget *host, const QString &title)
{
    host->setStyleSheet(screenStyleSheet());
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(12);
    TitleBar bar = addTitleBar(host, layout, title, true);
    connect(bar.back, &QPushButton::clicked, this, &MaterialsScreen::back);

    // Column titles over the rows.
    auto *titles = new QHBoxLayout;
    titles->setContentsMargins(20, 0, 24, 0);
    titles->setSpacing(20);
    // The 56 px gap takes the place of the material image, so the titles line up with the text
    // columns.
    titles->addSpacing(56);
    auto heading = [&](const QString &text, int stretch, Qt::Alignment align, int minWidth) {
        QLabel *label = plainLabel(host, "columnTitle", "caption");
        label->setText(text);
        label->setAlignment(align | Qt::AlignVCenter);
        label->setMinimumWidth(minWidth);
        titles->addWidget(label, stretch);
    };
    heading(tr("Material"), 3, Qt::AlignLeft, 0);
    heading(tr("Quantity"), 1, Qt::AlignRight, 100);
    // In stock mode the third title is empty because each cell's amount label already reads "in
    // stock".
    heading(m_stock ? QString() : tr("Amount (₹)"), 1, Qt::AlignRight, 140);
    layout->addLayout(titles);

    tbl_material = makeTable(host, "tbl_material");
    // The factory captures a copy of the flag, not the screen. In stock mode it writes the amount
    // label's text once, at creation, and cellForRow never overwrites it, so the text survives
    // reuse.
    const bool stock = m_stock;
    tbl_material->registerCell(m_reuseIdentifier, [stock] {
        auto *cell = new propMaterialTVC;
        if (stock)
            cell->lbl_amount->setText(QObject::tr("in stock"));
        return cell;
    });
    layout->addWidget(tbl_material, 1);
}

void MaterialsScreen::loadMaterials()
{
    tbl_material->setDataSource(this);
    tbl_material->setDelegate(this);
    // Every materials screen loads the same "propsmaterials" records, and the table is reloaded
    // only when that load succeeds.
    if (loadInto(QStringLiteral("propsmaterials"), materialArray))
        tbl_material->reloadData();
}

int MaterialsScreen::numberOfRows(platform::TableView *, int)
{
    return int(materialArray.size());
}

platform::TableViewCell *MaterialsScreen::cellForRow(platform::TableView *table,
                                                     const platform::IndexPath &path)
{
    // The cast holds because buildTable registered a propMaterialTVC factory under
    // m_reuseIdentifier.
    auto *cell =
        static_cast<propMaterialTVC *>(table->dequeueReusableCell(m_reuseIdentifier, path));
    if (!cell || path.row < 0 || path.row >= materialArray.size())
        return cell;
    const material &r = materialArray.at(path.row);
    platform::setStoreText(cell->lbl_material_name, r.name.value_or(QString()));
    platform::setStoreText(cell->lbl_qty, r.qty.value_or(QString()));
    // This is skipped in stock mode so the "in stock" text stays.
    if (!m_stock)
        platform::setStoreText(cell->lbl_amount, r.amount.value_or(QString()));
    showNamedImage(cell->img_material, r.imageURL.value_or(QString()), 56);
    // In stock mode the quantity is recoloured on every call, so a reused cell takes this row's
    // colour; stockColour receives the optional qty unchanged.
    if (m_stock)
        setTextColour(cell->lbl_qty, stockColour(r.qty));
    return cell;
}

void MaterialsScreen::back()
{
    if (presentingViewController())
        dismiss(true);
}

// The materials list uses 90 px rows and shows amounts.
propsDeatilVC::propsDeatilVC(QWidget *parent)
    : MaterialsScreen(QStringLiteral("material"), 90, false, parent)
{
    setObjectName(QStringLiteral("propsDeatilVC"));
    setTitle(tr("Materials"));
}

void propsDeatilVC::viewDidLoad()
{
    buildTable(this, tr("Materials"));
    loadMaterials();
}

// The modal styles are set here as well as by the presenter, so any presenter shows the stock over
// the current screen with a cross dissolve.
inventoryStockViewController::inventoryStockViewController(QWidget *parent)
    : MaterialsScreen(QStringLiteral("inventorystock"), 80, true, parent)
{
    setObjectName(QStringLiteral("inventoryStockViewController"));
    setTitle(tr("Inventory stock"));
    setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
    setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
}

void inventoryStockViewController::viewDidLoad()
{
    // An alpha of 0.6 × 255 = 153 lets the screen beneath show through, darkened.
    setBackgroundColor(QColor(0, 0, 0, qRound(0.6 * 255)));
    // The stock sits on a card; the screen beneath shows through the dimmed rest.
    auto *outer = new QVBoxLayout(this);
    // These margins leave a dimmed border of 140 px at the sides and 90 px above and below the
    // card.
    outer->setContentsMargins(140, 90, 140, 90);
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("inventoryCard"));
    // This attribute lets the style sheet paint the white, rounded background on the frame.
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("QFrame#inventoryCard { background: white; border-radius: 16px; }"));
    outer->addWidget(card);
    // The title bar, column titles and table go inside the card, while the back button and the
    // table callbacks still belong to this screen.
    buildTable(card, tr("Inventory stock"));
    loadMaterials();
}

} // namespace billing
