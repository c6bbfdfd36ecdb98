// The app layer's test setters: in the test support library only, never in the desk.

#include "app/AppDelegate.h"
#include "app/Extension.h"
#include "app/FolderOverrides.h"

void Extension::setDocumentsFolderForTesting(const QString &path)
{
    appinternal::documentsFolder() = path;
}

void AppDelegate::setDataFolderForTesting(const QString &folder)
{
    appinternal::dataFolder() = folder;
}
