#include "ViewController.h"

#include "AlertController.h"
#include "BusyOverlay.h"
#include "EscapeCloses.h"
#include "MainWindow.h"
#include "NavigationController.h"
#include "NotificationCenter.h"
#include "PopoverPresentationController.h"
#include "Storyboard.h"
#include "TabBarController.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <vector>

namespace platform {

namespace {
bool g_animations = true;
constexpr int kFadeMs = 200;
constexpr int kSlideMs = 280;
} // namespace

void setAnimationsEnabled(bool enabled)
{
    g_animations = enabled;
}
bool animationsEnabled()
{
    return g_animations;
}

// Hosts one presented screen inside the window: covers the window and lays the screen out
// (over the whole window, or at the popover's place). Owns the screen.
class Presentation : public QWidget
{
public:
    Presentation(QWidget *host, ViewController *vc, ModalPresentationStyle style,
                 ModalTransitionStyle transition)
        : QWidget(host), m_host(host), m_vc(vc), m_style(style), m_transition(transition)
    {
        setObjectName(QStringLiteral("presentation"));
        setGeometry(host->contentsRect());
        host->installEventFilter(this);
        vc->setParent(this);
        vc->m_presentationHost = this;
        layoutScreen();
        // A screen deleted behind our back takes its host with it.
        connect(vc, &QObject::destroyed, this, [this] {
            hide();
            deleteLater();
        });
        // Escape closes a popover as a tap outside it does.
        if (style == ModalPresentationStyle::Popover)
            closeOnEscape(this, [this] { dismissFromOutside(); });
    }

    ModalPresentationStyle style() const { return m_style; }
    ModalTransitionStyle transition() const { return m_transition; }
    bool fullScreen() const { return m_style == ModalPresentationStyle::FullScreen; }

    void layoutScreen()
    {
        if (!m_vc)
            return;
        if (m_style != ModalPresentationStyle::Popover) {
            m_vc->setGeometry(rect());
            return;
        }
        PopoverPresentationController *pop = m_vc->popoverPresentationController();
        QSize size = m_vc->preferredContentSize();
        if (!size.isValid() || size.isEmpty())
            size = QSize(320, 320);
        QRect source;
        if (QWidget *view = pop->sourceView()) {
            const QRect r = pop->sourceRect().isNull() ? view->rect() : pop->sourceRect();
            source = QRect(mapFromGlobal(view->mapToGlobal(r.topLeft())), r.size());
        } else {
            source = QRect(rect().center(), QSize(0, 0));
        }
        m_vc->setGeometry(PopoverPresentationController::placement(
            source, size, pop->permittedArrowDirections(), this->size()));
    }

    // Runs the transition in or out, then done. Without animation done runs at once.
    void animate(bool in, bool animated, std::function<void()> done)
    {
        finishAnimation();
        if (!animated || !animationsEnabled()) {
            done();
            return;
        }
        QPropertyAnimation *anim = nullptr;
        if (m_transition == ModalTransitionStyle::CrossDissolve ||
            m_style == ModalPresentationStyle::Popover) {
            // An effect inside the fading one (a card's shadow) would be drawn by a second
            // painter on the device the fade is painting: Qt refuses it with a warning a frame.
            // They rest while the screen fades.
            suspendInnerEffects();
            auto *effect = new QGraphicsOpacityEffect(this);
            effect->setOpacity(in ? 0.0 : 1.0);
            setGraphicsEffect(effect);
            anim = new QPropertyAnimation(effect, "opacity", this);
            anim->setDuration(kFadeMs);
            anim->setStartValue(in ? 0.0 : 1.0);
            anim->setEndValue(in ? 1.0 : 0.0);
        } else {
            const QPoint home = m_host->contentsRect().topLeft();
            const QPoint below = home + QPoint(0, height());
            anim = new QPropertyAnimation(this, "pos", this);
            anim->setDuration(kSlideMs);
            anim->setEasingCurve(QEasingCurve::OutCubic);
            anim->setStartValue(in ? below : home);
            anim->setEndValue(in ? home : below);
            move(in ? below : home);
        }
        m_anim = anim;
        connect(anim, &QAbstractAnimation::finished, this, [this, in, done = std::move(done)] {
            if (in) {
                setGraphicsEffect(nullptr);
                move(m_host->contentsRect().topLeft());
            }
            resumeInnerEffects();
            done();
        });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }

