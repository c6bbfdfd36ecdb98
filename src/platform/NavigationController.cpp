/*
 * Keeps a stack of screens as children of a content widget under an optional title bar, and shows
 * only the topmost entry still alive. Push and pop change m_stack first; then transition()
 * refreshes the bar, emits stackChanged, loads and raises the new top and, when an animation can
 * run, slides one screen sideways before finish() hides the leaving screen, sends its hooks and
 * deletes it when it was removed. m_stack holds QPointers, so a screen deleted elsewhere leaves a
 * null entry that the readers skip and its destroyed handler erases. layoutContent() keeps the bar
 * at the top and every screen sized to the content area.
 */
#include "NavigationController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace platform {

namespace {
// Pixel height taken from the top of the controller while the bar is shown; layoutContent() gives
// the content area the rest.
constexpr int kBarHeight = 56;
constexpr int kPushMs = 250;
} // namespace

NavigationController::NavigationController(std::unique_ptr<ViewController> root, QWidget *parent)
    : ViewController(parent)
{
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("navigationBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    auto *barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(8, 0, 8, 0);
    m_back = new QPushButton(tr("Back"), m_bar);
    m_back->setObjectName(QStringLiteral("btn_back"));
    m_back->setMinimumSize(88, 44);
    m_barTitle = new QLabel(m_bar);
    m_barTitle->setObjectName(QStringLiteral("navigationTitle"));
    m_barTitle->setAlignment(Qt::AlignCenter);
    barLayout->addWidget(m_back);
    barLayout->addWidget(m_barTitle, 1);
    barLayout->addSpacing(88);
    m_bar->hide();
    // The back button always pops animated; popViewController() does nothing when only the root is
    // left, and updateBar() hides the button in that case.
    connect(m_back, &QPushButton::clicked, this, [this] { popViewController(true); });

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("navigationContent"));
    // The root goes in unanimated; with no old top, transition() runs finish() at once anyway.
    if (root)
        pushViewController(std::move(root), false);
}

NavigationController::~NavigationController()
{
    // The screens go with the content widget after m_stack; they must not call back. Popped
    // screens waiting for their deferred delete are children too.
    for (ViewController *vc : findChildren<ViewController *>())
        disconnect(vc, nullptr, this, nullptr);
}

// Only the current top is loaded here; screens below are loaded by transition() when they become
// the top again.
void NavigationController::viewDidLoad()
{
    if (ViewController *top = topViewController())
        top->loadViewIfNeeded();
}

QList<ViewController *> NavigationController::visibleChildViewControllers() const
{
    if (ViewController *top = topViewController())
        return {top};
    return {};
}

QList<ViewController *> NavigationController::viewControllers() const
{
    QList<ViewController *> list;
    for (const auto &vc : m_stack) {
        if (vc)
            list.append(vc);
    }
    return list;
}

ViewController *NavigationController::topViewController() const
{
    // Walks from the end and skips entries nulled by a deleted screen, so the top is the last live
    // one.
    for (qsizetype i = m_stack.size() - 1; i >= 0; --i) {
        if (m_stack[i])
            return m_stack[i];
    }
    return nullptr;
}

bool NavigationController::isNavigationBarHidden() const
{
    return m_barHidden;
}

void NavigationController::setNavigationBarHidden(bool hidden)
{
    m_barHidden = hidden;
    updateBar();
    layoutContent();
}

void NavigationController::pushViewController(ViewController *vc, bool animated)
{
    pushViewController(std::unique_ptr<ViewController>(vc), animated);
}

void NavigationController::pushViewController(std::unique_ptr<ViewController> owned, bool animated)
{
    if (!owned)
        return;
    // A duplicate is refused; the pointer is released rather than freed because the stack (or this
    // controller's own owner) already owns that object.
    if (viewControllers().contains(owned.get()) || owned.get() == this) {
        qWarning("NavigationController: the screen is already on the stack");
        owned.release();
        return;
    }
    ViewController *oldTop = topViewController();
    ViewController *vc = owned.release();
    // Parent link first, then the widget parent: the screen lives inside m_content, sized to it,
    // so it is deleted with the controller.
    setParentViewControllerOf(vc, this);
    vc->setParent(m_content);
    vc->setGeometry(m_content->rect());
    m_stack.append(vc);
    // A screen deleted from elsewhere nulls its QPointer; this drops every null entry and updates
    // the back button and title.
    connect(vc, &QObject::destroyed, this, [this] {
        m_stack.removeAll(nullptr);
        updateBar();
    });
    transition(oldTop, animated, false);
}

