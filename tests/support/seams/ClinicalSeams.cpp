// The case sheet's test setter: in the clinical tests' support only, never in the desk.

#include "clinical/CaseSheetState.h"
#include "clinical/CaseSheetViewController.h"

void clinical::CaseSheetViewController::setNavigationTimeoutForTesting(int milliseconds)
{
    internal::navigationTimeout() =
        milliseconds > 0 ? milliseconds : internal::kNavigationTimeoutMs;
}
