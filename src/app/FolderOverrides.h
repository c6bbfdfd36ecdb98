#pragma once

// Folders the app layer uses instead of the user's own: empty in the desk. Only the test support
// library sets them (the ForTesting setters of Extension and AppDelegate live there).

#include <QString>

namespace appinternal {

QString &documentsFolder(); // Extension::documentsFolder()
QString &dataFolder();      // AppDelegate's persistent container

} // namespace appinternal
