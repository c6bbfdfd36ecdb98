#include "EscapeCloses.h"

#include "AlertController.h"

#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace platform {

namespace {

// Gives the panel the keyboard when it is shown, unless a field inside it already has it.
class TakeFocusOnShow : public QObject
{
public:
    explicit TakeFocusOnShow(QWidget *panel) : QObject(panel), m_panel(panel) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_panel && event->type() == QEvent::Show) {
            QWidget *focused = m_panel->focusWidget();
            if (!focused || !focused->hasFocus())
                m_panel->setFocus(Qt::OtherFocusReason);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_panel;
};

} // namespace

void closeOnEscape(QWidget *panel, std::function<void()> close)
{
    if (!panel)
        return;
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), panel);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(escape, &QShortcut::activated, panel, [panel, close = std::move(close)] {
        // A message over the panel is answered with its own buttons: the keyboard may still be in
        // one of the panel's fields, and Escape must not close the panel (and the message with
        // it) from under the message.
        if (panel->isVisible() && close && !AlertController::current(panel->window()))
            close();
    });
    panel->installEventFilter(new TakeFocusOnShow(panel));
}

} // namespace platform