    void suspendInnerEffects()
    {
        for (QWidget *w : findChildren<QWidget *>()) {
            QGraphicsEffect *inner = w->graphicsEffect();
            if (inner && inner->isEnabled()) {
                inner->setEnabled(false);
                m_suspended.append(inner);
            }
        }
    }
    void resumeInnerEffects()
    {
        for (const QPointer<QGraphicsEffect> &inner : std::as_const(m_suspended)) {
            if (inner)
                inner->setEnabled(true);
        }
        m_suspended.clear();
    }

    // Jumps a running transition to its end (its completion runs now).
    void finishAnimation()
    {
        if (m_anim && m_anim->state() == QAbstractAnimation::Running)
            m_anim->setCurrentTime(m_anim->totalDuration());
    }

    std::vector<std::function<void()>> pendingCompletions;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_host &&
            (event->type() == QEvent::Resize || event->type() == QEvent::ContentsRectChange)) {
            if (!m_anim)
                setGeometry(m_host->contentsRect());
            else
                resize(m_host->contentsRect().size());
            layoutScreen();
        }
        return QWidget::eventFilter(watched, event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        layoutScreen();
    }

    // For a popover, a tap outside it.
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        // Presses the screen ignores propagate here too; only those outside it count.
        if (m_vc && !m_vc->geometry().contains(event->position().toPoint()))
            dismissFromOutside();
    }

    // A popover closed from outside it (a tap, Escape), as its delegate allows.
    void dismissFromOutside()
    {
        if (m_style != ModalPresentationStyle::Popover || !m_vc || m_vc->m_beingDismissed)
            return;
        PopoverPresentationDelegate *delegate = m_vc->popoverPresentationController()->delegate();
        if (delegate && !delegate->popoverShouldDismiss(m_vc))
            return;
        QPointer<ViewController> vc = m_vc;
        if (ViewController *presenter = m_vc->m_presenting) {
            presenter->dismissPresented(true, [vc] {
                if (!vc)
                    return;
                if (PopoverPresentationDelegate *d =
                        vc->popoverPresentationController()->delegate())
                    d->popoverDidDismiss(vc);
            });
        }
    }

    void paintEvent(QPaintEvent *) override
    {
        if (m_style != ModalPresentationStyle::Popover || !m_vc)
            return;
        // A soft shadow so the popover stands off the screen below.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRect r = m_vc->geometry();
        for (int i = 1; i <= 6; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 10));
            p.drawRoundedRect(r.adjusted(-i, -i + 2, i, i + 2), 12 + i, 12 + i);
        }
    }

private:
    QPointer<QWidget> m_host;
    QPointer<ViewController> m_vc;
    ModalPresentationStyle m_style;
    ModalTransitionStyle m_transition;
    QPointer<QPropertyAnimation> m_anim;
    QList<QPointer<QGraphicsEffect>> m_suspended;
};

namespace {

// The widget presentations of root's window are put in.
QWidget *presentationHostFor(ViewController *windowRoot)
{
    if (MainWindow *window = MainWindow::of(windowRoot))
        return window;
    return windowRoot->window();
}

} // namespace

// Chain helpers, friends of ViewController through Presentation's access.
struct Chain
{
    static ViewController *windowRoot(ViewController *vc)
    {
        ViewController *root = vc;
        for (;;) {
            while (root->parentViewController())
                root = root->parentViewController();
            ViewController *below = root->presentingViewController();
            if (!below)
                return root;
            root = below;
        }
    }

    // The window root and every screen presented above it, bottom first.
    static QList<ViewController *> of(ViewController *windowRootVc)
    {
        QList<ViewController *> chain;
        for (ViewController *vc = windowRootVc; vc; vc = vc->presentedViewController())
            chain.append(vc);
        return chain;
    }

    static Presentation *hostOf(ViewController *vc)
    {
        return static_cast<Presentation *>(vc->presentationHostWidget());
    }

    // Screens of chain that are seen: from the top down to the first full-screen one.
    static QList<ViewController *> visible(const QList<ViewController *> &chain)
    {
        QList<ViewController *> seen;
        for (qsizetype i = chain.size() - 1; i >= 0; --i) {
            seen.prepend(chain[i]);
            Presentation *host = hostOf(chain[i]);
            if (!host || host->fullScreen())
                break;
        }
        return seen;
    }

    // The widget to hide or show for vc in the chain.
    static QWidget *surface(ViewController *vc)
    {
        if (Presentation *host = hostOf(vc))
            return host;
        return vc;
    }