bool NavigationController::popViewController(bool animated)
{
    // Counts live screens only, so a stack of just the root (or nothing) is left as it is and
    // false is returned.
    if (viewControllers().size() < 2)
        return false;
    ViewController *oldTop = topViewController();
    // Removed before transition() so that topViewController() there already answers the screen
    // below.
    m_stack.removeAll(QPointer<ViewController>(oldTop));
    transition(oldTop, animated, true);
    return true;
}

void NavigationController::popToRootViewController(bool animated)
{
    const QList<ViewController *> all = viewControllers();
    if (all.size() < 2)
        return;
    ViewController *oldTop = all.last();
    // The screens between leave without being seen.
    for (qsizetype i = 1; i + 1 < all.size(); ++i) {
        m_stack.removeAll(QPointer<ViewController>(all[i]));
        setParentViewControllerOf(all[i], nullptr);
        all[i]->hide();
        all[i]->deleteLater();
    }
    m_stack.removeAll(QPointer<ViewController>(oldTop));
    transition(oldTop, animated, true);
}

void NavigationController::transition(ViewController *oldTop, bool animated, bool removing)
{
    ViewController *newTop = topViewController();
    updateBar();
    emit stackChanged();
    // Appearance hooks for the screens run only when isAppearing() is true; otherwise the new top
    // is only loaded, and only if this view is loaded.
    const bool live = isAppearing();
    if (live || isViewLoaded())
        newTop->loadViewIfNeeded();
    if (live) {
        beginAppearance(oldTop, false);
        beginAppearance(newTop, true);
    }
    newTop->setGeometry(m_content->rect());
    newTop->show();
    newTop->raise();

    QPointer<ViewController> leaving(oldTop);
    QPointer<ViewController> arriving(newTop);
    // Captures QPointers so that a screen deleted during the animation is skipped rather than
    // touched.
    auto finish = [this, leaving, arriving, removing, live] {
        if (leaving) {
            // On a push the old top stays on the stack and is hidden once covered; on a pop it is
            // already off the stack, hidden and handed to deleteLater.
            if (leaving != topViewController())
                leaving->hide();
            if (live)
                endAppearance(leaving, false);
            if (removing) {
                setParentViewControllerOf(leaving, nullptr);
                leaving->deleteLater();
            }
        }
        if (arriving) {
            arriving->move(0, 0);
            if (live)
                endAppearance(arriving, true);
        }
    };
    // No slide for the first screen, for unanimated calls, when animations are off, or when
    // isAppearing() is false; the end state is then reached synchronously.
    if (!oldTop || !animated || !animationsEnabled() || !live) {
        finish();
        return;
    }
    // Push: the new screen slides in from the right. Pop: the old one slides out to the right.
    const int w = m_content->width();
    QWidget *moving = removing ? static_cast<QWidget *>(oldTop) : newTop;
    // On a pop the leaving screen is raised above the newly shown top so that it visibly slides
    // off it.
    if (removing)
        oldTop->raise();
    auto *anim = new QPropertyAnimation(moving, "pos", this);
    anim->setDuration(kPushMs);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setStartValue(removing ? QPoint(0, 0) : QPoint(w, 0));
    anim->setEndValue(removing ? QPoint(w, 0) : QPoint(0, 0));
    // Placed at the start position before starting, so the moving screen is not painted once at
    // its old place.
    moving->move(anim->startValue().toPoint());
    connect(anim, &QAbstractAnimation::finished, this, finish);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void NavigationController::updateBar()
{
    const QList<ViewController *> all = viewControllers();
    m_bar->setVisible(!m_barHidden);
    // The back button counts live screens only, so it shows from the second pushed screen on.
    m_back->setVisible(all.size() > 1);
    ViewController *top = topViewController();
    m_barTitle->setText(top ? top->title() : QString());
}

void NavigationController::layoutContent()
{
    // With the bar shown in a 1024-pixel-tall controller, the bar takes 0..56 and the content 968
    // pixels below it; hidden, the content takes the whole height.
    const int barHeight = m_barHidden ? 0 : kBarHeight;
    m_bar->setGeometry(0, 0, width(), barHeight);
    m_content->setGeometry(0, barHeight, width(), height() - barHeight);
    for (ViewController *vc : viewControllers())
        vc->resize(m_content->size());
}

void NavigationController::resizeEvent(QResizeEvent *event)
{
    ViewController::resizeEvent(event);
    layoutContent();
}

} // namespace platform
