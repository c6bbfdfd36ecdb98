/*
 * Shows a vertical list of option buttons, one per entry of optionTitles and in that order. A
 * click dismisses the popover and then hands the clicked button's title to optionDelegate. The
 * buttons are built in viewDidLoad and also kept in optionButtons.
 */
#include "PopOverOptionsController.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace calendar {

PopOverOptionsController::PopOverOptionsController(QWidget *parent)
    : platform::ViewController(parent)
{
}

QStringList PopOverOptionsController::optionTitles()
{
    return {QStringLiteral("Reschedule"), QStringLiteral("Booking Form")};
}

void PopOverOptionsController::viewDidLoad()
{
    setBackgroundColor(Qt::white);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    int n = 0;
    for (const QString &title : optionTitles()) {
        auto *button = new QPushButton(title, this);
        // The object names follow the list order, so the first option is btn_option_0 and the
        // second is btn_option_1.
        button->setObjectName(QStringLiteral("btn_option_%1").arg(n++));
        button->setFixedHeight(54);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background: white; color: #1F2D3D; border: none; border-bottom: 1px "
            "solid #E4E9EF; font-size: 17px; text-align: left; padding-left: 12px; }"
            "QPushButton:pressed { background: #E3F0FC; }"));
        connect(button, &QPushButton::clicked, this, [this, button] { optionClicked(button); });
        optionButtons.append(button);
        column->addWidget(button);
    }
    column->addStretch();
}

void PopOverOptionsController::optionClicked(QPushButton *sender)
{
    // The button's title is itself the identifier handed to the delegate; a null sender yields an
    // empty string.
    const QString identifier = sender ? sender->text() : QString();
    // The delegate and the identifier are copied before dismissing, so the callback reads neither
    // from the controller once the dismissal has finished. With no delegate set, a click only
    // dismisses.
    optionSelectionDelegate *target = optionDelegate;
    dismiss(true, [target, identifier] {
        if (target)
            target->optionSelected(identifier);
    });
}

} // namespace calendar
