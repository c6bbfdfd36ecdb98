#pragma once

// A copy of an embedded store taken while desks use it: the database as of one moment (SQLite's
// VACUUM INTO, which reads one snapshot and does not hold back other desks' writes) and, in a
// folder "<target>.objects" beside the copy, the file of every object that the copied database
// lists. The copy is a store of its own: open it with "sqlite:<target>", or put it and its
// objects folder in place of the store's while no desk runs.

#include "CloudApp.h"

namespace cloud {

// Writes the copy under temporary names and gives it its names only when it is complete and
// synced, so that `target` never names a partial copy. Refuses a target or objects folder that
// already exists. *summary says what was copied.
bool backUpStore(const CloudOptions &options, const QString &target, QString *summary,
                 QString *error);

} // namespace cloud
