#pragma once

// The one interface between the date-view type chooser (a day board popover) and the screens
// that open it, the day board and the week calendar. Declared here, below the screens, so that
// neither screen folder includes the other; the shell binds the calendar to the chooser.

class QAbstractButton;

// Told which view-type button of the chooser was tapped; the button's "tag" property names the
// view (1 the day view, 2 the week view).
class pageChoserDelegate
{
public:
    virtual ~pageChoserDelegate() = default;
    virtual void navigateTabs(QAbstractButton *sender) = 0;
};