    // An alert raised while its hierarchy presents a screen (or is itself leaving) goes over the
    // top-most screen of the window. Over a screen on its way out it would go with it: it comes
    // once that one has gone, over whatever stands then (the popup that raised it may be among
    // those leaving).
    static void presentOverTop(ViewController *from, std::unique_ptr<ViewController> owned,
                               bool animated, std::function<void()> completion)
    {
        ViewController *root = windowRoot(from);
        const QList<ViewController *> chain = of(root);
        for (ViewController *vc : chain) {
            Presentation *host = vc->m_beingDismissed ? hostOf(vc) : nullptr;
            if (!host)
                continue;
            auto waiting = std::make_shared<std::unique_ptr<ViewController>>(std::move(owned));
            QPointer<ViewController> base(root);
            host->pendingCompletions.push_back(
                [base, waiting, animated, completion = std::move(completion)]() mutable {
                    if (base)
                        base->present(std::move(*waiting), animated, std::move(completion));
                });
            return;
        }
        ViewController *top = chain.last();
        if (top == from || top->m_presented || top->m_beingDismissed) {
            // Nowhere to go (a screen left out of its window's chain): refused like any other.
            qWarning("Attempt to present %s over %s, which cannot take it",
                     owned->metaObject()->className(), top->metaObject()->className());
            return;
        }
        top->present(std::move(owned), animated, std::move(completion));
    }
};

QWidget *ViewController::presentationHostWidget() const
{
    return m_presentationHost;
}

ViewController::ViewController(QWidget *parent) : QWidget(parent) {}

ViewController::~ViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    if (m_presenting && m_presenting->m_presented == this)
        m_presenting->m_presented = nullptr;
    // The presenter owns its presented chain.
    if (m_presented) {
        QWidget *host = m_presented->m_presentationHost;
        m_presented->m_presenting = nullptr;
        m_presented = nullptr;
        delete host;
    }
}

void ViewController::loadViewIfNeeded()
{
    if (m_viewLoaded)
        return;
    m_viewLoaded = true;
    viewDidLoad();
}

PopoverPresentationController *ViewController::popoverPresentationController()
{
    if (!m_popover)
        m_popover = std::make_unique<PopoverPresentationController>();
    return m_popover.get();
}

void ViewController::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void ViewController::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    emit titleChanged(title);
}

void ViewController::setTabBarItem(const TabBarItem &item)
{
    m_tabBarItem = item;
    emit titleChanged(m_title);
}

ViewController *ViewController::hierarchyRoot()
{
    ViewController *root = this;
    while (root->m_parentViewController)
        root = root->m_parentViewController;
    return root;
}

ViewController *ViewController::presentingViewController() const
{
    const ViewController *root = this;
    while (root->m_parentViewController)
        root = root->m_parentViewController;
    return root->m_presenting;
}

ViewController *ViewController::presentedViewController() const
{
    const ViewController *root = this;
    while (root->m_parentViewController)
        root = root->m_parentViewController;
    return root->m_presented;
}

NavigationController *ViewController::navigationController() const
{
    for (ViewController *p = m_parentViewController; p; p = p->m_parentViewController) {
        if (auto *nav = qobject_cast<NavigationController *>(p))
            return nav;
    }
    return nullptr;
}

TabBarController *ViewController::tabBarController() const
{
    for (ViewController *p = m_parentViewController; p; p = p->m_parentViewController) {
        if (auto *tabs = qobject_cast<TabBarController *>(p))
            return tabs;
    }
    return nullptr;
}

Storyboard &ViewController::storyboardOrMain() const
{
    return m_storyboard ? *m_storyboard : Storyboard::main();
}

bool ViewController::performSegue(const QString &identifier, QObject *sender)
{
    Storyboard *board = &storyboardOrMain();
    return board->performSegue(identifier, this, sender);
}

void ViewController::setParentViewControllerOf(ViewController *child, ViewController *parent)
{
    if (child)
        child->m_parentViewController = parent;
}

void ViewController::beginAppearance(ViewController *vc, bool appearing)
{
    if (!vc)
        return;
    if (appearing) {
        if (vc->m_appearance == Appearance::Appearing || vc->m_appearance == Appearance::Appeared)
            return;
        vc->m_appearance = Appearance::Appearing;
        vc->loadViewIfNeeded();
        vc->viewWillAppear();
    } else {
        if (vc->m_appearance == Appearance::Disappearing ||
            vc->m_appearance == Appearance::Disappeared)
            return;
        vc->m_appearance = Appearance::Disappearing;
        vc->viewWillDisappear();
    }
    for (ViewController *child : vc->visibleChildViewControllers())
        beginAppearance(child, appearing);
}

