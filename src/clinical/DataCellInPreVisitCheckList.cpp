/*
 * Lays out the row's three plain-text labels side by side.
 */
#include "DataCellInPreVisitCheckList.h"

#include <QHBoxLayout>
#include <QLabel>

namespace clinical {

DataCellInPreVisitCheckList::DataCellInPreVisitCheckList(QWidget *parent)
    : platform::TableViewCell(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);
    // Each label shows store text as plain text, wraps it, and lets clicks fall through to the
    // cell.
    const auto label = [this, row](const char *name, int stretch) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setStyleSheet(QStringLiteral("color: #1F2D3D; font-size: 16px;"));
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(l, stretch);
        return l;
    };
    durationOfTheIssue = label("durationOfTheIssue", 1);
    serverity = label("serverity", 1);
    // The stretches are 1, 1 and 3, so the description gets about three fifths of the spare width.
    patientDescription = label("patientDescription", 3);
}

} // namespace clinical
