#pragma once

#include "ViewController.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace platform {

// The one window of the app. It hosts a root screen covering it; every presentation, alert and
// busy overlay is a child widget of this window. Default size 1366x1024 (landscape tablet).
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

signals:
    void rootViewControllerChanged(ViewController *root);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<ViewController> m_root;
};

} // namespace platform
