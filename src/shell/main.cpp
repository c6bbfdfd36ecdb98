// VelmoraDesk: the reception desk of the clinic.

#include "Startup.h"

#include "app/AppDelegate.h"
#include "cloud/CloudApp.h"
#include "platform/MainWindow.h"
#include "platform/Style.h"

#include "platform/WebEngineSetup.h"

#include <QApplication>
#include <QCommandLineParser>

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
    const QCommandLineOption storeOption(QStringLiteral("store"),
                                         QStringLiteral("sqlite:<path> or postgresql://host/db"),
                                         QStringLiteral("uri"));
    const QCommandLineOption configOption(
        QStringLiteral("config"), QStringLiteral("configuration file"), QStringLiteral("path"));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"),
        QStringLiteral("open a demonstration store (its own, unless --store names one), fill it "
                       "with the demonstration clinic when it holds no appointments, and say so "
                       "in the window"));
    parser.addOption(storeOption);
    parser.addOption(configOption);
    parser.addOption(demoOption);
    parser.process(app);

    AppDelegate delegate;
    platform::MainWindow window;
    window.setWindowTitle(QStringLiteral("VelmoraDesk"));
    delegate.window = &window;
    window.resize(1366, 1024);
    window.show();

    Startup::Options options;
    options.configPath = parser.value(configOption);
    options.store = parser.value(storeOption);
    options.demo = parser.isSet(demoOption);
    Startup::start(window, delegate, options, nullptr);

    QObject::connect(&app, &QApplication::aboutToQuit,
                     [&delegate] { delegate.applicationWillTerminate(); });
    const int code = app.exec();
    window.setRootViewController(nullptr);
    cloud::CloudApp::reset(); // finish queued writes before the process ends
    return code;
}
