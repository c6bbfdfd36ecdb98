#include "Startup.h"

#include "DemonstrationBadge.h"
#include "Shell.h"
#include "StartupErrorView.h"
#include "StoreWaitView.h"

#include "app/AppDelegate.h"
#include "cloud/Firestore.h"
#include "model/DemoData.h"
#include "platform/Clock.h"
#include "platform/MainWindow.h"

#include <QDebug>
#include <QObject>
#include <QStandardPaths>
#include <QTimer>

namespace Startup {

namespace {

// The first try outlasts another desk's ordinary write, so that the waiting screen stays for a
// store held by something longer (an import).
constexpr int kFirstOpenWaitMs = 500;
// Each later try holds the window for no longer than this.
constexpr int kRetryOpenWaitMs = 50;
constexpr int kRetryEveryMs = 250;

void showError(platform::MainWindow &window, bool configRead, const QString &why)
{
    qCritical().noquote() << why;
    new StartupErrorView(configRead ? QObject::tr("The desk cannot open its store")
                                    : QObject::tr("The desk cannot read its configuration"),
                         why, &window);
}

// The store is open: the screens start.
void showScreens(platform::MainWindow &window, const AppConfiguration &config,
                 const Options &options)
{
    if (options.demo) {
        // Fills only a store without appointments, so a demonstration keeps what was done in it.
        QString seedError;
        if (!model::seedDemoData(cloud::Firestore::firestore(), platform::Clock::now(), &seedError))
            qWarning().noquote() << "Demonstration data not written:" << seedError;
    }
    Shell::setConfiguration(config);
    Shell::registerAllScenes();
    window.setRootViewController(Shell::makeInitialViewController());
}

// Another program (an import, a backup) holds the store: the window says so and the store is
// tried again now and then, from the event loop, until it opens or turns out to be broken.
void waitForStore(platform::MainWindow &window, AppDelegate &delegate,
                  const AppConfiguration &config, const Options &options)
{
    qWarning().noquote()
        << "The store is locked by another program; the desk opens it once it is free.";
    auto *view = new StoreWaitView(&window);
    auto *retry = new QTimer(view);
    retry->setInterval(kRetryEveryMs);
    QObject::connect(retry, &QTimer::timeout, view,
                     [&window, &delegate, config, options, view, retry] {
                         AppDelegate::LaunchAttempt attempt{kRetryOpenWaitMs};
                         QString why;
                         const bool opened = delegate.didFinishLaunching(config, &why, &attempt);
                         if (!opened && attempt.storeBusy)
                             return;
                         // Stopped before the screens come: their start may run an event loop (the
                         // demonstration's seeding), in which this timer must not fire again.
                         retry->stop();
                         view->hide();
                         view->deleteLater();
                         if (opened)
                             showScreens(window, config, options);
                         else
                             showError(window, true, why);
                     });
    retry->start();
}

} // namespace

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
    AppDelegate::LaunchAttempt attempt{kFirstOpenWaitMs};
    if (ok)
        ok = delegate.didFinishLaunching(config, &why, &attempt);
    if (options.demo)
        DemonstrationBadge::install(&window);
    if (!ok && attempt.storeBusy) {
        waitForStore(window, delegate, config, options);
        return true;
    }
    if (!ok) {
        showError(window, configRead, why);
        if (error)
            *error = why;
        return false;
    }
    showScreens(window, config, options);
    return true;
}

} // namespace Startup
