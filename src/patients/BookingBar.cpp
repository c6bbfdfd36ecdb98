/*
 * Builds the blue header row that booking screens put at the top of their layout, giving back its
 * back button and row so the caller can connect the button and append widgets. All parts are
 * children of the bar, which the screen's layout takes.
 */
#include "BookingBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace patients {

BookingBar addBookingBar(QWidget *screen, QVBoxLayout *screenLayout, const QString &objectName,
                         const QString &title)
{
    auto *bar = new QWidget(screen);
    bar->setObjectName(objectName);
    // A plain QWidget paints no style-sheet background without this attribute.
    bar->setAttribute(Qt::WA_StyledBackground, true);
    // The `#name` selector keeps the blue on the bar alone, not its child widgets.
    bar->setStyleSheet(QStringLiteral("#%1 { background: #3688D2; }").arg(objectName));
    bar->setFixedHeight(76);
    BookingBar made;
    made.row = new QHBoxLayout(bar);
    made.row->setContentsMargins(16, 10, 24, 10);
    made.back = new QPushButton(QStringLiteral("\u2039  Back"), bar);
    made.back->setObjectName(QStringLiteral("btn_back"));
    made.back->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: transparent; border: none; font-size: 19px;"
        " min-height: 52px; min-width: 100px; }"));
    auto *label = new QLabel(title, bar);
    label->setStyleSheet(QStringLiteral("color: white; font-size: 24px; font-weight: 700;"));
    made.row->addWidget(made.back);
    made.row->addSpacing(12);
    made.row->addWidget(label);
    // The stretch sits last, so widgets the caller adds to `row` afterwards are pushed to the
    // right edge.
    made.row->addStretch();
    screenLayout->addWidget(bar);
    return made;
}

} // namespace patients
