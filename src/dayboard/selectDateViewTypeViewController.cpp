/*
 * Builds a small menu of view-type buttons (Day view with tag 1, Week view with tag 2), each
 * carrying its tag in a property, and forwards a tap to the pageChoserDelegate before dismissing
 * itself. The chooser is held as a raw pointer, plus a QPointer when it is also a QObject, so a
 * destroyed chooser is not called.
 */
#include "selectDateViewTypeViewController.h"

#include "DayboardNotifications.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace dayboard {

selectDateViewTypeViewController::selectDateViewTypeViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

void selectDateViewTypeViewController::setPageChooser(pageChoserDelegate *chooser)
{
    m_chooser = chooser;
    // Only a chooser that is also a QObject can be tracked; m_chooserIsObject records that, so
    // pageChooser can tell a deleted chooser from a plain pointer.
    m_chooserObject = dynamic_cast<QObject *>(chooser);
    m_chooserIsObject = !m_chooserObject.isNull();
}

pageChoserDelegate *selectDateViewTypeViewController::pageChooser() const
{
    if (m_chooserIsObject && m_chooserObject.isNull())
        return nullptr;
    return m_chooser;
}

void selectDateViewTypeViewController::viewDidLoad()
{
    setStyleSheet(QStringLiteral(
        "QPushButton { font-size: 17px; color: #1f2d3d; background: transparent; border: none;"
        " border-radius: 8px; text-align: left; padding: 0 16px; min-height: 44px; }"
        "QPushButton:pressed { background: #eaf3fc; }"
        "QPushButton:disabled { color: #3688D2; font-weight: 600; background: #eaf3fc; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(2);
    const struct
    {
        const char *title;
        int tag;
    } views[] = {{"Day view", 1}, {"Week view", 2}};
    for (const auto &view : views) {
        auto *button = new QPushButton(tr(view.title), this);
        button->setObjectName(QStringLiteral("btn_preference_%1").arg(view.tag));
        button->setProperty(kTagProperty, view.tag);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        // The current view's button is disabled, which the :disabled style shows as highlighted.
        button->setEnabled(view.tag != m_currentTag);
        connect(button, &QPushButton::clicked, this, [this, button] { navigateTabs(button); });
        layout->addWidget(button);
        btn_preference.append(button);
    }
}

// Dismisses even when no chooser is set.
void selectDateViewTypeViewController::navigateTabs(QPushButton *sender)
{
    if (pageChoserDelegate *chooser = pageChooser())
        chooser->navigateTabs(sender);
    dismiss(true);
}

} // namespace dayboard
