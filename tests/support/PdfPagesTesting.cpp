#include "PdfPagesTesting.h"

namespace platform {

void PdfPagesTesting::setProgram(const QString &path)
{
    PdfPages::programInstead() = path;
}

void PdfPagesTesting::useBuiltRenderer()
{
    setProgram(qEnvironmentVariable("VELMORA_PDF_PAGES"));
}

} // namespace platform
