/*
 * Lays out a passive 440-wide popup card: a 56-pixel "Reschedule" icon, a title and a centred
 * message. It connects no buttons or timers, so closing it is left to whoever presents it.
 */
#include "rescheduleSuccessViewController.h"

#include "PopupCard.h"

#include "platform/Images.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dayboard {

rescheduleSuccessViewController::rescheduleSuccessViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

void rescheduleSuccessViewController::viewDidLoad()
{
    auto *card = new PopupCard(this, 440);
    auto *icon = new QLabel(card);
    icon->setPixmap(platform::Images::named(QStringLiteral("Reschedule"), QSize(56, 56)));
    icon->setAlignment(Qt::AlignCenter);
    card->body()->addWidget(icon);
    card->body()->addWidget(PopupCard::makeTitle(tr("Appointment rescheduled"), card));
    // Word wrap lets the sentence break to fit the card width.
    auto *message = new QLabel(tr("The appointment has been moved to its new slot."), card);
    message->setObjectName(QStringLiteral("lbl_message"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setStyleSheet(QStringLiteral("font-size: 17px; color: #4a5a6a;"));
    card->body()->addWidget(message);
}

} // namespace dayboard
