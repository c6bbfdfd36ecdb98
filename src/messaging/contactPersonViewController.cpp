/*
 * Shows a dimmed overlay with a centred card of four hand-off buttons and Cancel. Each button
 * carries an integer tag as a dynamic property. A click goes through call, which reads the tag, to
 * callTag, which builds the matching call, text, chat or mail URL from the held number or address.
 * The shared Handoffs object opens the URL, and an alert appears only when it refuses or fails.
 * The contact must be set through setContact or the properties before a button is pressed.
 */
#include "contactPersonViewController.h"

#include "ContactAddresses.h"

#include "platform/AlertController.h"
#include "platform/Handoffs.h"
#include "platform/Images.h"

#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace messaging {

namespace {
const QString kClinicName = QStringLiteral("Ostrelane");

const char *const kContactStyle = R"(
QFrame#contactCard { background: #FFFFFF; border: 1px solid #DCE5EF; border-radius: 16px; }
QLabel#contactTitle { font-size: 22px; font-weight: 600; color: #1F2A37; }
QPushButton[handoff="true"] { font-size: 17px; min-height: 96px; min-width: 140px; padding: 0 8px;
    border: 1px solid #C9D8E8; border-radius: 12px; background: #F7FAFD; color: #1F5F99; }
QPushButton[handoff="true"]:pressed { background: #DCEBFA; }
QPushButton#btn_cancel { font-size: 17px; min-height: 52px; }
)";
} // namespace

// Over-current-context presentation keeps the calling screen drawn behind the translucent
// background set in viewDidLoad.
contactPersonViewController::contactPersonViewController(QString chatHost, QWidget *parent)
    : platform::ViewController(parent), m_chatHost(std::move(chatHost))
{
    setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
    setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
}

void contactPersonViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("contact"));
    // Black at 60 percent opacity, an alpha of 153.
    setBackgroundColor(QColor(0, 0, 0, int(0.6 * 255)));
    setStyleSheet(QString::fromLatin1(kContactStyle));

    auto *outer = new QVBoxLayout(this);
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("contactCard"));
    // The card keeps a fixed 860-pixel width, and the stretches above and below centre it
    // vertically.
    card->setFixedWidth(860);
    outer->addStretch(1);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    auto *l = new QVBoxLayout(card);
    l->setContentsMargins(32, 28, 32, 28);
    l->setSpacing(20);
    auto *title = new QLabel(tr("Contact the patient"), card);
    title->setObjectName(QStringLiteral("contactTitle"));
    title->setAlignment(Qt::AlignCenter);
    l->addWidget(title);

    auto *row = new QGridLayout;
    row->setHorizontalSpacing(16);
    struct Handoff
    {
        QPushButton **button;
        const char *name;
        QString title;
        const char *icon;
        int tag;
    };
    // Each entry gives the member to fill, its object name, label, icon and tag. The tags 1, 2, 3
    // and 5 must match the cases in callTag, and the buttons take columns 0 to 3 in this order.
    const Handoff handoffs[] = {{&btn_phone, "btn_phone", tr("Call"), "call", 1},
                                {&btn_message, "btn_message", tr("Message"), "sms", 2},
                                {&btn_chat, "btn_chat", tr("WhatsApp"), "chat", 3},
                                {&btn_mail, "btn_mail", tr("E-mail"), "email", 5}};
    int column = 0;
    for (const Handoff &h : handoffs) {
        auto *b = new QPushButton(platform::Images::icon(QLatin1String(h.icon)), h.title, card);
        b->setObjectName(QLatin1String(h.name));
        b->setProperty("handoff", true);
        b->setProperty("tag", h.tag);
        b->setIconSize(QSize(36, 36));
        *h.button = b;
        // The lambda captures the button itself, so call reads that button's own tag.
        connect(b, &QPushButton::clicked, this, [this, b] { call(b); });
        row->addWidget(b, 0, column++);
    }
    l->addLayout(row);

    btn_cancel = new QPushButton(tr("Cancel"), card);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    connect(btn_cancel, &QPushButton::clicked, this, &contactPersonViewController::cancel);
    l->addWidget(btn_cancel);
}

void contactPersonViewController::cancel()
{
    dismiss(false);
}

void contactPersonViewController::call(QAbstractButton *sender)
{
    // A null sender is ignored; a button without a tag property reads as 0, which callTag drops.
    if (sender)
        callTag(sender->property("tag").toInt());
}

void contactPersonViewController::callTag(int tag)
{
    // What each hand-off needs, and what the receptionist is told when nothing takes it.
    std::optional<QUrl> url;
    QString refusedTitle;
    QString refusedMessage;
    switch (tag) {
    case 1:
        if (contact_number)
            url = phoneAddress(*contact_number);
        refusedTitle = tr("Can't make a call");
        refusedMessage = tr("No program on this computer makes phone calls.");
        break;
    case 2:
        if (contact_number)
            url = textMessageAddress(*contact_number, kClinicName);
        refusedTitle = tr("Can't send a message");
        refusedMessage = tr("No program on this computer sends text messages.");
        break;
    case 3:
        if (contact_number)
            url = chatLink(m_chatHost, *contact_number);
        refusedTitle = tr("Can't open the chat");
        refusedMessage = tr("No program on this computer opens the chat link.");
        break;
    case 5:
        if (patient_mail)
            url = mailAddress(*patient_mail, kClinicName);
        refusedTitle = tr("Can't send email");
        refusedMessage = tr("No program on this computer sends e-mail.");
        break;
    // Any other tag, including 0 and 4, returns without an alert.
    default:
        return;
    }
    // With no number or address held, url stays empty and the method returns silently.
    if (!url)
        return;
    platform::Handoffs &handoffs = platform::Handoffs::shared();
    // canOpen short-circuits, so open is never tried for a URL no handler claims; a failed open
    // still reaches the alert.
    if (handoffs.canOpen(*url) && handoffs.open(*url))
        return;
    // The refusal is logged by its title before an alert with a single OK action is presented
    // animated.
    qInfo().noquote() << refusedTitle;
    auto alert = std::make_unique<platform::AlertController>(refusedTitle, refusedMessage);
    alert->addAction(tr("OK"));
    present(std::move(alert), true);
}

} // namespace messaging
