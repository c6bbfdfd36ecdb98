#pragma once

// Declared in app/ScreenHandoffs.h, below the screens; the day board keeps its own name for it.

#include "app/ScreenHandoffs.h"

namespace dayboard {

using ::RescheduleTarget;

} // namespace dayboard
