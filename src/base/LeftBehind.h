#pragma once

// Threads given up on at the end. A thread still running while the process takes down its
// libraries and static objects may crash it after every write was accounted for; once one is
// left behind, the program ends without that step (std::_Exit).

namespace base {

// Called by whoever stops waiting for a thread of its own that is still running.
void markThreadLeftBehind();
bool threadLeftBehind();

} // namespace base
