/*
 * Resolves demonstration resource paths, preferring a test folder when one is set over the bundled
 * resources, and prints load errors as single console warnings.
 */
#include "DemoResource.h"
#include "DemoResourceState.h"

#include <QDebug>
#include <QDir>

namespace model {

QString &internal::demoResourceFolder()
{
    // Empty until a test sets it, and while empty every path points into ":/json/".
    static QString folder;
    return folder;
}

QString demoResourcePath(const QString &name)
{
    const QString file = name + QStringLiteral(".json");
    const QString &folder = internal::demoResourceFolder();
    if (!folder.isEmpty())
        return QDir(folder).filePath(file);
    return QStringLiteral(":/json/") + file;
}

void reportDemoResourceError(const QString &error)
{
    if (error.isEmpty())
        return;
    QString line = error;
    // Keeps a multi-line error on one console line.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    qWarning().noquote() << line;
}

} // namespace model
