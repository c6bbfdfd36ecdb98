/*
 * Binds scene names to the clinical screen classes so the storyboard can create each one by name.
 * "casesheet" matches the object name that CaseSheetViewController gives itself, and
 * "patientSelected" opens patientInfoTVC.
 */
#include "ClinicalScenes.h"

#include "CaseSheetViewController.h"
#include "PreVisitTableViewController.h"
#include "TimeLineViewController.h"
#include "consentFormViewController.h"
#include "patientInfoTVC.h"

#include "platform/Storyboard.h"

namespace clinical {

void registerClinicalScenes(platform::Storyboard &storyboard)
{
    storyboard.registerScene<patientInfoTVC>(QStringLiteral("patientSelected"));
    storyboard.registerScene<PreVisitTableViewController>(QStringLiteral("previsit"));
    storyboard.registerScene<consentFormViewController>(QStringLiteral("consentform"));
    storyboard.registerScene<TimeLineViewController>(QStringLiteral("timeline"));
    storyboard.registerScene<CaseSheetViewController>(QStringLiteral("casesheet"));
}

} // namespace clinical
