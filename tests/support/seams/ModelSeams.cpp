// The model layer's test setter: in the test support library only, never in the desk.

#include "model/DemoResource.h"
#include "model/DemoResourceState.h"

void model::setDemoResourceFolderForTesting(const QString &folder)
{
    internal::demoResourceFolder() = folder;
}
