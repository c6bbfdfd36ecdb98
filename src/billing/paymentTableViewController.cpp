/*
 * Shows a payment-mode screen: a back button titled from pagename, a picture chosen by pagename,
 * and Cash and Card buttons that act as a radio pair by swapping their icons. Every widget is
 * created in viewDidLoad, so cash, card and back depend on loading having happened first. Choosing
 * a mode only changes the two icons; nothing here stores it or passes it on.
 */
#include "paymentTableViewController.h"

#include "viewSummaryTableViewController.h"

#include "platform/Images.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace billing {

paymentTableViewController::paymentTableViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

void paymentTableViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("paymentpage"));
    setBackgroundColor(QColor(0xF3, 0xF6, 0xF9));
    // This sheet styles the mode buttons below through their radio property, drawing them without
    // a border on a transparent ground.
    setStyleSheet(QStringLiteral("QPushButton[radio=\"true\"] { border: none; background: "
                                 "transparent; font-size: 18px; padding: 6px 10px; }"
                                 "QPushButton#btn_back { font-size: 20px; font-weight: 600; }"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 16, 24, 24);
    btn_back = new QPushButton(this);
    btn_back->setObjectName(QStringLiteral("btn_back"));
    // With no pagename the title reads "Consultation Payment".
    btn_back->setText(pagename.value_or(QStringLiteral("Consultation")) +
                      QStringLiteral(" Payment"));
    root->addWidget(btn_back, 0, Qt::AlignLeft);

    img_summary = new QLabel(this);
    img_summary->setObjectName(QStringLiteral("img_summary"));
    img_summary->setAlignment(Qt::AlignCenter);
    // Any pagename other than exactly "Consultation", including none at all, shows the therapy
    // picture.
    const QString image = pagename == QLatin1String("Consultation") ? QStringLiteral("consultation")
                                                                    : QStringLiteral("therapy");
    img_summary->setProperty("imageName", image);
    img_summary->setPixmap(platform::Images::named(image, QSize(240, 240)));
    // Stretch factor 1 gives the picture all spare height, which keeps the back button at the top
    // and the mode buttons at the bottom.
    root->addWidget(img_summary, 1);

    auto *modes = new QHBoxLayout;
    btn_cash = new QPushButton(tr("Cash"), this);
    btn_cash->setObjectName(QStringLiteral("btn_cash"));
    btn_card = new QPushButton(tr("Card"), this);
    btn_card->setObjectName(QStringLiteral("btn_card"));
    // Both buttons start unselected, so no mode is chosen until one is clicked.
    for (QPushButton *b : {btn_cash, btn_card}) {
        b->setProperty("radio", true);
        b->setIconSize(QSize(26, 26));
        b->setIcon(platform::Images::icon(QStringLiteral("unselect")));
        b->setProperty("imageName", QStringLiteral("unselect"));
        b->setMinimumHeight(48);
    }
    modes->addStretch(1);
    modes->addWidget(btn_cash);
    modes->addWidget(btn_card);
    modes->addStretch(1);
    root->addLayout(modes);

    connect(btn_cash, &QPushButton::clicked, this, &paymentTableViewController::cash);
    connect(btn_card, &QPushButton::clicked, this, &paymentTableViewController::card);
    connect(btn_back, &QPushButton::clicked, this, &paymentTableViewController::back);
}

void paymentTableViewController::selectRadio(QPushButton *chosen)
{
    for (QPushButton *b : {btn_cash, btn_card}) {
        // Only the chosen button gets the select icon and the other is reset, so clicking the
        // other mode moves the selection rather than adding to it.
        const QString name = b == chosen ? QStringLiteral("select") : QStringLiteral("unselect");
        b->setIcon(platform::Images::icon(name));
        b->setProperty("imageName", name);
    }
}

void paymentTableViewController::cash()
{
    selectRadio(btn_cash);
}

void paymentTableViewController::card()
{
    selectRadio(btn_card);
}

void paymentTableViewController::back()
{
    dismissTwoLevels(this);
}

} // namespace billing
