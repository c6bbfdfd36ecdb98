#include "roomSelectionPopUpViewController.h"

#include "PopupCard.h"

#include "platform/Images.h"
#include "platform/StoreText.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

namespace dayboard {

roomSelectionPopUpViewController::roomSelectionPopUpViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

void roomSelectionPopUpViewController::viewDidLoad()
{
    // The name stays on one line: the card widens for it (up to what a screen holds), and when
    // the sentence does not fit on one line the name starts the second.
    constexpr int kCardMargins = 2 * 28;
    constexpr int kWidest = 900;
    QFont messageFont = font();
    messageFont.setPixelSize(19);
    messageFont.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(messageFont);
    const QString shownName = nameString ? platform::isolated(*nameString) : QString();
    const int cardWidth =
        qBound(480, metrics.horizontalAdvance(shownName) + kCardMargins + 8, kWidest);
    auto *card = new PopupCard(this, cardWidth);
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
    if (nameString && metrics.horizontalAdvance(text) > cardWidth - kCardMargins) {
        text.clear();
        for (const Run &run : std::as_const(m_runs)) {
            if (&run == &m_runs.constLast())
                text = text.trimmed() + QLatin1Char('\n') + platform::isolated(run.text);
            else
                text += run.bold ? platform::isolated(run.text) : run.text;
        }
    }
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
