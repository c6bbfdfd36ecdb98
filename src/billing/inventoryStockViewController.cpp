/*
 * Presents the inventory stock as a rounded white card on a dimmed full-window overlay.
 * MaterialsScreen builds the table inside the card and loads the materials, and the
 * over-current-context presentation leaves the screen beneath visible through the dimmed margins.
 */
#include "inventoryStockViewController.h"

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
    // Black at 60 percent opacity: 0.6 × 255 = 153, rounded to an alpha of 153.
    setBackgroundColor(QColor(0, 0, 0, qRound(0.6 * 255)));
    // The stock sits on a card; the screen beneath shows through the dimmed rest.
    auto *outer = new QVBoxLayout(this);
    // These margins set the card 140 pixels in from the sides and 90 from the top and bottom, and
    // that margin shows the dimmed ground.
    outer->setContentsMargins(140, 90, 140, 90);
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("inventoryCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("QFrame#inventoryCard { background: white; border-radius: 16px; }"));
    outer->addWidget(card);
    buildTable(card, tr("Inventory stock"));
    loadMaterials();
}

} // namespace billing
