#include "roomSelectionPopUpViewController.h"

#include "PopupCard.h"

#include "platform/Images.h"
#include "platform/StoreText.h"

#include <QLabel>
#include <QVBoxLayout>

namespace dayboard {

roomSelectionPopUpViewController::roomSelectionPopUpViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

void roomSelectionPopUpViewController::viewDidLoad()
{
    auto *card = new PopupCard(this, 480);
    auto *icon = new QLabel(card);
    icon->setPixmap(platform::Images::named(QStringLiteral("engage"), QSize(56, 56)));
    icon->setAlignment(Qt::AlignCenter);
    card->body()->addWidget(icon);

    m_runs.clear();
    if (roomString)
        m_runs.append({*roomString, true, 21});
    m_runs.append({QStringLiteral(" is successfully allocated to "), false, 17});
    if (nameString)
        m_runs.append({*nameString, true, 21});

    // The name comes from the store: one plain-text line, the name isolated so that a
    // right-to-left name does not reorder the sentence around it.
    QString text;
    for (const Run &run : std::as_const(m_runs))
        text += run.bold ? platform::isolated(run.text) : run.text;
    lbl_success_message = new QLabel(card);
    lbl_success_message->setObjectName(QStringLiteral("lbl_success_message"));
    lbl_success_message->setStyleSheet(
        QStringLiteral("font-size: 19px; font-weight: 600; color: #000000;"));
    platform::setStoreText(lbl_success_message, text);
    lbl_success_message->setAlignment(Qt::AlignCenter);
    lbl_success_message->setWordWrap(true);
    card->body()->addWidget(lbl_success_message);
}

} // namespace dayboard
