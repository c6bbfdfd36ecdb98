/*
 * Registers the three patient scenes with a storyboard by name, and keeps one process-wide
 * complaint-chooser binder that the shell installs and the patient screens call through.
 */
#include "PatientScenes.h"

#include "oldPatientSearchViewController.h"
#include "patientRegistrationTableViewController.h"
#include "patientRegistrerOTPViewController.h"

#include "platform/Storyboard.h"

namespace patients {

namespace {
// Function-local static, created on first use.
ComplaintChooserBinder &binder()
{
    static ComplaintChooserBinder b;
    return b;
}
} // namespace

void registerPatientScenes(platform::Storyboard &storyboard)
{
    storyboard.registerScene<patientRegistrationTableViewController>(
        QStringLiteral("patientregister"));
    storyboard.registerScene<oldPatientSearchViewController>(QStringLiteral("oldpatientsearch"));
    storyboard.registerScene<patientRegistrerOTPViewController>(QStringLiteral("patientmobile"));
}

void setComplaintChooserBinder(ComplaintChooserBinder b)
{
    // Replaces any binder set before.
    binder() = std::move(b);
}

bool bindComplaintChooser(platform::ViewController *chooser, ComplaintChosen chosen)
{
    // False when no binder is installed or `chooser` is null; otherwise the binder's own answer.
    return binder() && chooser && binder()(chooser, std::move(chosen));
}

} // namespace patients
