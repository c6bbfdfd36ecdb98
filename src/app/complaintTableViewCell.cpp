/*
 * Lays out a stretching plain-text name label with a 24 px selection image at its right, using 16
 * px side margins.
 */
#include "complaintTableViewCell.h"

#include <QHBoxLayout>
#include <QLabel>

complaintTableViewCell::complaintTableViewCell(QWidget *parent) : platform::TableViewCell(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    name = new QLabel(this);
    name->setObjectName(QStringLiteral("name"));
    name->setTextFormat(Qt::PlainText);
    // Both labels let mouse events pass through to the cell, so a press anywhere on the row
    // reaches the cell itself.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    name->setStyleSheet(QStringLiteral("color: #1F2D3D; font-size: 16px;"));
    row->addWidget(name, 1);
    image_select = new QLabel(this);
    image_select->setObjectName(QStringLiteral("image_select"));
    image_select->setFixedSize(24, 24);
    image_select->setScaledContents(true);
    image_select->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(image_select);
}
