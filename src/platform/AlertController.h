#pragma once

#include "ViewController.h"

#include <QList>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace platform {

// A message box presented over the current screen: a touch-sized card with a title, a message
// and one button per action. Tapping an action closes the alert, then runs its handler.
// Present it like any screen (it sets its own presentation and transition styles).
//
//   auto alert = std::make_unique<AlertController>("Booking", "Please select a slot");
//   alert->addAction("OK");
//   present(std::move(alert), true);
//
// Tests find the shown alert with AlertController::current() and answer it with
// triggerAction("OK") instead of clicking.
class AlertController : public ViewController
{
    Q_OBJECT
public:
    enum class ActionStyle { Default, Cancel };

    AlertController(const QString &title, const QString &message, QWidget *parent = nullptr);
    ~AlertController() override;

    // Adds a button (named "alert_action_<index>"). Add actions before presenting.
    void addAction(const QString &title, ActionStyle style = ActionStyle::Default,
                   std::function<void()> handler = {});

    QString alertTitle() const { return m_title; }
    QString message() const { return m_message; }
    QStringList actionTitles() const;

    // The topmost alert shown (presented and not being dismissed) in window, or in any window
    // when window is nullptr; nullptr when none.
    static AlertController *current(QWidget *window = nullptr);

    // Closes the alert without animation and runs the handler of the first action with that
    // title. False (nothing happens) when there is no such action or the alert is already
    // closing.
    bool triggerAction(const QString &title);

protected:
    void viewDidLoad() override;

private:
    struct Action
    {
        QString title;
        ActionStyle style;
        std::function<void()> handler;
    };
    void run(int index, bool animated);

    QString m_title;
    QString m_message;
    QList<Action> m_actions;
    bool m_done = false;
};

} // namespace platform
