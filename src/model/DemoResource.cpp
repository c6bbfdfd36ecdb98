#include "DemoResource.h"

#include <QDebug>
#include <QDir>

namespace model {

namespace {

QString &folderOverride()
{
    static QString folder;
    return folder;
}

} // namespace

QString demoResourcePath(const QString &name)
{
    const QString file = name + QStringLiteral(".json");
    if (!folderOverride().isEmpty())
        return QDir(folderOverride()).filePath(file);
    return QStringLiteral(":/json/") + file;
}

void setDemoResourceFolderForTesting(const QString &folder)
{
    folderOverride() = folder;
}

void reportDemoResourceError(const QString &error)
{
    if (error.isEmpty())
        return;
    QString line = error;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    qWarning().noquote() << line;
}

} // namespace model
