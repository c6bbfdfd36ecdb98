#pragma once

namespace platform {
class Storyboard;
}

namespace clinical {

// Registers "patientSelected", "previsit", "consentform", "casesheet" and "timeline".
void registerClinicalScenes(platform::Storyboard &storyboard);

} // namespace clinical