void ViewController::endAppearance(ViewController *vc, bool appearing)
{
    if (!vc)
        return;
    if (appearing) {
        if (vc->m_appearance != Appearance::Appearing)
            return;
        vc->m_appearance = Appearance::Appeared;
        vc->viewDidAppear();
    } else {
        if (vc->m_appearance != Appearance::Disappearing)
            return;
        vc->m_appearance = Appearance::Disappeared;
        vc->viewDidDisappear();
    }
    for (ViewController *child : vc->visibleChildViewControllers())
        endAppearance(child, appearing);
}

void ViewController::present(ViewController *vc, bool animated, std::function<void()> completion)
{
    present(std::unique_ptr<ViewController>(vc), animated, std::move(completion));
}

void ViewController::present(std::unique_ptr<ViewController> owned, bool animated,
                             std::function<void()> completion)
{
    if (!owned)
        return;
    ViewController *root = hierarchyRoot();
    // An alert must be seen wherever it is raised from: over whatever is presented.
    if (qobject_cast<AlertController *>(owned.get()) &&
        (root->m_presented || root->m_beingDismissed)) {
        Chain::presentOverTop(root, std::move(owned), animated, std::move(completion));
        return;
    }
    if (root->m_presented) {
        qWarning("Attempt to present %s on %s, which is already presenting %s",
                 owned->metaObject()->className(), root->metaObject()->className(),
                 root->m_presented->metaObject()->className());
        return;
    }
    if (owned.get() == this || owned->isAncestorOf(this)) {
        qWarning("A screen cannot present itself or its own container");
        owned.release();
        return;
    }

    ViewController *windowRoot = Chain::windowRoot(root);
    QWidget *host = presentationHostFor(windowRoot);
    const QList<ViewController *> before = Chain::visible(Chain::of(windowRoot));

    ViewController *vc = owned.release();
    vc->m_parentViewController = nullptr;
    auto *container = new Presentation(host, vc, vc->m_presentationStyle, vc->m_transitionStyle);
    if (vc->m_presentationStyle == ModalPresentationStyle::Popover) {
        const QColor bg = vc->popoverPresentationController()->backgroundColor();
        if (bg.isValid() && !vc->m_backgroundColor.isValid())
            vc->setBackgroundColor(bg);
    }
    root->m_presented = vc;
    vc->m_presenting = root;
    vc->m_beingDismissed = false;

    const QList<ViewController *> after = Chain::visible(Chain::of(windowRoot));
    QList<QPointer<ViewController>> hiding;
    for (ViewController *seen : before) {
        if (!after.contains(seen))
            hiding.append(seen);
    }

    vc->loadViewIfNeeded();
    vc->show();
    beginAppearance(vc, true);
    for (ViewController *h : hiding)
        beginAppearance(h, false);
    container->show();
    container->raise();
    BusyOverlay::raiseIn(host);
    if (QWidget *field = vc->initialFocusWidget())
        field->setFocus(Qt::OtherFocusReason);

    QPointer<ViewController> guard(vc);
    container->animate(true, animated, [guard, hiding, completion = std::move(completion)] {
        for (const QPointer<ViewController> &h : hiding) {
            if (!h)
                continue;
            QWidget *surface = Chain::surface(h);
            // Never hide the window itself or a widget that holds the new screen.
            if (guard && !surface->isWindow() && !surface->isAncestorOf(guard))
                surface->hide();
            endAppearance(h, false);
        }
        if (guard)
            endAppearance(guard, true);
        if (completion)
            completion();
    });
}

