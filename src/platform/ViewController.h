#pragma once

// Screens of the app: QWidget-based view controllers with load/appear/disappear hooks, presented
// inside the one main window. The model follows the touch toolkit the screens were designed for:
//
// - A screen builds its widgets in viewDidLoad(), which runs once, lazily, before it is first
//   shown (present, push, tab selection, setRootViewController, or loadViewIfNeeded()).
// - present() stacks a screen over the window. Presentations form one chain per window:
//   root -> presented -> presented ... . A screen inside a container (a tab, a navigation stack)
//   presents through the root of its hierarchy, so presentingViewController() of the new screen
//   is that root and presentedViewController() of every screen in the hierarchy answers the
//   same screen.
// - dismiss() on a screen that presented something closes that screen and every screen above it;
//   on a presented screen it asks its presenter to dismiss it; on a child of a container it is
//   forwarded up the parent chain.
// - Appearance hooks run when a screen becomes (in)visible in the chain: a full-screen
//   presentation hides and "disappears" everything below it; over-context and popover ones keep
//   the screens below visible and call no hooks on them. Hooks are called by the containers at
//   the moment the change happens, whether or not the top-level window is shown, so tests get
//   them deterministically offscreen.
// - Ownership: a presenter owns what it presented (deleting the presenter deletes its chain);
//   a dismissed screen is deleted with deleteLater() after its disappear hooks.

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>

namespace platform {

class NavigationController;
class TabBarController;
class Storyboard;
class PopoverPresentationController;

enum class ModalPresentationStyle {
    FullScreen,         // covers the window; the screens below are hidden
    OverFullScreen,     // same as OverCurrentContext here: the screens below stay visible
    OverCurrentContext, // covers the window; the screen paints its own (usually dimmed) backdrop
    Popover,            // sized to preferredContentSize at the popover's source rectangle
};

enum class ModalTransitionStyle {
    CoverVertical, // slides up from the bottom edge when animated
    CrossDissolve, // a short fade when animated
};

// Title and icon that a TabBarController shows for the screen.
struct TabBarItem
{
    QString title;
    QIcon icon;
    int tag = 0;
};

// Animations are short (about 0.25 s). Tests may turn them off; animated calls then complete
// like non-animated ones, synchronously.
void setAnimationsEnabled(bool enabled);
bool animationsEnabled();

class ViewController : public QWidget
{
    Q_OBJECT
public:
    explicit ViewController(QWidget *parent = nullptr);
    ~ViewController() override;

    // Runs viewDidLoad() once. Safe to call any number of times.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return m_viewLoaded; }

    // Presents vc over this screen's hierarchy and takes ownership of it. Does nothing (and
    // deletes vc, with a warning) when the hierarchy already presents a screen, as the touch
    // toolkit refuses it too; an alert (AlertController) goes over the top-most screen of the
    // window instead, once any screen on its way out has gone. completion runs once the screen
    // is shown (after its viewDidAppear()); synchronously when not animated and nothing leaves.
    void present(std::unique_ptr<ViewController> vc, bool animated,
                 std::function<void()> completion = {});
    // Same; vc must be heap-allocated and not owned elsewhere (its Qt parent is replaced).
    void present(ViewController *vc, bool animated, std::function<void()> completion = {});

    // See the model above. completion runs after the dismissed screens' viewDidDisappear(),
    // also when there was nothing to dismiss.
    void dismiss(bool animated, std::function<void()> completion = {});

    // The screen this one (or its container ancestor) was presented from; nullptr otherwise.
    ViewController *presentingViewController() const;
    // The screen presented over this screen's hierarchy; nullptr when none.
    ViewController *presentedViewController() const;
    NavigationController *navigationController() const;
    TabBarController *tabBarController() const;
    // The container (navigation, tab bar) that holds this screen; nullptr for a root or a
    // presented screen.
    ViewController *parentViewController() const { return m_parentViewController; }
    // The storyboard this screen was instantiated from; nullptr when built directly.
    Storyboard *storyboard() const { return m_storyboard; }
    // storyboard(), or the main storyboard for a screen built directly.
    Storyboard &storyboardOrMain() const;

    // Runs the segue registered under identifier in storyboard() (or the main storyboard when
    // this screen was not instantiated from one). Returns false, with a warning, when no such
    // segue exists; nothing else happens then.
    bool performSegue(const QString &identifier, QObject *sender);

    ModalPresentationStyle modalPresentationStyle() const { return m_presentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_presentationStyle = style; }
    ModalTransitionStyle modalTransitionStyle() const { return m_transitionStyle; }
    void setModalTransitionStyle(ModalTransitionStyle style) { m_transitionStyle = style; }

    // Size of the screen when shown as a popover. Invalid: 320x320.
    QSize preferredContentSize() const { return m_preferredContentSize; }
    void setPreferredContentSize(QSize size) { m_preferredContentSize = size; }

    // Popover settings; created on first use and kept with the screen.
    PopoverPresentationController *popoverPresentationController();

    // Colour painted behind the screen's widgets. Invalid (the default): the palette's window
    // colour. Over-context screens set e.g. black at alpha 0.6 so the screen below shows.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor &color);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    TabBarItem tabBarItem() const { return m_tabBarItem; }
    void setTabBarItem(const TabBarItem &item);

    // True between viewWillAppear() and viewWillDisappear().
    bool isAppearing() const
    {
        return m_appearance == Appearance::Appearing || m_appearance == Appearance::Appeared;
    }

signals:
    void titleChanged(const QString &title);

protected:
    // Life-cycle hooks; the base versions do nothing.
    virtual void viewDidLoad() {}
    // The field that takes the keyboard as soon as the screen is presented, so that what is
    // typed while it fades or slides in is not lost; none by default.
    virtual QWidget *initialFocusWidget() const { return nullptr; }
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}

    // Screens that hold child screens (navigation, tab bar) name the children that appear and
    // disappear with them.
    virtual QList<ViewController *> visibleChildViewControllers() const { return {}; }

    // For containers: adopt or release a child screen (sets parentViewController()).
    void setParentViewControllerOf(ViewController *child, ViewController *parent);

    // For containers: move a child between appeared and disappeared, forwarding to its visible
    // children. Does nothing when the child is already in that state.
    static void beginAppearance(ViewController *vc, bool appearing);
    static void endAppearance(ViewController *vc, bool appearing);

    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class Storyboard;
    friend class Presentation;
    friend class MainWindow;
    friend struct Chain;

    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    ViewController *hierarchyRoot();
    QWidget *presentationHostWidget() const;
    void dismissPresented(bool animated, std::function<void()> completion);

    bool m_viewLoaded = false;
    Appearance m_appearance = Appearance::Disappeared;
    ModalPresentationStyle m_presentationStyle = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle m_transitionStyle = ModalTransitionStyle::CoverVertical;
    QSize m_preferredContentSize;
    QColor m_backgroundColor;
    QString m_title;
    TabBarItem m_tabBarItem;
    Storyboard *m_storyboard = nullptr;
    QPointer<ViewController> m_parentViewController;
    QPointer<ViewController> m_presenting;
    QPointer<ViewController> m_presented;
    // The widget that hosts this screen while presented (it owns the screen).
    QPointer<QWidget> m_presentationHost;
    bool m_beingDismissed = false;
    std::unique_ptr<PopoverPresentationController> m_popover;
};

} // namespace platform
