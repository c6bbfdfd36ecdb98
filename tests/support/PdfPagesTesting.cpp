#include "PdfPagesTesting.h"

#include <QCoreApplication>

namespace platform {

namespace {

QString &programInstead()
{
    static QString path;
    return path;
}

} // namespace

// Takes the place of the desk's weak definition in every program linking this file.
QString PdfPages::program()
{
    if (!programInstead().isEmpty())
        return programInstead();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/velmora-pdf-pages");
}

void PdfPagesTesting::setProgram(const QString &path)
{
    programInstead() = path;
}

QString PdfPagesTesting::program()
{
    return programInstead();
}

void PdfPagesTesting::useBuiltRenderer()
{
    setProgram(qEnvironmentVariable("VELMORA_PDF_PAGES"));
}

} // namespace platform
