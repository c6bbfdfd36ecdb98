#pragma once

// The main storyboard: every subsystem's scenes, the first screen (sign-in), the segues
// "loggedIn" and "logout", and the main tab bar (day board at index 0, week calendar at 1,
// billing search at 2, props at 3, settings last).

#include "app/AppConfiguration.h"

#include <memory>

namespace platform {
class TabBarController;
class ViewController;
} // namespace platform

namespace Shell {

// The configuration the screens read (sign-in hash, chat host). Set before the first screen.
void setConfiguration(const AppConfiguration &config);
const AppConfiguration &configuration();

// Registers every scene and segue of the storyboard "Main"; safe to call again.
void registerAllScenes();

std::unique_ptr<platform::ViewController> makeInitialViewController(); // the sign-in screen
std::unique_ptr<platform::TabBarController> makeMainTabBar();

} // namespace Shell
