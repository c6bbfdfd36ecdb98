#include "cloud/SqliteSettings.h"
#include "platform/WebEngineSetup.h"
#include "support/PdfPagesTesting.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Before any thread starts: a user namespace is made only by a process of one thread.
    platform::testing::enterSmallDiskIfAsked();
    // Before any test uses SQLite, as every program of the desk does.
    if (!cloud::configureSqlite().isEmpty())
        return 1;
    // Offscreen unless another platform is named, on screens of the sizes the desk supports.
    platform::testing::useOffscreenScreens();
    platform::prepareWebEngine();
    QApplication app(argc, argv);
    platform::PdfPagesTesting::useBuiltRenderer();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
