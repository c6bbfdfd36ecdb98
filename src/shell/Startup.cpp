#include "Startup.h"

#include "DemonstrationBadge.h"
#include "Shell.h"
#include "StartupErrorView.h"

#include "app/AppDelegate.h"
#include "cloud/Firestore.h"
#include "model/DemoData.h"
#include "platform/Clock.h"
#include "platform/MainWindow.h"

#include <QDebug>
#include <QObject>
#include <QStandardPaths>

namespace Startup {

QString demonstrationStore()
{
    return QStringLiteral("sqlite:") +
           QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/VelmoraDesk/demo/store.sqlite");
}

bool start(platform::MainWindow &window, AppDelegate &delegate, const Options &options,
           QString *error)
{
    AppConfiguration config;
    QString why;
    const QString configPath =
        options.configPath.isEmpty() ? AppConfiguration::defaultPath() : options.configPath;
    bool ok = AppConfiguration::load(configPath, &config, &why);
    const bool configRead = ok;
    if (ok && options.demo) {
        config.store = options.store.isEmpty() ? demonstrationStore() : options.store;
        // The demonstration's pictures stay beside it, out of the clinic's objects folder.
        config.storageLocation.clear();
    } else if (ok && !options.store.isEmpty()) {
        config.store = options.store;
    }
    if (ok)
        ok = delegate.didFinishLaunching(config, &why);
    if (ok && options.demo) {
        // Fills only a store without appointments, so a demonstration keeps what was done in it.
        QString seedError;
        if (!model::seedDemoData(cloud::Firestore::firestore(), platform::Clock::now(), &seedError))
            qWarning().noquote() << "Demonstration data not written:" << seedError;
    }
    if (options.demo)
        DemonstrationBadge::install(&window);
    if (!ok) {
        qCritical().noquote() << why;
        new StartupErrorView(configRead ? QObject::tr("The desk cannot open its store")
                                        : QObject::tr("The desk cannot read its configuration"),
                             why, &window);
        if (error)
            *error = why;
        return false;
    }
    Shell::setConfiguration(config);
    Shell::registerAllScenes();
    window.setRootViewController(Shell::makeInitialViewController());
    return true;
}

} // namespace Startup
