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
    // Offscreen unless another platform is named, on screens of the sizes the desk supports.
    platform::testing::useOffscreenScreens();
    platform::prepareWebEngine();
    QApplication app(argc, argv);
    platform::PdfPagesTesting::useBuiltRenderer();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
