/*
 * Holds no state; the singleton only groups the queued alert and the busy-overlay hold that every
 * screen uses.
 */
#include "SharedClass.h"

#include "platform/AlertController.h"
#include "platform/Dispatch.h"
#include "platform/MainWindow.h"
#include "platform/ViewController.h"

#include <QPointer>

SharedClass &SharedClass::sharedInstance()
{
    static SharedClass instance; // thread-safe one-time initialisation
    return instance;
}

void SharedClass::alert(platform::ViewController *view, const QString &title,
                        const QString &message)
{
    // The QPointer turns null if the screen is destroyed before the queued call runs, and the
    // alert is then dropped.
    QPointer<platform::ViewController> guard(view);
    platform::Dispatch::mainAsync([guard, title, message] {
        if (!guard)
            return;
        auto alert = std::make_unique<platform::AlertController>(title, message);
        alert->addAction(QStringLiteral("OK"));
        guard->present(std::move(alert), true);
    });
}

platform::BusyOverlay::Token SharedClass::makeLoadingView()
{
    // The overlay goes on whichever window is key at the moment of the call.
    return platform::BusyOverlay::show(platform::MainWindow::keyWindow());
}

void SharedClass::hideLoadingView(platform::BusyOverlay::Token &token)
{
    token.releaseLater();
}
