/*
 * Materials screen built on MaterialsScreen: the constructor hands it the screen's fixed settings
 * and sets the title. On load the table is built first, and only then are the materials loaded
 * into it.
 */
#include "propsDeatilVC.h"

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

} // namespace billing
