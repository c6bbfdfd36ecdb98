#pragma once

#include "ViewController.h"

#include <QList>

class QLabel;
class QPushButton;
class QWidget;

namespace platform {

// A stack of screens; only the top one is shown. Pushed screens are owned by the controller;
// popped ones get their disappear hooks and are deleted later. Appearance hooks of the screens
// run only while the controller itself is appeared.
class NavigationController : public ViewController
{
    Q_OBJECT
public:
    explicit NavigationController(std::unique_ptr<ViewController> root = nullptr,
                                  QWidget *parent = nullptr);
    ~NavigationController() override;

    // Pushes vc on top and takes ownership. A screen already on this stack is ignored.
    void pushViewController(std::unique_ptr<ViewController> vc, bool animated);
    void pushViewController(ViewController *vc, bool animated);
    // Removes the top screen; false (nothing happens) when only the root is left.
    bool popViewController(bool animated);
    // Removes every screen above the root.
    void popToRootViewController(bool animated);

    QList<ViewController *> viewControllers() const;
    ViewController *topViewController() const;

    // A bar with the top screen's title and, below the root, a back button ("btn_back").
    // Hidden by default.
    bool isNavigationBarHidden() const;
    void setNavigationBarHidden(bool hidden);

signals:
    void stackChanged();

protected:
    void viewDidLoad() override;
    QList<ViewController *> visibleChildViewControllers() const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Moves from oldTop to the current top; removing: oldTop leaves the stack and is deleted.
    void transition(ViewController *oldTop, bool animated, bool removing);
    void updateBar();
    void layoutContent();

    QList<QPointer<ViewController>> m_stack;
    QWidget *m_bar = nullptr;
    QLabel *m_barTitle = nullptr;
    QPushButton *m_back = nullptr;
    QWidget *m_content = nullptr;
    QPointer<QWidget> m_leaving;
    bool m_barHidden = true;
};

} // namespace platform
