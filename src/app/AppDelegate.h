#pragma once

// The application delegate: configures the cloud back-end once at launch, keeps the allowed
// orientations, and owns a persistent container that holds no records of the desk.

#include "AppConfiguration.h"

#include "platform/OrientationLock.h"

#include <QString>

#include <memory>

namespace platform {
class MainWindow;
}

// A named local container for app state, created on first use and saved at exit. The desk
// keeps no records in it; it only has to load and save without failing the process.
class PersistentContainer
{
public:
    explicit PersistentContainer(QString name, QString folder);
    const QString &name() const { return m_name; }
    // False with *error when its folder cannot be made.
    bool loadPersistentStores(QString *error);
    bool hasChanges() const { return m_changes; }
    void markChanged() { m_changes = true; }
    bool save(QString *error);

private:
    QString m_name;
    QString m_folder;
    bool m_changes = false;
};

class AppDelegate
{
public:
    AppDelegate();
    ~AppDelegate();

    static AppDelegate *shared(); // the live delegate, or nullptr

    platform::MainWindow *window = nullptr;

    int orientationLock() const;

    // How one try to open the store went, when it may be tried again.
    struct LaunchAttempt
    {
        // How long the open waits for another program's lock; negative: the busy timeout.
        int openWaitMs = -1;
        // Set when the store is only locked by another program (an import): not broken.
        bool storeBusy = false;
    };

    // Reads the configuration and opens its store, once. Returns false with a message for the
    // receptionist when the store cannot be opened; the application then shows that message.
    bool didFinishLaunching(const AppConfiguration &config, QString *error,
                            LaunchAttempt *attempt = nullptr);
    int supportedInterfaceOrientations() const { return orientationLock(); }
    void applicationWillTerminate();

    PersistentContainer &persistentContainer();
    void saveContext();

    // Sets the allowed orientations on the live delegate (when there is one) and turns the
    // interface to `rotateTo`.
    static void lockOrientation(int mask, platform::InterfaceOrientation rotateTo);

    // Folder of the persistent container; tests point it elsewhere (test support only).
    static void setDataFolderForTesting(const QString &folder);

private:
    std::unique_ptr<PersistentContainer> m_container;
    bool m_configured = false;
};
