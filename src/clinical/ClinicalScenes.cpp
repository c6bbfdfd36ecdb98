#include "ClinicalScenes.h"

#include "PreVisitTableViewController.h"
#include "patientInfoTVC.h"

#include "platform/Storyboard.h"

namespace clinical {

void registerClinicalScenes(platform::Storyboard &storyboard)
{
    storyboard.registerScene<patientInfoTVC>(QStringLiteral("patientSelected"));
    storyboard.registerScene<PreVisitTableViewController>(QStringLiteral("previsit"));
}

} // namespace clinical
