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
    m_runs.clear();
    if (roomString)
        m_runs.append({*roomString, true, 21, true});
    m_runs.append({QStringLiteral(" is successfully allocated to "), false, 17});
    if (nameString)
        m_runs.append({*nameString, true, 21, true});

    // The name stays on one line: the card widens for it (up to what a screen holds), and when
    // the sentence does not fit on one line the name starts the second.
    constexpr int kCardMargins = 2 * 28;
    constexpr int kWidest = 900;
    auto *card = new PopupCard(this, 480);
    auto *icon = new QLabel(card);
    icon->setPixmap(platform::Images::named(QStringLiteral("engage"), QSize(56, 56)));
    icon->setAlignment(Qt::AlignCenter);
    card->body()->addWidget(icon);

    lbl_success_message = new RunsLabel(card);
    lbl_success_message->setObjectName(QStringLiteral("lbl_success_message"));
    lbl_success_message->setRuns({m_runs.constLast()});
    const int nameWidth = nameString ? lbl_success_message->sizeHint().width() : 0;
    lbl_success_message->setRuns(m_runs);
    card->setFixedWidth(qBound(480, nameWidth + kCardMargins + 8, kWidest));
    card->body()->addWidget(lbl_success_message);
}

} // namespace dayboard
