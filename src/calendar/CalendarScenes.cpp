/*
 * Registers the calendar's screens under their identifiers, plus two segues that build, wire and
 * present them. The Reschedule segue gives the new screen its move delegate and keeps its list in
 * step with the week grid. The Booking Form segue presents the booking form full screen.
 */
#include "CalendarScenes.h"

#include "AddOptionVC.h"
#include "PopOverOptionsController.h"
#include "RescheduleViewController.h"
#include "WeekViewController.h"
#include "chooseComplaintViewController.h"
#include "oldPatientBookingTableViewController.h"
#include "selectAppointmentVC.h"

#include "platform/Storyboard.h"

namespace calendar {

void registerCalendarScenes(platform::Storyboard &storyboard)
{
    storyboard.registerScene<WeekViewController>(QStringLiteral("WeekViewController"));
    storyboard.registerScene<AddOptionVC>(QStringLiteral("addOption"));
    storyboard.registerScene<PopOverOptionsController>(QStringLiteral("popoverOptions"));
    storyboard.registerScene<selectAppointmentVC>(QStringLiteral("selectAppointmentVC"));
    storyboard.registerScene<RescheduleViewController>(QStringLiteral("reschedule"));
    storyboard.registerScene<chooseComplaintViewController>(QStringLiteral("choosecomplaint"));
    storyboard.registerScene<oldPatientBookingTableViewController>(
        QStringLiteral("oldpatientbooking"));

    // The segues capture the storyboard by pointer so they can instantiate scenes later, so the
    // storyboard has to outlive these handlers.
    platform::Storyboard *board = &storyboard;
    storyboard.registerSegue(QStringLiteral("Reschedule"), [board](platform::ViewController *source,
                                                                   QObject *) {
        auto screen = board->instantiate<RescheduleViewController>(QStringLiteral("reschedule"));
        // An unknown scene or a missing source ends the segue with nothing shown. The segue's
        // second argument is unused.
        if (!screen || !source)
            return;
        // Only a source that implements rescheduleScreenDelegate becomes the move delegate; for
        // any other source, setMoveDelegate is not called.
        if (auto *calendar = dynamic_cast<rescheduleScreenDelegate *>(source))
            screen->setMoveDelegate(calendar, source);
        // The list follows what other desks book, move and free while the screen is open.
        if (auto *week = qobject_cast<WeekViewController *>(source))
            QObject::connect(week, &WeekViewController::gridReloaded, screen.get(),
                             &RescheduleViewController::refreshAppointments);
        // The grid connection has the screen as its receiver, so it ends when the screen is
        // destroyed. The screen is shown over the current context with a cross fade.
        screen->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
        screen->setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
        source->present(std::move(screen), true);
    });
    storyboard.registerSegue(
        QStringLiteral("Booking Form"), [board](platform::ViewController *source, QObject *) {
            auto screen = board->instantiate<oldPatientBookingTableViewController>(
                QStringLiteral("oldpatientbooking"));
            if (!screen || !source)
                return;
            screen->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
            source->present(std::move(screen), true);
        });
}

} // namespace calendar
