#pragma once

// The hand-off interfaces live below the screens, so that the screens receiving a record need
// not include the day board.
#include "app/AppointmentHandoff.h"
