/*
 * A top-level window that hosts one root ViewController and keeps itself inside the available area
 * of its screen. A process-wide list, ordered by creation and makeKeyWindow, answers keyWindow
 * when no MainWindow is active. setRootViewController takes ownership of the new root and retires
 * the old one and its presented chain through appearance calls before deleting it. fitToScreen
 * runs on show, on native-handle changes, on frame-margin changes and on queued screen signals. It
 * caps the maximum size to the screen's room and moves the window back inside if its frame sticks
 * out.
 */
#include "MainWindow.h"

#include "BusyOverlay.h"
#include "NotificationCenter.h"
#include "ViewController.h"

#include <QApplication>
#include <QList>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace platform {

namespace {
// Most recent last.
QList<MainWindow *> &windows()
{
    static QList<MainWindow *> list;
    return list;
}
} // namespace

MainWindow::MainWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("VelmoraDesk"));
    // This runs before resize, so the maximum size it sets already bounds the 1366x1024 request to
    // the screen.
    fitToScreen();
    resize(1366, 1024);
    windows().append(this);
    NotificationCenter::installKeyboardNotices();
}

MainWindow::~MainWindow()
{
    // Leaving the list keeps keyWindow from ever returning a destroyed window.
    windows().removeAll(this);
    // The root (and the chain it presented) goes before the window's other children.
    delete m_root.data();
}

MainWindow *MainWindow::keyWindow()
{
    // An active MainWindow comes first; otherwise the one created or made key most recently.
    if (auto *active = qobject_cast<MainWindow *>(QApplication::activeWindow()))
        return active;
    return windows().isEmpty() ? nullptr : windows().constLast();
}

void MainWindow::makeKeyWindow()
{
    windows().removeAll(this);
    windows().append(this);
    if (isVisible())
        activateWindow();
}

MainWindow *MainWindow::of(const QWidget *widget)
{
    // Includes the widget itself and returns the nearest MainWindow up the parent chain, or null
    // outside any.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *window = qobject_cast<const MainWindow *>(w))
            return const_cast<MainWindow *>(window);
    }
    return nullptr;
}

void MainWindow::setRootViewController(ViewController *vc)
{
    setRootViewController(std::unique_ptr<ViewController>(vc));
}

void MainWindow::setRootViewController(std::unique_ptr<ViewController> vc)
{
    // Setting the current root again releases the pointer, so the root it already owns is not
    // deleted.
    if (vc && vc.get() == m_root) {
        vc.release();
        return;
    }
    if (ViewController *old = m_root) {
        // Everything seen of the old root goes: its presented chain, top first, then itself.
        QList<ViewController *> chain;
        // Prepending orders the chain topmost first. A root A presenting B presenting C gives [C,
        // B, A], and every one begins disappearing before any ends.
        for (ViewController *p = old; p; p = p->presentedViewController())
            chain.prepend(p);
        for (ViewController *p : chain)
            ViewController::beginAppearance(p, false);
        for (ViewController *p : chain)
            ViewController::endAppearance(p, false);
        old->hide();
        // The hosts are hidden now, so the whole chain vanishes at once even though deletion waits
        // for the event loop.
        for (ViewController *p = old->presentedViewController(); p;
             p = p->presentedViewController()) {
            if (QWidget *host = p->presentationHostWidget())
                host->hide();
        }
        old->deleteLater();
        m_root = nullptr;
    }
    if (!vc) {
        emit rootViewControllerChanged(nullptr);
        return;
    }
    ViewController *root = vc.release();
    // A root has no parent view controller; the window becomes its QObject parent.
    root->m_parentViewController = nullptr;
    root->setParent(this);
    // The window's contents margins are a strip it keeps for itself (the demonstration badge).
    root->setGeometry(contentsRect());
    m_root = root;
    root->loadViewIfNeeded();
    ViewController::beginAppearance(root, true);
    root->show();
    // The root is kept beneath its siblings and the busy overlay is raised above it.
    root->lower();
    BusyOverlay::raiseIn(this);
    ViewController::endAppearance(root, true);
    emit rootViewControllerChanged(root);
}

QSize MainWindow::roomOnScreen() const
{
    const QScreen *on = screen();
    // A child widget, or one without a screen, gets no limit.
    if (!on || parentWidget())
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // Removing the frame lets the outer frame fit. The expansions keep the maximum at least the
    // minimum size and never zero: 1920x1040 with frame margins 1,30,1,1 gives 1918x1009.
    const QSize room = on->availableGeometry().size().shrunkBy(frame);
    return room.expandedTo(minimumSize()).expandedTo(QSize(1, 1));
}

void MainWindow::fitToScreen()
{
    if (parentWidget())
        return;
    followScreen(screen());
    // event() compares against these margins and refits when the window manager reports different
    // ones.
    m_frameFitted = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // A maximum size also keeps the window manager and the receptionist from enlarging it.
    setMaximumSize(roomOnScreen());
    if (!isVisible() || !m_screen)
        return;
    const QRect area = m_screen->availableGeometry();
    const QRect frame = frameGeometry();
    if (area.contains(frame))
        return;
    // When the frame is wider than the area, the upper bound drops to the left edge and the window
    // pins there. With an area from 0 to 1919 and a 400-wide frame at x 1800, the bound is 1520,
    // so x becomes 1520.
    const int x =
        std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
    const int y =
        std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
    move(x, y);
}

void MainWindow::followScreen(QScreen *on)
{
    // The connection is made once per native handle; a new handle, as after WinIdChange, gets its
    // own.
    if (QWindow *handle = windowHandle(); handle && handle != m_handle) {
        m_handle = handle;
        // Queued: the move that changed the screen sets the window's geometry after telling.
        connect(handle, &QWindow::screenChanged, this, &MainWindow::fitToScreen,
                Qt::QueuedConnection);
    }
    if (on == m_screen)
        return;
    // Drops every connection from the old screen to this window before following the new one.
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = on;
    if (on)
        connect(on, &QScreen::availableGeometryChanged, this, &MainWindow::fitToScreen,
                Qt::QueuedConnection);
}

bool MainWindow::event(QEvent *event)
{
    // Qt handles the event first, so the refit sees the geometry after it.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WinIdChange:
        fitToScreen();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // The window manager tells the frame's size only after the window is shown.
        if (windowHandle() && windowHandle()->frameMargins() != m_frameFitted)
            fitToScreen();
        break;
    default:
        break;
    }
    return handled;
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The root tracks the contents rect on every resize, leaving the margin strip uncovered.
    if (m_root)
        m_root->setGeometry(contentsRect());
}

} // namespace platform
