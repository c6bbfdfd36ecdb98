#pragma once

// Runs another program as the page renderer, for tests of what the desk makes of its answers.
// Test code only: PdfPages::program() is defined here again for the test programs, in place of
// the desk's own (a weak definition), which knows no renderer but the one beside the desk.

#include "platform/PdfPages.h"

#include <QString>

namespace platform {

class PdfPagesTesting
{
public:
    // Empty: the renderer beside the program again.
    static void setProgram(const QString &path);
    static QString program();
    // The renderer the build made, as CTest names it ($VELMORA_PDF_PAGES): test programs do not
    // live beside it.
    static void useBuiltRenderer();
};

} // namespace platform
