#pragma once

// The patient screens' scenes, and what they need of the complaint chooser, whose class they do
// not know: the shell installs a binder that hands the chooser's answer to a function.

#include <QString>

#include <functional>

namespace platform {
class Storyboard;
class ViewController;
} // namespace platform

namespace patients {

// Registers "patientregister", "oldpatientsearch" and "patientmobile".
void registerPatientScenes(platform::Storyboard &storyboard);

using ComplaintChosen = std::function<void(const QString &symptom, const QString &region)>;
// Makes `chosen` the chooser's answer; false when the scene is not a complaint chooser.
using ComplaintChooserBinder =
    std::function<bool(platform::ViewController *chooser, ComplaintChosen chosen)>;
void setComplaintChooserBinder(ComplaintChooserBinder binder);
bool bindComplaintChooser(platform::ViewController *chooser, ComplaintChosen chosen);

} // namespace patients
