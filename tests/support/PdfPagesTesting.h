#pragma once

// Runs another program as the page renderer, for tests of what the desk makes of its answers.
// Test code only: the desk runs the renderer beside itself and nothing else.

#include "platform/PdfPages.h"

#include <QString>

namespace platform {

class PdfPagesTesting
{
public:
    // Empty: the renderer beside the program again.
    static void setProgram(const QString &path);
    static QString program() { return PdfPages::programInstead(); }
    // The renderer the build made, as CTest names it ($VELMORA_PDF_PAGES): test programs do not
    // live beside it.
    static void useBuiltRenderer();
};

} // namespace platform
