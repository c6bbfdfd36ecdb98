/*
 * Builds swipe actions, gives each a colour, and looks actions up by title.
 */
#include "ContextualAction.h"

namespace platform {

ContextualAction::ContextualAction(Style style, QString title, Handler handler)
    : m_style(style), m_title(std::move(title)), m_handler(std::move(handler))
{
}

QColor ContextualAction::backgroundColor() const
{
    // A colour set through setBackgroundColor wins over the style's own.
    if (m_backgroundColor.isValid())
        return m_backgroundColor;
    return m_style == Style::Destructive ? QColor(226, 48, 48) : QColor(142, 142, 147);
}

const ContextualAction *SwipeActionsConfiguration::find(const QString &title) const
{
    // On duplicate titles the first match wins. The pointer refers into `actions` and holds only
    // while that list is unchanged.
    for (const ContextualAction &action : actions) {
        if (action.title() == title)
            return &action;
    }
    return nullptr;
}

} // namespace platform
