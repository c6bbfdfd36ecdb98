// The main of the screen benchmarks that need no set-up of their own: the desk's screen sizes,
// offscreen, then the figures asked for.

#include "cloud/SqliteSettings.h"
#include "support/TestSupport.h"

#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    cloud::configureSqlite();
    platform::testing::useOffscreenScreens();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
