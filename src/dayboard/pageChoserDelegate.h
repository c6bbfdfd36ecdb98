#pragma once

class QAbstractButton;

namespace dayboard {

// A screen that the date-view type chooser tells which view-type button was tapped; the button's
// "tag" property names the view (see selectDateViewTypeViewController).
class pageChoserDelegate
{
public:
    virtual ~pageChoserDelegate() = default;
    virtual void navigateTabs(QAbstractButton *sender) = 0;
};

} // namespace dayboard
