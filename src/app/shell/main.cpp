// VelmoraDesk: the reception desk of the clinic.

#include "Shell.h"

#include "app/AppDelegate.h"
#include "cloud/CloudApp.h"
#include "cloud/Firestore.h"
#include "model/DemoData.h"
#include "platform/Clock.h"
#include "platform/MainWindow.h"
#include "platform/Style.h"

#include "platform/WebEngineSetup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Shown instead of the screens when the store cannot be opened: the receptionist learns what is
// wrong, and nothing in the store is touched.
void showStartupError(platform::MainWindow &window, const QString &message)
{
    // The page is a child of the window and is sized once to the window's current rectangle. No
    // layout manages it, so it covers the window at that size.
    auto *page = new QWidget(&window);
    page->setObjectName(QStringLiteral("startupError"));
    auto *layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(QObject::tr("The desk cannot open its store"), page);
    title->setObjectName(QStringLiteral("screenTitle"));
    auto *text = new QLabel(message, page);
    text->setWordWrap(true);
    text->setMaximumWidth(760);
    layout->addWidget(title, 0, Qt::AlignCenter);
    layout->addWidget(text, 0, Qt::AlignCenter);
    page->setGeometry(window.rect());
    page->show();
}

} // namespace

int main(int argc, char **argv)
{
    platform::prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoraDesk"));
    QApplication::setOrganizationName(QString());
    platform::applyStyle(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("VelmoraDesk reception desk"));
    parser.addHelpOption();
    // A --store value, when given, replaces the store named in the configuration file.
    const QCommandLineOption storeOption(QStringLiteral("store"),
                                         QStringLiteral("sqlite:<path> or postgresql://host/db"),
                                         QStringLiteral("uri"));
    const QCommandLineOption configOption(
        QStringLiteral("config"), QStringLiteral("configuration file"), QStringLiteral("path"));
    parser.addOption(storeOption);
    parser.addOption(configOption);
    // process() handles --help itself and exits on an unknown option, before any window is shown.
    parser.process(app);

    AppDelegate delegate;
    platform::MainWindow window;
    window.setWindowTitle(QStringLiteral("VelmoraDesk"));
    delegate.window = &window;
    window.resize(1366, 1024);
    window.show();

    AppConfiguration config;
    QString error;
    // Without --config, the configuration is read from AppConfiguration::defaultPath().
    const QString configPath =
        parser.isSet(configOption) ? parser.value(configOption) : AppConfiguration::defaultPath();
    bool ok = AppConfiguration::load(configPath, &config, &error);
    // The store override is applied only after the file has loaded, so a failed load is reported
    // regardless of the command line.
    if (ok && parser.isSet(storeOption))
        config.store = parser.value(storeOption);

    // This is decided before didFinishLaunching runs, so it reflects whether the embedded store's
    // file existed at launch. For example, "sqlite:" pointing at a path with no file yet leads to
    // seeding below.
    const bool newEmbeddedStore =
        ok && config.isEmbeddedStore() && !QFileInfo::exists(config.embeddedStorePath());
    // Both the configuration loader and the launch step report into `error`, so whichever failed
    // first is what gets shown.
    if (ok)
        ok = delegate.didFinishLaunching(config, &error);
    if (ok && newEmbeddedStore) {
        // A first run shows a working clinic day.
        QString seedError;
        // Failing to seed is only logged; the desk still starts, with whatever the store holds.
        if (!model::seedDemoData(cloud::Firestore::firestore(), platform::Clock::now(), &seedError))
            qWarning().noquote() << "Demonstration data not written:" << seedError;
    }
    // On failure no scenes are registered, but the event loop still runs, so the error page stays
    // on screen until the window is closed.
    if (!ok) {
        qCritical().noquote() << error;
        showStartupError(window, error);
    } else {
        // The configuration is set before the scenes are registered and the initial view
        // controller is built.
        Shell::setConfiguration(config);
        Shell::registerAllScenes();
        window.setRootViewController(Shell::makeInitialViewController());
    }

    // The delegate hears about termination from aboutToQuit, while the event loop is still in
    // place.
    QObject::connect(&app, &QApplication::aboutToQuit,
                     [&delegate] { delegate.applicationWillTerminate(); });
    const int code = app.exec();
    // The screens are released after the loop ends and before the cloud layer is reset.
    window.setRootViewController(nullptr);
    cloud::CloudApp::reset(); // finish queued writes before the process ends
    return code;
}
