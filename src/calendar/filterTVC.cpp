/*
 * Draws one row of the category filter: a category code in a coloured badge with fully rounded
 * ends, and the category name beside it, bold when it is the current filter. configure() fills and
 * styles both labels each time the row is shown.
 */
#include "filterTVC.h"

#include "app/Extension.h"

#include <QHBoxLayout>
#include <QLabel>

namespace calendar {

filterTVC::filterTVC(QWidget *parent) : platform::TableViewCell(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(12);
    lbl_title = new QLabel(this);
    lbl_title->setObjectName(QStringLiteral("lbl_title"));
    // The fixed 30-pixel height makes the radius in configure() 15 pixels, which rounds both ends
    // fully.
    lbl_title->setFixedSize(56, 30);
    lbl_title->setAlignment(Qt::AlignCenter);
    lbl_name = new QLabel(this);
    lbl_name->setObjectName(QStringLiteral("lbl_name"));
    for (QLabel *label : {lbl_title, lbl_name}) {
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QFont f = lbl_name->font();
    f.setPixelSize(16);
    lbl_name->setFont(f);
    layout->addWidget(lbl_title);
    layout->addWidget(lbl_name, 1);
}

void filterTVC::configure(const patientFilterObject &filter, bool current)
{
    // With no colour of its own, the filter falls back to kDefaultCategoryColor. badgeLook derives
    // the badge's background and text colours from that colour.
    const QColor color = Extension::colorFromHex(filter.color.value_or(kDefaultCategoryColor));
    lbl_title->setText(filter.filterTitle.value_or(QString()));
    // A badge with fully rounded ends: radius half its height.
    const BadgeLook badge = badgeLook(color);
    lbl_title->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: %3px; font-weight: 700;"
                       " font-size: 13px;")
            .arg(badge.background.name(), badge.text.name())
            .arg(lbl_title->height() / 2));
    lbl_name->setText(filter.filterName.value_or(QString()));
    lbl_name->setStyleSheet(current ? QStringLiteral("color: #1F2D3D; font-weight: 700;")
                                    : QStringLiteral("color: #1F2D3D;"));
}

} // namespace calendar
