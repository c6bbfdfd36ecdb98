/*
 * Maps each day-board screen class to a scene name in the given storyboard, with one
 * `registerScene` call per scene. The strings are the names under which this storyboard knows
 * these classes, so renaming one here changes the name that any request for that scene must use.
 */
#include "DayboardScenes.h"

#include "addNotesViewController.h"
#include "editCategoryViewController.h"
#include "homeVC.h"
#include "paymentPopup1ViewController.h"
#include "rescheduleSuccessViewController.h"
#include "roomAllocationPopupViewController.h"
#include "roomSelectionPopUpViewController.h"
#include "selectDateViewTypeViewController.h"

#include "platform/Storyboard.h"

namespace dayboard {

void registerDayboardScenes(platform::Storyboard &storyboard)
{
    // The board itself. The other registrations are its popups.
    storyboard.registerScene<homeVC>(QStringLiteral("homeVC"));
    storyboard.registerScene<roomAllocationPopupViewController>(QStringLiteral("roompopup"));
    storyboard.registerScene<roomSelectionPopUpViewController>(QStringLiteral("roomselectedpopup"));
    storyboard.registerScene<addNotesViewController>(QStringLiteral("notespopup"));
    storyboard.registerScene<rescheduleSuccessViewController>(QStringLiteral("reschedulesuccess"));
    storyboard.registerScene<paymentPopup1ViewController>(QStringLiteral("payment1"));
    storyboard.registerScene<editCategoryViewController>(QStringLiteral("editcategory"));
    storyboard.registerScene<selectDateViewTypeViewController>(
        QStringLiteral("selectDateViewType"));
}

} // namespace dayboard
