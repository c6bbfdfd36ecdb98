#pragma once

#include "ViewController.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <memory>

class QScreen;
class QWindow;

namespace platform {

// The one window of the app. It hosts a root screen covering it; every presentation, alert and
// busy overlay is a child widget of this window. It opens at 1366x1024 (landscape tablet) where
// the screen has room, and never grows past its screen's available area, frame included: a
// smaller screen, a move to another screen or a screen that shrinks makes it smaller.
class MainWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The window that presentations, overlays and orientation changes go to when none is
    // named: the active MainWindow, else the most recently created one alive; nullptr when none.
    static MainWindow *keyWindow();
    // Makes this window the key window.
    void makeKeyWindow();

    ViewController *rootViewController() const { return m_root; }
    // Replaces the root screen and takes ownership of vc. The old root gets its disappear
    // hooks and is deleted (deleteLater) with everything it presented; the new one is loaded
    // and gets its appear hooks. nullptr just removes the old root.
    void setRootViewController(std::unique_ptr<ViewController> vc);
    void setRootViewController(ViewController *vc);

    // The main window holding widget, or nullptr.
    static MainWindow *of(const QWidget *widget);

    // The largest size the window may take on its screen: the available area less the frame.
    QSize roomOnScreen() const;

signals:
    void rootViewControllerChanged(ViewController *root);

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Bounds the window by roomOnScreen(); when shown, also brings its frame onto the screen.
    void fitToScreen();
    void followScreen(QScreen *screen);

    QPointer<ViewController> m_root;
    QPointer<QWindow> m_handle;
    QPointer<QScreen> m_screen;
    QMargins m_frameFitted;
};

} // namespace platform
