#pragma once

#include "ViewController.h"

#include <QList>
#include <vector>

class QButtonGroup;
class QToolButton;
class QWidget;

namespace platform {

// Tabs with a touch-sized bar at the bottom (title and icon from each screen's tabBarItem(), or
// its title()). The tab buttons are named "tab_0", "tab_1" ... . A tab's view is loaded when it
// is first selected; switching tabs calls the disappear hooks of the old tab and the appear
// hooks of the new one (while the tab bar controller itself is appeared).
class TabBarController : public ViewController
{
    Q_OBJECT
public:
    explicit TabBarController(QWidget *parent = nullptr);
    ~TabBarController() override;

    // Replaces the tabs and takes ownership of the screens; the old ones are deleted later.
    // Selects tab 0 (or none when the list is empty).
    void setViewControllers(std::vector<std::unique_ptr<ViewController>> vcs);
    QList<ViewController *> viewControllers() const;

    // -1 when there are no tabs.
    int selectedIndex() const { return m_selected; }
    // An index out of range is ignored (with a warning). Selecting the selected tab does
    // nothing.
    void setSelectedIndex(int index);
    ViewController *selectedViewController() const;
    // Selects the tab holding vc (directly); false when vc is not one of the tabs.
    bool setSelectedViewController(ViewController *vc);

    QToolButton *tabButton(int index) const;

signals:
    void selectedIndexChanged(int index);

protected:
    void viewDidLoad() override;
    QList<ViewController *> visibleChildViewControllers() const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutContent();
    void rebuildBar();
    void updateButton(int index);

    QList<QPointer<ViewController>> m_tabs;
    QList<QToolButton *> m_buttons;
    int m_selected = -1;
    QWidget *m_content = nullptr;
    QWidget *m_bar = nullptr;
};

} // namespace platform
