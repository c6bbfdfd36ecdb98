/*
 * Ends text editing when the user presses anywhere in a view except on a text input. An
 * application-wide event filter, owned by the view, sees every mouse press and touch start and
 * calls dismissKeyboard. That call clears focus only when a text input inside the view holds it.
 */
#include "KeyboardDismiss.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace {

// Walks up through the parents, so a press on an inner child of an input, such as a text edit's
// viewport, still counts as a press on the input.
bool isTextInput(const QWidget *w)
{
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w) ||
            qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w))
            return true;
    }
    return false;
}

// Watches presses on the view's descendants; never consumes them.
class TapOutsideFilter : public QObject
{
public:
    explicit TapOutsideFilter(QWidget *view) : QObject(view), m_view(view)
    {
        // Installed on the whole application because presses go to the child under the pointer,
        // not to the view. Destroying the filter along with the view removes it.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::TouchBegin)
            return false;
        auto *target = qobject_cast<QWidget *>(watched);
        if (target && m_view->isAncestorOf(target) && !isTextInput(target))
            KeyboardDismiss::dismissKeyboard(m_view);
        return false;
    }

private:
    QWidget *m_view;
};

} // namespace

void KeyboardDismiss::hideKeyboardWhenTappedAround(QWidget *view)
{
    if (view)
        new TapOutsideFilter(view); // owned by `view`
}

void KeyboardDismiss::dismissKeyboard(QWidget *view)
{
    if (!view)
        return;
    QWidget *focus = QApplication::focusWidget();
    if (focus && (focus == view || view->isAncestorOf(focus)) && isTextInput(focus))
        focus->clearFocus();
}
