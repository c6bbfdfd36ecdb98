#include "roomSelectionPopUpViewController.h"

#include "PopupCard.h"

#include "platform/Images.h"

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
    // The name stays on one line: the card widens for it, up to what a screen can hold.
    constexpr int kCardMargins = 2 * 28;
    constexpr int kWidest = 900;
    QFont nameFont = font();
    nameFont.setPixelSize(21);
    nameFont.setWeight(QFont::Bold);
    const int nameWidth = nameString ? QFontMetrics(nameFont).horizontalAdvance(*nameString) : 0;
    const bool nameFits = nameWidth + kCardMargins + 8 <= kWidest;
    auto *card = new PopupCard(this, qBound(480, nameWidth + kCardMargins + 8, kWidest));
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

    QString html;
    for (const Run &run : std::as_const(m_runs))
        html += QStringLiteral("<span style=\"font-size:%1px; font-weight:%2; color:#000000;%3\">"
                               "%4</span>")
                    .arg(run.pixelSize)
                    .arg(run.bold ? 700 : 400)
                    .arg(run.bold && nameFits ? QStringLiteral(" white-space:nowrap;") : QString())
                    .arg(run.text.toHtmlEscaped());
    lbl_success_message = new QLabel(card);
    lbl_success_message->setObjectName(QStringLiteral("lbl_success_message"));
    lbl_success_message->setTextFormat(Qt::RichText);
    lbl_success_message->setText(html);
    lbl_success_message->setAlignment(Qt::AlignCenter);
    lbl_success_message->setWordWrap(true);
    card->body()->addWidget(lbl_success_message);
}

} // namespace dayboard
