/*
 * Builds a titled column of four tappable check-box rows and toggles them. Each row's state lives
 * in an integer dynamic property on its button. setBoxState writes the property and redraws the
 * icon, boxState reads it back, and preference chains the two through toggled.
 */
#include "messagePreferanceViewController.h"

#include "platform/Images.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace messaging {

namespace {
// Name of the dynamic property that holds a box's state as an integer.
constexpr char kBoxProperty[] = "preferenceBox";
} // namespace

messagePreferanceViewController::messagePreferanceViewController(QWidget *parent)
    : platform::ViewController(parent)
{
    setPreferredContentSize(QSize(340, 300));
}

messagePreferanceViewController::Box
messagePreferanceViewController::boxState(const QPushButton *button)
{
    // A null button, or one never given a state, reads as NoImage, which a tap turns into
    // Unticked.
    const QVariant state = button ? button->property(kBoxProperty) : QVariant();
    return state.isValid() ? Box(state.toInt()) : Box::NoImage;
}

void messagePreferanceViewController::setBoxState(QPushButton *button, Box state)
{
    if (!button)
        return;
    button->setProperty(kBoxProperty, int(state));
    switch (state) {
    case Box::NoImage:
        button->setIcon(QIcon());
        break;
    case Box::Unticked:
        button->setIcon(platform::Images::icon(QStringLiteral("checkbox_disable")));
        break;
    case Box::Ticked:
        button->setIcon(platform::Images::icon(QStringLiteral("checkbox_enable")));
        break;
    case Box::OtherImage:
        button->setIcon(platform::Images::icon(QStringLiteral("untick")));
        break;
    }
    // Assistive tools hear ticked only for Ticked; every other state is described as not ticked.
    button->setAccessibleDescription(state == Box::Ticked ? tr("ticked") : tr("not ticked"));
}

void messagePreferanceViewController::preference(QPushButton *sender)
{
    setBoxState(sender, toggled(boxState(sender)));
}

void messagePreferanceViewController::viewDidLoad()
{
    // Four rows and a title in a 200 x 200 popover: smaller type, rows of 34 px.
    setStyleSheet(QStringLiteral(
        "QLabel#preferenceTitle { font-size: 15px; font-weight: 600; color: #1f2d3d; }"
        "QPushButton { font-size: 13px; color: #1f2d3d; background: transparent; border: none;"
        " text-align: left; padding: 0 2px; min-height: 34px; max-height: 34px; }"
        "QPushButton:pressed { background: #eaf3fc; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 8, 6, 8);
    layout->setSpacing(2);
    auto *title = new QLabel(tr("Message preferences"), this);
    title->setObjectName(QStringLiteral("preferenceTitle"));
    title->setWordWrap(true);
    layout->addWidget(title);
    // Only the appointment-reminder row starts ticked; the other three start unticked.
    const struct
    {
        const char *text;
        Box initial;
    } boxes[] = {{"Appointment reminders", Box::Ticked},
                 {"Text messages", Box::Unticked},
                 {"Chat messages", Box::Unticked},
                 {"E-mails", Box::Unticked}};
    // Object names run btn_preference_0 to btn_preference_3 in table order, and btn_preference
    // keeps the same order.
    int i = 0;
    for (const auto &box : boxes) {
        auto *button = new QPushButton(tr(box.text), this);
        button->setObjectName(QStringLiteral("btn_preference_%1").arg(i++));
        button->setIconSize(QSize(22, 22));
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        setBoxState(button, box.initial);
        connect(button, &QPushButton::clicked, this, [this, button] { preference(button); });
        layout->addWidget(button);
        btn_preference.append(button);
    }
    // The stretch keeps the rows packed under the title when the popover is taller than they need.
    layout->addStretch(1);
}

} // namespace messaging
