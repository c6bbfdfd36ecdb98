/*
 * Payment summary screen: a bar with a back button, a title and a sample badge, above a fixed
 * picture. The back button calls viewsummary, which closes this screen and then its presenter
 * through dismissTwoLevels.
 */
#include "viewSummaryTableViewController.h"

#include "platform/Images.h"
#include "platform/SampleRowsBadge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace billing {

void dismissTwoLevels(platform::ViewController *vc)
{
    // Held in a QPointer so the presenter can be checked again after the first dismiss. Without a
    // presenter nothing is closed.
    QPointer<platform::ViewController> presenter = vc->presentingViewController();
    if (!presenter)
        return;
    // First the screen itself, at once; then the presenter, which now presents nothing.
    presenter->dismiss(false);
    // If the first dismiss destroyed the presenter, the QPointer is now null and the second step
    // is skipped.
    if (presenter)
        presenter->dismiss(true);
}

viewSummaryTableViewController::viewSummaryTableViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

void viewSummaryTableViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("viewsummary"));
    setBackgroundColor(QColor(0xF3, 0xF6, 0xF9));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 24);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("summaryBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("QWidget#summaryBar { background: #FFFFFF; "
                                      "border-bottom: 1px solid #DCE5EF; }"
                                      "QLabel { font-size: 20px; font-weight: 600; }"));
    bar->setFixedHeight(72);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 4, 16, 4);
    btn_done = new QPushButton(tr("\u2039 Back"), bar);
    btn_done->setObjectName(QStringLiteral("btn_done"));
    auto *title = new QLabel(tr("Payment Summary"), bar);
    title->setAlignment(Qt::AlignCenter);
    barLayout->addWidget(btn_done);
    barLayout->addWidget(title, 1);
    // The picture's chart is drawn once, for every clinic: it is no summary of this one's.
    barLayout->addWidget(new platform::SampleRowsBadge(bar));
    root->addWidget(bar);

    img_summary = new QLabel(this);
    img_summary->setObjectName(QStringLiteral("img_summary"));
    img_summary->setAlignment(Qt::AlignCenter);
    // A fixed image named payment_summary, asked for at 900 by 640; it carries no data of this
    // payment.
    img_summary->setPixmap(
        platform::Images::named(QStringLiteral("payment_summary"), QSize(900, 640)));
    root->addWidget(img_summary, 1);

    // Though labelled Back, this button closes two levels, not one.
    connect(btn_done, &QPushButton::clicked, this, &viewSummaryTableViewController::viewsummary);
}

void viewSummaryTableViewController::viewsummary()
{
    dismissTwoLevels(this);
}

} // namespace billing
