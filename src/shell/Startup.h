#pragma once

// The desk's start: reads the configuration, opens the store, and shows the sign-in screen, or
// the reason it cannot. The desk seeds nothing into a store by itself: only a start on the
// demonstration store fills it, and the window then says that it shows demonstration data.

#include <QString>

class AppDelegate;

namespace platform {
class MainWindow;
}

namespace Startup {

struct Options
{
    QString configPath; // empty: AppConfiguration::defaultPath()
    QString store;      // empty: the configured store (or, with `demo`, the demonstration store)
    // The store holds demonstration data: filled with the demonstration clinic when it holds no
    // appointments, and the window says so.
    bool demo = false;
};

// sqlite:<data dir>/VelmoraDesk/demo/store.sqlite: apart from the clinic's own store.
QString demonstrationStore();

// False, with the message that the window now shows, when the desk cannot start. A store that
// another program keeps locked is not such a failure: the window shows that the desk waits for
// it, and the screens come once it is free (from the event loop).
bool start(platform::MainWindow &window, AppDelegate &delegate, const Options &options,
           QString *error);

} // namespace Startup