void ViewController::dismiss(bool animated, std::function<void()> completion)
{
    ViewController *root = hierarchyRoot();
    // What is over this screen is still on its way out: this request is about the chain as it
    // stands afterwards (e.g. a screen closing itself right after it closed the one it showed).
    if (ViewController *leaving = root->m_presented; leaving && leaving->m_beingDismissed) {
        if (Presentation *host = Chain::hostOf(leaving)) {
            QPointer<ViewController> self(this);
            host->pendingCompletions.push_back(
                [self, animated, completion = std::move(completion)]() mutable {
                    if (self)
                        self->dismiss(animated, std::move(completion));
                    else if (completion)
                        completion();
                });
            return;
        }
    }
    if (root->m_presented) {
        root->dismissPresented(animated, std::move(completion));
        return;
    }
    if (root->m_presenting) {
        root->m_presenting->dismissPresented(animated, std::move(completion));
        return;
    }
    if (completion)
        completion();
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion)
{
    // Transitions still running above are finished first, so the chain read below is the one
    // that stands: a screen that was leaving is gone, not taken for the one to animate out.
    if (m_presented && !m_presented->m_beingDismissed) {
        QList<QPointer<Presentation>> running;
        for (ViewController *vc = m_presented; vc; vc = vc->m_presented)
            running.append(Chain::hostOf(vc));
        for (const QPointer<Presentation> &host : running) {
            if (host)
                host->finishAnimation();
        }
    }

    ViewController *first = m_presented;
    if (!first) {
        if (completion)
            completion();
        return;
    }
    Presentation *firstHost = Chain::hostOf(first);
    if (first->m_beingDismissed) {
        // Already on its way out: run this completion with the running dismissal.
        if (firstHost && completion)
            firstHost->pendingCompletions.push_back(std::move(completion));
        else if (completion)
            completion();
        return;
    }

    ViewController *windowRoot = Chain::windowRoot(this);
    const QList<ViewController *> chain = Chain::of(windowRoot);
    const QList<ViewController *> before = Chain::visible(chain);
    const QList<ViewController *> remaining = chain.mid(0, chain.indexOf(first));
    const QList<ViewController *> after = Chain::visible(remaining);

    // Closing screens, top first.
    QList<QPointer<ViewController>> closing;
    for (qsizetype i = chain.size() - 1; i >= chain.indexOf(first); --i)
        closing.append(chain[i]);
    QList<QPointer<ViewController>> revealing;
    for (ViewController *vc : after) {
        if (!before.contains(vc))
            revealing.append(vc);
    }

    for (const QPointer<ViewController> &vc : closing) {
        vc->m_beingDismissed = true;
        // A second tap on a leaving screen would now ask for another dismissal, of the screen
        // below it; its host takes the taps until it is gone.
        vc->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        if (Presentation *host = Chain::hostOf(vc))
            host->finishAnimation();
    }
    for (const QPointer<ViewController> &vc : closing)
        beginAppearance(vc, false);
    for (const QPointer<ViewController> &vc : revealing) {
        Chain::surface(vc)->show();
        beginAppearance(vc, true);
    }
    // Only the top screen animates out; the ones between go at once.
    ViewController *top = closing.first();
    for (const QPointer<ViewController> &vc : closing) {
        if (vc != top)
            Chain::surface(vc)->hide();
    }

    QPointer<ViewController> self(this);
    auto finish = [self, closing, revealing, completion = std::move(completion)] {
        for (const QPointer<ViewController> &vc : closing) {
            if (!vc)
                continue;
            if (Presentation *host = Chain::hostOf(vc))
                host->hide();
            endAppearance(vc, false);
        }
        // Collected after the hooks, which may themselves ask for more.
        std::vector<std::function<void()>> more;
        for (const QPointer<ViewController> &vc : closing) {
            if (!vc)
                continue;
            if (Presentation *host = Chain::hostOf(vc)) {
                for (auto &fn : host->pendingCompletions)
                    more.push_back(std::move(fn));
                host->pendingCompletions.clear();
            }
            if (vc->m_presenting && vc->m_presenting->m_presented == vc)
                vc->m_presenting->m_presented = nullptr;
            vc->m_presenting = nullptr;
            vc->m_presented = nullptr;
            if (QWidget *host = vc->m_presentationHost)
                host->deleteLater();
            else
                vc->deleteLater();
        }
        for (const QPointer<ViewController> &vc : revealing)
            endAppearance(vc, true);
        if (completion)
            completion();
        for (auto &fn : more) {
            if (fn)
                fn();
        }
    };
    Presentation *topHost = Chain::hostOf(top);
    if (topHost)
        topHost->animate(false, animated, std::move(finish));
    else
        finish();
}

void ViewController::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor color =
        m_backgroundColor.isValid() ? m_backgroundColor : palette().color(QPalette::Window);
    if (m_presentationHost && m_presentationStyle == ModalPresentationStyle::Popover) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(path, color);
        return;
    }
    p.fillRect(rect(), color);
}

void ViewController::showEvent(QShowEvent *event)
{
    loadViewIfNeeded();
    QWidget::showEvent(event);
    // A screen shown as a window of its own (a test, the scene renderer) appears with it.
    if (isWindow() && !m_presenting && !m_parentViewController) {
        beginAppearance(this, true);
        endAppearance(this, true);
    }
}

void ViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (isWindow() && !m_presenting && !m_parentViewController && !event->spontaneous()) {
        beginAppearance(this, false);
        endAppearance(this, false);
    }
}

} // namespace platform
