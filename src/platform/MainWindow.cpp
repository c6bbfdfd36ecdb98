#include "MainWindow.h"

#include "BusyOverlay.h"
#include "NotificationCenter.h"
#include "ViewController.h"

#include <QApplication>
#include <QList>
#include <QResizeEvent>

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
    resize(1366, 1024);
    windows().append(this);
    NotificationCenter::installKeyboardNotices();
}

MainWindow::~MainWindow()
{
    windows().removeAll(this);
    // The root (and the chain it presented) goes before the window's other children.
    delete m_root.data();
}

MainWindow *MainWindow::keyWindow()
{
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
    if (vc && vc.get() == m_root) {
        vc.release();
        return;
    }
    if (ViewController *old = m_root) {
        // Everything seen of the old root goes: its presented chain, top first, then itself.
        QList<ViewController *> chain;
        for (ViewController *p = old; p; p = p->presentedViewController())
            chain.prepend(p);
        for (ViewController *p : chain)
            ViewController::beginAppearance(p, false);
        for (ViewController *p : chain)
            ViewController::endAppearance(p, false);
        old->hide();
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
    root->m_parentViewController = nullptr;
    root->setParent(this);
    // The window's contents margins are a strip it keeps for itself (the demonstration badge).
    root->setGeometry(contentsRect());
    m_root = root;
    root->loadViewIfNeeded();
    ViewController::beginAppearance(root, true);
    root->show();
    root->lower();
    BusyOverlay::raiseIn(this);
    ViewController::endAppearance(root, true);
    emit rootViewControllerChanged(root);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_root)
        m_root->setGeometry(contentsRect());
}

} // namespace platform
