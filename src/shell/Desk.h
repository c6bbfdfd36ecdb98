#pragma once

// The desk's process: its command line, its window and store, its event loop, and its end, where
// every write still in flight is saved or named on standard error as not saved, or as possibly
// not saved when it reached the store and the store did not say (the exit status is then not 0).

#include <functional>

namespace platform {
class MainWindow;
}

namespace Desk {

// `started` (for test programs) is called once the window is up and the start has been made.
int run(int argc, char **argv, const std::function<void(platform::MainWindow &)> &started = {});

} // namespace Desk
