/*
 * Hosts child screens as tabs. Each owned screen is reparented into a content widget that fills
 * everything above a fixed-height bar, and one checkable tool button per tab is rebuilt in that
 * bar whenever the tab list changes. Selection is an index into a list of guarded pointers.
 * Switching tabs shows the new screen and hides the old one, and while the controller itself is
 * appearing, begin/end appearance calls bracket that swap for both screens. Button titles follow
 * each screen's titleChanged signal, and a resize lays out the bar and the content again.
 */
#include "TabBarController.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QToolButton>

namespace platform {

namespace {
// Bar height in pixels; while there are no tabs the bar gets height 0 and the content takes the
// whole controller.
constexpr int kTabBarHeight = 72;
} // namespace

TabBarController::TabBarController(QWidget *parent) : ViewController(parent)
{
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("tabContent"));
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("tabBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(m_bar);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->setSpacing(8);
}

TabBarController::~TabBarController()
{
    // Cuts each tab's titleChanged link to this controller before the widget base deletes the
    // tabs, so a signal emitted during that deletion no longer reaches updateButton.
    for (const auto &vc : m_tabs) {
        if (vc)
            disconnect(vc, nullptr, this, nullptr);
    }
}

void TabBarController::setViewControllers(std::vector<std::unique_ptr<ViewController>> vcs)
{
    ViewController *old = selectedViewController();
    // Appearance calls are made only while this controller is appearing; otherwise the tabs are
    // swapped without them.
    const bool live = isAppearing();
    // The outgoing tab gets a full disappear cycle while it is still a child of this controller.
    if (live && old) {
        beginAppearance(old, false);
        endAppearance(old, false);
    }
    for (const auto &tab : m_tabs) {
        if (tab) {
            setParentViewControllerOf(tab, nullptr);
            tab->hide();
            // deleteLater defers the deletion to the event loop, so code still running in an old
            // tab further up this call stack keeps its object.
            tab->deleteLater();
        }
    }
    m_tabs.clear();
    // Reset before the new list is built, so selectedViewController() returns nullptr in between.
    m_selected = -1;
    for (auto &owned : vcs) {
        // Null entries are skipped, so indices count only real screens: {a, nullptr, b} gives tabs
        // 0 and 1.
        if (!owned)
            continue;
        // Ownership passes from the unique_ptr to the Qt parent m_content.
        ViewController *vc = owned.release();
        setParentViewControllerOf(vc, this);
        vc->setParent(m_content);
        vc->hide();
        m_tabs.append(vc);
        connect(vc, &ViewController::titleChanged, this, [this, vc] {
            // Finds the tab by pointer each time; if it is no longer in the list, indexOf gives
            // -1, which updateButton ignores.
            updateButton(static_cast<int>(m_tabs.indexOf(QPointer<ViewController>(vc))));
        });
    }
    // rebuildBar needs m_tabs filled, since it makes one button per entry.
    rebuildBar();
    layoutContent();
    if (!m_tabs.isEmpty()) {
        m_selected = 0;
        ViewController *first = m_tabs.first();
        // The first tab's view is loaded only if this controller's view already is; otherwise
        // viewDidLoad loads it later.
        if (isViewLoaded())
            first->loadViewIfNeeded();
        first->show();
        // value() gives nullptr for a missing index instead of asserting.
        if (m_buttons.value(0))
            m_buttons[0]->setChecked(true);
        if (live) {
            beginAppearance(first, true);
            endAppearance(first, true);
        }
    }
    // Emitted even for an empty list, with -1.
    emit selectedIndexChanged(m_selected);
}

QList<ViewController *> TabBarController::viewControllers() const
{
    QList<ViewController *> list;
    for (const auto &vc : m_tabs) {
        if (vc)
            list.append(vc);
    }
    return list;
}

ViewController *TabBarController::selectedViewController() const
{
    // The bounds check covers -1 and a stale index, and data() yields nullptr once the tab's
    // QPointer has been cleared by its deletion.
    return m_selected >= 0 && m_selected < m_tabs.size() ? m_tabs[m_selected].data() : nullptr;
}

bool TabBarController::setSelectedViewController(ViewController *vc)
{
    const qsizetype index = m_tabs.indexOf(QPointer<ViewController>(vc));
    // A null vc is rejected outright, even if a cleared entry in the list would match it.
    if (!vc || index < 0)
        return false;
    setSelectedIndex(static_cast<int>(index));
    return true;
}

void TabBarController::setSelectedIndex(int index)
{
    if (index < 0 || index >= m_tabs.size() || !m_tabs[index]) {
        qWarning("TabBarController: no tab at index %d", index);
        // The selected tab's button is checked again, so a click on a bad tab does not leave the
        // bar marking a tab that is not shown.
        if (m_buttons.value(m_selected))
            m_buttons[m_selected]->setChecked(true);
        return;
    }
    if (index == m_selected)
        return;
    ViewController *old = selectedViewController();
    ViewController *next = m_tabs[index];
    m_selected = index;
    const bool live = isAppearing();
    // The new tab's view is loaded before it is shown, so its viewDidLoad runs before its appear
    // hooks.
    if (live || isViewLoaded())
        next->loadViewIfNeeded();
    // Both begin calls come before the widgets swap and both end calls after it, so each hook pair
    // brackets the actual show and hide.
    if (live) {
        beginAppearance(old, false);
        beginAppearance(next, true);
    }
    next->setGeometry(m_content->rect());
    next->show();
    if (old)
        old->hide();
    if (m_buttons.value(index))
        m_buttons[index]->setChecked(true);
    if (live) {
        endAppearance(old, false);
        endAppearance(next, true);
    }
    emit selectedIndexChanged(index);
}

QToolButton *TabBarController::tabButton(int index) const
{
    return m_buttons.value(index);
}

void TabBarController::viewDidLoad()
{
    // Only the selected tab is loaded here; the others wait until they are first selected.
    if (ViewController *selected = selectedViewController())
        selected->loadViewIfNeeded();
}

QList<ViewController *> TabBarController::visibleChildViewControllers() const
{
    // Only the selected tab is reported; hidden tabs are left out.
    if (ViewController *selected = selectedViewController())
        return {selected};
    return {};
}

void TabBarController::rebuildBar()
{
    // The old buttons are deleted at once, which also takes them out of the bar's layout.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    auto *layout = static_cast<QHBoxLayout *>(m_bar->layout());
    for (int i = 0; i < m_tabs.size(); ++i) {
        auto *button = new QToolButton(m_bar);
        button->setObjectName(QStringLiteral("tab_%1").arg(i));
        button->setCheckable(true);
        // Auto-exclusive among the siblings in m_bar, so checking one unchecks the others without
        // a button group.
        button->setAutoExclusive(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(28, 28));
        button->setMinimumSize(120, 60);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(button);
        m_buttons.append(button);
        // Captures the index by value; the bar is rebuilt whenever the tab list changes, so the
        // captured index always matches its tab.
        connect(button, &QToolButton::clicked, this, [this, i] { setSelectedIndex(i); });
        updateButton(i);
    }
}

void TabBarController::updateButton(int index)
{
    QToolButton *button = m_buttons.value(index);
    ViewController *vc = index >= 0 && index < m_tabs.size() ? m_tabs[index].data() : nullptr;
    if (!button || !vc)
        return;
    const TabBarItem item = vc->tabBarItem();
    // The tab bar item's title wins, and the screen's title() is used only when that title is
    // empty.
    button->setText(item.title.isEmpty() ? vc->title() : item.title);
    button->setIcon(item.icon);
}

void TabBarController::layoutContent()
{
    // With tabs, an 800x600 controller gets a bar at y 528 that is 72 high and content of 800x528.
    const int barHeight = m_tabs.isEmpty() ? 0 : kTabBarHeight;
    m_bar->setGeometry(0, height() - barHeight, width(), barHeight);
    m_content->setGeometry(0, 0, width(), height() - barHeight);
    // Every tab, hidden or not, takes the content rectangle, so a hidden tab already has the right
    // size when it is selected.
    for (ViewController *vc : viewControllers())
        vc->setGeometry(m_content->rect());
}

void TabBarController::resizeEvent(QResizeEvent *event)
{
    // The base handles the event first, then the bar and tabs follow the new size.
    ViewController::resizeEvent(event);
    layoutContent();
}

} // namespace platform
