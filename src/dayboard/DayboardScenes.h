#pragma once

namespace platform {
class Storyboard;
}

namespace dayboard {

// Registers the day board ("homeVC") and its popups: "roompopup", "roomselectedpopup",
// "notespopup", "reschedulesuccess", "payment1", "editcategory" and "selectDateViewType".
void registerDayboardScenes(platform::Storyboard &storyboard);

} // namespace dayboard

using dayboard::registerDayboardScenes;
