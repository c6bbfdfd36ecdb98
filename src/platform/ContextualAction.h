#pragma once

// Swipe actions of a table row: the coloured buttons revealed by a horizontal drag, also listed
// by a long press or a right-click on the row.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace platform {

// The side a row is swiped from: Leading actions show at the left (drag right), Trailing at the
// right (drag left).
enum class SwipeEdge { Leading, Trailing };

class ContextualAction
{
public:
    enum class Style { Normal, Destructive };
    // `completion(performed)` closes the drawer; calling it is optional (tapping already closes
    // it) and safe after the table or row is gone. `sourceView` is the tapped button, or the row
    // when the action came from the menu; it is valid only during the call.
    using Handler = std::function<void(ContextualAction &action, QWidget *sourceView,
                                       std::function<void(bool)> completion)>;

    ContextualAction() = default;
    ContextualAction(Style style, QString title, Handler handler);

    Style style() const { return m_style; }
    const QString &title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    // Invalid colour: the style's default (grey for Normal, red for Destructive).
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color) { m_backgroundColor = color; }
    const QIcon &image() const { return m_image; }
    void setImage(const QIcon &image) { m_image = image; }
    const Handler &handler() const { return m_handler; }

private:
    Style m_style = Style::Normal;
    QString m_title;
    QColor m_backgroundColor;
    QIcon m_image;
    Handler m_handler;
};

struct SwipeActionsConfiguration
{
    // In order from the outer edge inwards: actions[0] is the leftmost leading button and the
    // rightmost trailing one. Empty: the row offers nothing on that edge.
    QList<ContextualAction> actions;
    // A drag past most of the row width runs actions[0] instead of just opening the drawer.
    bool performsFirstActionWithFullSwipe = true;

    bool isEmpty() const { return actions.isEmpty(); }
    // Null when there is no action with that title.
    const ContextualAction *find(const QString &title) const;
};

} // namespace platform
