#pragma once

// Hand-offs to screens of other folders, whose classes the calendar does not know. Plain values
// go as Qt properties of the screen (a screen declares them as Q_PROPERTY or reads them with
// property() when its view loads):
//   "oldpatientsearch", "patientmobile": "selectDate" (dd/MM/yyyy), "selectTime" (slot text)
//   "contact":                           "contact_number", "patient_mail"
// The date-view type chooser needs the calendar as its delegate; the shell installs a binder
// that sets it and answers whether the scene is a chooser at all.

#include "CalendarProtocols.h"

#include <QString>

#include <functional>
#include <optional>

namespace platform {
class ViewController;
}

namespace calendar {

using PageChooserBinder =
    std::function<bool(platform::ViewController *chooser, pageChoserDelegate *delegate)>;

// Replaces the binder; the default binds nothing and so shows no chooser.
void setPageChooserBinder(PageChooserBinder binder);
bool bindPageChooser(platform::ViewController *chooser, pageChoserDelegate *delegate);

// The contact screen's number and address. The shell may install a typed setter; the values go
// as the properties "contact_number" and "patient_mail" as well.
using ContactBinder =
    std::function<void(platform::ViewController *contact, const std::optional<QString> &number,
                       const std::optional<QString> &mail)>;
void setContactBinder(ContactBinder binder);
void handContact(platform::ViewController *contact, const std::optional<QString> &number,
                 const std::optional<QString> &mail);

} // namespace calendar
