/*
 * Builds the common chrome of these screens. Most widgets made here carry dynamic properties
 * (role, card, barButton) that the selectors in screenStyleSheet match, so a screen only gets this
 * look once it sets that stylesheet on itself. addTitleBar adds its row to the screen's layout and
 * returns the parts, so the caller can add buttons on the right and connect the back button.
 */
#include "ScreenChrome.h"

#include "platform/TableView.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace billing {

QString screenStyleSheet()
{
    // Rules select on property values, so a label with no role, or with a role not listed here,
    // keeps the default look.
    return QStringLiteral(R"(
QLabel[role="title"] { font-size: 24px; font-weight: 600; color: #1F2A37; }
QLabel[role="heading"] { font-size: 16px; font-weight: 600; color: #1F2A37; background: #EEF3F8;
    padding: 0 6px 0 10px; }
QLabel[role="cell"] { font-size: 16px; color: #1F2A37; padding: 0 6px 0 10px; }
QLabel[role="name"] { font-size: 18px; font-weight: 600; color: #1F2A37; }
QLabel[role="caption"] { font-size: 13px; color: #6B7785; }
QLabel[role="value"] { font-size: 17px; color: #1F2A37; }
QFrame[card="true"] { background: #FFFFFF; border: 1px solid #E2E9F1; border-radius: 12px; }
QPushButton[barButton="true"] { min-height: 48px; min-width: 96px; padding: 0 20px; }
)");
}

QPushButton *barButton(QWidget *parent, const char *objectName, const QString &text, bool primary)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setProperty("barButton", true);
    if (primary)
        button->setProperty("primary", true);
    // No focus, so tapping a bar button does not take focus from a field being edited.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel *plainLabel(QWidget *parent, const char *objectName, const char *role)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    if (role)
        label->setProperty("role", QLatin1String(role));
    return label;
}

void makeTransparent(QAbstractScrollArea *table)
{
    // Both steps are needed: the viewport must stop filling itself, and the area's own background
    // must be transparent, for the screen to show between cards.
    table->viewport()->setAutoFillBackground(false);
    table->setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
}

platform::TableView *makeTable(QWidget *parent, const char *objectName)
{
    auto *table = new platform::TableView(parent);
    table->setObjectName(QLatin1String(objectName));
    table->setFrameShape(QFrame::NoFrame);
    return table;
}

void transparentChildren(QWidget *widget)
{
    // Only children that exist at this call are made transparent, so it must run after the card is
    // fully built.
    for (QWidget *w : widget->findChildren<QWidget *>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

TitleBar addTitleBar(QWidget *screen, QVBoxLayout *screenLayout, const QString &title,
                     bool withBack)
{
    TitleBar bar;
    bar.layout = new QHBoxLayout;
    bar.layout->setSpacing(12);
    if (withBack) {
        bar.back = barButton(screen, "btn_back", QObject::tr("‹ Back"));
        bar.layout->addWidget(bar.back);
    }
    bar.title = plainLabel(screen, "screenTitle", "title");
    bar.title->setText(title);
    bar.layout->addWidget(bar.title, 1);
    // The bar goes at the layout's current end, so it is at the top only when called before
    // anything else is added.
    screenLayout->addLayout(bar.layout);
    return bar;
}

} // namespace billing
