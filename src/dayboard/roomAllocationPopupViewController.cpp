/*
 * Builds the room popup card: the patient's name when an appointment is set, Room 1 and Room 2
 * choice buttons, and Cancel and Allocate actions. The room slots keep the two highlights
 * exclusive and announce each pick through the default notification center, and viewDidLoad posts
 * the room 2 notification itself so that listeners start at the preselected room. Allocate only
 * posts a notification carrying the appointment id and the patient's name; this class never closes
 * itself after allocating.
 */
#include "roomAllocationPopupViewController.h"

#include "DayboardNotifications.h"
#include "PopupCard.h"

#include "platform/EscapeCloses.h"
#include "platform/NotificationCenter.h"

#include "platform/StoreText.h"
#include <QHBoxLayout>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace dayboard {

roomAllocationPopupViewController::roomAllocationPopupViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

void roomAllocationPopupViewController::viewDidLoad()
{
    auto *card = new PopupCard(this, 480);
    card->body()->addWidget(PopupCard::makeTitle(tr("Allocate a treatment room"), card));
    // Without an appointment the label is left out; a missing first or last name becomes empty, so
    // a one-part name shows with a stray space.
    if (appointmentObject) {
        auto *who = new QLabel(card);
        platform::setStoreText(who, QStringLiteral("%1 %2").arg(
                                        appointmentObject->patientFirstName.value_or(QString()),
                                        appointmentObject->patientLastName.value_or(QString())));
        who->setObjectName(QStringLiteral("lbl_patient"));
        who->setAlignment(Qt::AlignCenter);
        who->setStyleSheet(QStringLiteral("font-size: 17px; color: #4a5a6a;"));
        card->body()->addWidget(who);
    }

    auto *rooms = new QHBoxLayout;
    rooms->setSpacing(12);
    btn_room1 = PopupCard::makeChoiceButton(tr("Room 1"), QStringLiteral("btn_room1"), card);
    btn_room2 = PopupCard::makeChoiceButton(tr("Room 2"), QStringLiteral("btn_room2"), card);
    // Room 2 is what every new popup reports on load, so it shows as chosen.
    PopupCard::setChoiceSelected(btn_room2, true);
    rooms->addWidget(btn_room1);
    rooms->addWidget(btn_room2);
    card->body()->addLayout(rooms);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    QPushButton *cancelButton =
        PopupCard::makeSecondaryButton(tr("Cancel"), QStringLiteral("btn_cancel"), card);
    btn_allocate =
        PopupCard::makePrimaryButton(tr("Allocate"), QStringLiteral("btn_allocate"), card);
    actions->addWidget(cancelButton);
    actions->addWidget(btn_allocate);
    card->body()->addLayout(actions);

    connect(btn_room1, &QPushButton::clicked, this, &roomAllocationPopupViewController::room1);
    connect(btn_room2, &QPushButton::clicked, this, &roomAllocationPopupViewController::room2);
    connect(btn_allocate, &QPushButton::clicked, this,
            &roomAllocationPopupViewController::allocate);
    connect(cancelButton, &QPushButton::clicked, this, &roomAllocationPopupViewController::cancel);
    platform::closeOnEscape(this, [this] { cancel(); });

    // Posted last, after the buttons are built and room 2 is highlighted, so the notified state
    // matches what is on screen.
    platform::NotificationCenter::defaultCenter().post(kRoom2Notification);
}

void roomAllocationPopupViewController::room1()
{
    PopupCard::setChoiceSelected(btn_room1, true);
    PopupCard::setChoiceSelected(btn_room2, false);
    platform::NotificationCenter::defaultCenter().post(kRoom1Notification);
}

void roomAllocationPopupViewController::room2()
{
    PopupCard::setChoiceSelected(btn_room2, true);
    PopupCard::setChoiceSelected(btn_room1, false);
    platform::NotificationCenter::defaultCenter().post(kRoom2Notification);
}

// With no appointment the id is empty and the name is a single space; with one, absent name parts
// become empty strings around the joining space.
void roomAllocationPopupViewController::allocate()
{
    QString id;
    QString name = QStringLiteral(" ");
    if (appointmentObject) {
        id = appointmentObject->appointmentId.value_or(QString());
        name = appointmentObject->patientFirstName.value_or(QString()) + QLatin1Char(' ') +
               appointmentObject->patientLastName.value_or(QString());
    }
    platform::NotificationCenter::defaultCenter().post(kAllocateNotification, nullptr,
                                                       {{kAppointmentIdKey, id}, {kNameKey, name}});
}

// Unlike Allocate, this closes the popup directly through its presenter, without animation; with
// no presenter it does nothing.
void roomAllocationPopupViewController::cancel()
{
    if (ViewController *presenter = presentingViewController())
        presenter->dismiss(false);
}

} // namespace dayboard
