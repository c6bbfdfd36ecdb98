#pragma once

// The folder demonstration resources are read from instead of the application's own: empty in
// the desk. Only the test support library sets it (setDemoResourceFolderForTesting lives there).

#include <QString>

namespace model::internal {

QString &demoResourceFolder();

} // namespace model::internal
