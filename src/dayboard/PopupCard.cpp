/*
 * Builds a centred white card inside a popup view controller, plus static factories for the card's
 * title and buttons. All styling comes from one style sheet set on the card. It matches the object
 * name `popupTitle` and the dynamic properties `popupRole` and `chosen` that the factories set, so
 * only widgets under the card get it. The constructor dims the popup, adds a shadow, and centres
 * the card between stretches. `setVerticalOffset` later shifts the card by changing the outer
 * layout's bottom margin.
 */
#include "PopupCard.h"

#include "platform/Images.h"
#include "platform/ViewController.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace dayboard {

namespace {
// In a Qt style sheet type selector, the namespace separator `::` is written as `--`.
const char *const kCardStyle = R"(
dayboard--PopupCard { background: #ffffff; border-radius: 16px; }
QLabel#popupTitle { font-size: 21px; font-weight: 600; color: #1f2d3d; }
QPushButton[popupRole="primary"] {
    background: #3688D2; color: white; border: none; border-radius: 10px;
    font-size: 17px; font-weight: 600; min-height: 48px; padding: 0 24px; }
QPushButton[popupRole="primary"]:pressed { background: #2a6fae; }
QPushButton[popupRole="secondary"] {
    background: #eef3f8; color: #1f2d3d; border: none; border-radius: 10px;
    font-size: 17px; min-height: 48px; padding: 0 24px; }
QPushButton[popupRole="secondary"]:pressed { background: #dbe5ef; }
QPushButton[popupRole="choice"] {
    background: #f6f9fc; color: #1f2d3d; border: 1px solid #dde6ef; border-radius: 10px;
    font-size: 17px; min-height: 52px; padding: 0 16px; text-align: left; }
QPushButton[popupRole="choice"][chosen="true"] { border: 2px solid #3688D2; background: #eaf3fc; }
QTextEdit, QLineEdit { font-size: 17px; color: #1f2d3d; }
)";
} // namespace

PopupCard::PopupCard(platform::ViewController *popup, int width) : QFrame(popup)
{
    // An alpha of 153 out of 255 is the 0.6 dimming.
    popup->setBackgroundColor(QColor(0, 0, 0, 153));
    setObjectName(QStringLiteral("popupCard"));
    // Without this attribute, the style sheet's background and rounded border do not paint on this
    // subclass.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QString::fromLatin1(kCardStyle));
    setFixedWidth(width);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);

    // The card's own layout, handed out by `body()` for the popup's content.
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(28, 24, 28, 24);
    m_body->setSpacing(16);

    // Becomes the popup's layout. If the popup already had one, this layout would not be
    // installed. Stretches above, below and on either side keep the card centred.
    m_outer = new QVBoxLayout(popup);
    m_outer->setContentsMargins(0, 0, 0, 0);
    m_outer->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(this);
    row->addStretch(1);
    m_outer->addLayout(row);
    m_outer->addStretch(1);
}

void PopupCard::setVerticalOffset(int offset)
{
    // Bottom margin twice the offset moves the centred card up by the offset.
    m_outer->setContentsMargins(0, 0, 0, qMax(0, 2 * offset));
}

QLabel *PopupCard::makeTitle(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("popupTitle"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

static QPushButton *makeButton(const QString &title, const QString &objectName, const char *role,
                               QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setProperty("popupRole", QString::fromLatin1(role));
    button->setCursor(Qt::PointingHandCursor);
    // Without focus, the button draws no focus frame and keyboard focus stays where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QPushButton *PopupCard::makePrimaryButton(const QString &title, const QString &objectName,
                                          QWidget *parent)
{
    return makeButton(title, objectName, "primary", parent);
}

QPushButton *PopupCard::makeSecondaryButton(const QString &title, const QString &objectName,
                                            QWidget *parent)
{
    return makeButton(title, objectName, "secondary", parent);
}

QPushButton *PopupCard::makeChoiceButton(const QString &title, const QString &objectName,
                                         QWidget *parent)
{
    QPushButton *button = makeButton(title, objectName, "choice", parent);
    button->setIconSize(QSize(26, 26));
    // Sets the icon and the `chosen` property from the start, so a new choice row already looks
    // unselected.
    setChoiceSelected(button, false);
    return button;
}

void PopupCard::setChoiceSelected(QPushButton *button, bool selected)
{
    const QString name = selected ? QStringLiteral("select") : QStringLiteral("unselect");
    button->setIcon(platform::Images::icon(name));
    button->setProperty("imageName", name);
    button->setProperty("chosen", selected);
    // Changing a property alone does not restyle a widget. Unpolishing and polishing re-evaluates
    // the `[chosen="true"]` selector.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

} // namespace dayboard
