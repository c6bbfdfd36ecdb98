#pragma once

// How long the case sheet lets a navigation run: 60 s in the desk. Only the test support library
// shortens it (CaseSheetViewController::setNavigationTimeoutForTesting lives there).

namespace clinical::internal {

inline constexpr int kNavigationTimeoutMs = 60000;

int &navigationTimeout();

} // namespace clinical::internal
