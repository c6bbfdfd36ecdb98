/*
 * Builds the blue title bar of a record screen as one horizontal row: back button, stretch, title,
 * stretch, then whatever addTrailing and addAction append at the right, in call order.
 */
#include "ScreenHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace clinical {

ScreenHeader::ScreenHeader(const QString &title, QWidget *parent) : QWidget(parent)
{
    // The style sheet's selectors match on this object name, so renaming it would drop the whole
    // look.
    setObjectName(QStringLiteral("screenHeader"));
    setAttribute(Qt::WA_StyledBackground);
    // The height is fixed, so the bar never grows with the window.
    setFixedHeight(72);
    setStyleSheet(QStringLiteral(
        "#screenHeader { background: #3688D2; }"
        "#screenHeader QLabel { color: white; font-size: 24px; font-weight: 700; }"
        "#screenHeader QPushButton { color: white; background: transparent; border: 1px solid "
        "rgba(255,255,255,160); border-radius: 8px; font-size: 18px; padding: 8px 18px; "
        "min-height: 30px; }"
        "#screenHeader QPushButton:pressed { background: rgba(255,255,255,60); }"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(16, 8, 16, 8);
    m_back = new QPushButton(QStringLiteral("\u2039  Back"), this);
    m_back->setObjectName(QStringLiteral("btn_back"));
    m_row->addWidget(m_back);
    m_row->addStretch();
    auto *label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("screenTitle"));
    m_row->addWidget(label);
    m_row->addStretch();
}

void ScreenHeader::addTrailing(QWidget *widget)
{
    m_row->addWidget(widget);
}

// The button is owned by the header and goes after any earlier trailing widgets. The caller
// connects its click.
QPushButton *ScreenHeader::addAction(const QString &title, const QString &objectName)
{
    auto *button = new QPushButton(title, this);
    button->setObjectName(objectName);
    m_row->addWidget(button);
    return button;
}

} // namespace clinical
