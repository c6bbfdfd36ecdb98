/*
 * Lays out a stretching plain-text symptom label beside a 20 px down arrow, and below them, after
 * an 8 px gap, a 1 px light rule. The members are QPointers, so each one reads null once its child
 * is deleted.
 */
#include "complaintHeaderView.h"

#include "platform/Images.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

complaintHeaderView::complaintHeaderView(QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 0);
    auto *row = new QHBoxLayout;
    lbl_symptom = new QLabel(this);
    lbl_symptom->setTextFormat(Qt::PlainText);
    lbl_symptom->setStyleSheet(QStringLiteral("font-size: 17px; color: #1f2d3d;"));
    img_arrow = new QLabel(this);
    img_arrow->setPixmap(platform::Images::named(QStringLiteral("down_arrow"), QSize(20, 20)));
    row->addWidget(lbl_symptom, 1);
    row->addWidget(img_arrow);
    column->addLayout(row);
    bottomView = new QWidget(this);
    bottomView->setFixedHeight(1);
    bottomView->setStyleSheet(QStringLiteral("background: #dfe5eb;"));
    column->addSpacing(8);
    column->addWidget(bottomView);
}
