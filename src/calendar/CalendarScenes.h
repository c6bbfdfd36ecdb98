#pragma once

namespace platform {
class Storyboard;
}

namespace calendar {

// Registers the calendar's scenes and segues:
//   "WeekViewController", "addOption" AddOptionVC, "popoverOptions"
//   PopOverOptionsController, "selectAppointmentVC", "reschedule" RescheduleViewController,
//   "choosecomplaint" chooseComplaintViewController, "oldpatientbooking"
//   oldPatientBookingTableViewController; segues "Reschedule" and "Booking Form" (the option
//   popover's choices) present the last two over the calendar.
void registerCalendarScenes(platform::Storyboard &storyboard);

} // namespace calendar
