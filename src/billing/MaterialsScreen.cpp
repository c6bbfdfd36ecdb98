/*
 * Provides a shared table screen for material lists, in a priced form and a stock form chosen by
 * the constructor's stock flag. Its owner calls buildTable on the widget that hosts the layout,
 * then loadMaterials. loadMaterials needs the tbl_material that buildTable created; it fills
 * materialArray from the "propsmaterials" resource and serves it as the data source. Each row is a
 * propMaterialTVC with a picture, a wrapping name, and right-aligned quantity and amount. In stock
 * form the amount column shows a fixed "in stock" text, and the quantity is coloured by
 * stockColour.
 */
#include "MaterialsScreen.h"

#include "GridBorder.h"
#include "PatientCard.h"
#include "ScreenChrome.h"
#include "StockColour.h"

#include "platform/Images.h"
#include "platform/SampleRowsBadge.h"
#include "platform/StoreText.h"
#include "platform/Storyboard.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace billing {

namespace {

void setTextColour(QLabel *label, const QColor &colour)
{
    // The colour is set three ways: in the palette, in the style sheet and in a "textColor"
    // property.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    label->setProperty("textColor", colour);
}

} // namespace

propMaterialTVC::propMaterialTVC(QWidget *parent) : platform::TableViewCell(parent)
{
    setSelectedBackgroundColor(QColor());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 6, 24, 6);
    row->setSpacing(20);
    img_material = new QLabel(this);
    img_material->setObjectName(QStringLiteral("img_material"));
    img_material->setFixedSize(56, 56);
    row->addWidget(img_material);
    lbl_material_name = plainLabel(this, "lbl_material_name", "name");
    // Beside the fixed number columns a long name takes a second line rather than being cut.
    lbl_material_name->setWordWrap(true);
    // Stretch 3 against 1 and 1 gives the name three fifths of the spare width.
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

MaterialsScreen::MaterialsScreen(const QString &reuseIdentifier, int rowHeight, bool stock,
                                 QWidget *parent)
    : platform::ViewController(parent), m_reuseIdentifier(reuseIdentifier), m_rowHeight(rowHeight),
      m_stock(stock)
{
}

void MaterialsScreen::buildTable(QWidget *host, const QString &title)
{
    // Appended to the host's existing style sheet instead of replacing it.
    host->setStyleSheet(host->styleSheet() + screenStyleSheet());
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(12);
    TitleBar bar = addTitleBar(host, layout, title, true);
    bar.layout->addWidget(new platform::SampleRowsBadge(host));
    connect(bar.back, &QPushButton::clicked, this, &MaterialsScreen::back);

    // Column titles over the rows.
    auto *titles = new QHBoxLayout;
    // The margins, the spacing, the 56 px gap and the minimum widths of 100 and 140 repeat the
    // cell's row layout, so each title lines up over its column.
    titles->setContentsMargins(20, 0, 24, 0);
    titles->setSpacing(20);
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
    // In stock form the third title is empty but keeps its 140 px, so the quantity title still
    // lines up.
    heading(m_stock ? QString() : tr("Amount (₹)"), 1, Qt::AlignRight, 140);
    layout->addLayout(titles);

    tbl_material = makeTable(host, "tbl_material");
    // The titles stand over the columns: the scroll bar keeps its place beside the rows.
    tbl_material->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    titles->addSpacing(tbl_material->verticalScrollBar()->sizeHint().width());
    // Copied into a local so the factory lambda captures a bool and not this.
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
    // The table is reloaded only when loadInto reports success.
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
    // The static_cast relies on the factory registered under m_reuseIdentifier in buildTable.
    auto *cell =
        static_cast<propMaterialTVC *>(table->dequeueReusableCell(m_reuseIdentifier, path));
    if (!cell || path.row < 0 || path.row >= materialArray.size())
        return cell;
    const material &r = materialArray.at(path.row);
    platform::setStoreText(cell->lbl_material_name, r.name.value_or(QString()));
    platform::setStoreText(cell->lbl_qty, r.qty.value_or(QString()));
    if (!m_stock)
        platform::setStoreText(cell->lbl_amount, r.amount.value_or(QString()));
    showNamedImage(cell->img_material, r.imageURL.value_or(QString()), 56);
    if (m_stock)
        setTextColour(cell->lbl_qty, stockColour(r.qty));
    return cell;
}

void MaterialsScreen::back()
{
    // Dismisses only when this screen was presented.
    if (presentingViewController())
        dismiss(true);
}

} // namespace billing
