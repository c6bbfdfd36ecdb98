#pragma once

#include <QString>

namespace cloud {

// SQLite's process-wide settings, which it takes only before its first use in the process: every
// program's main makes them first thing. Made once; later calls give the first call's answer.
// Empty, or why they could not be made (printed to standard error as well).
QString configureSqlite();

} // namespace cloud
