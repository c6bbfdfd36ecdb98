#include "Desk.h"
#include "Allocator.h"
#include "Startup.h"
#include "StopSignals.h"

#include "app/AppDelegate.h"
#include "base/LeftBehind.h"
#include "cloud/CloudApp.h"
#include "cloud/SqliteSettings.h"
#include "platform/MainWindow.h"
#include "platform/QueuePrint.h"
#include "platform/Style.h"

#include "platform/WebEngineSetup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDebug>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>

namespace {

struct CommandLine
{
    QCommandLineParser parser;
    QCommandLineOption help{QStringLiteral("help")}; // replaced by the parser's own
    QCommandLineOption store{QStringLiteral("store"),
                             QStringLiteral("sqlite:<path> or postgresql://host/db"),
                             QStringLiteral("uri")};
    QCommandLineOption config{QStringLiteral("config"), QStringLiteral("configuration file"),
                              QStringLiteral("path")};
    QCommandLineOption demo{
        QStringLiteral("demo"),
        QStringLiteral("open a demonstration store (its own, unless --store names one), fill it "
                       "with the demonstration clinic when it holds no appointments, and say so "
                       "in the window")};

    CommandLine()
    {
        parser.setApplicationDescription(QStringLiteral("VelmoraDesk reception desk"));
        help = parser.addHelpOption();
        parser.addOption(store);
        parser.addOption(config);
        parser.addOption(demo);
    }
};

// The exit status when writes were not saved.
constexpr int kWritesLost = 3;

// How long the end waits for a receipt being printed and for work on Qt's shared threads (a
// print followed, a sign-in check): one bound for all of them, from the end's start.
constexpr int kUnfinishedWorkMs = 1000;

// The desk is closed once its window is: what reaches a screen after that reaches nobody, and
// the store names it at the end. Minimised, the window still counts as shown.
class ClosingWatch : public QObject
{
public:
    explicit ClosingWatch(QWidget *window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Hide && !m_window->isVisible())
            cloud::CloudApp::deskClosed(StopSignals::firstReceivedAt());
        return false;
    }

private:
    QWidget *m_window;
};

QStringList rawArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

namespace Desk {

int run(int argc, char **argv, const std::function<void(platform::MainWindow &)> &started)
{
    // Help needs no display: it is answered before the GUI application, which needs one.
    {
        CommandLine line;
        line.parser.parse(rawArguments(argc, argv));
        if (line.parser.isSet(line.help)) {
            QCoreApplication textOnly(argc, argv);
            std::fputs(qPrintable(line.parser.helpText()), stdout);
            return 0;
        }
    }
    Allocator::tuneForPictures();
    cloud::configureSqlite();
    // Before anything is opened, so that a signal during the start is not lost.
    QString signalError;
    if (!StopSignals::install(&signalError))
        qWarning().noquote() << "SIGTERM and SIGINT end the desk abruptly:" << signalError;

    platform::prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoraDesk"));
    QApplication::setOrganizationName(QString());
    platform::applyStyle(app);

    CommandLine line;
    line.parser.process(app);

    int status = 0;
    QDeadlineTimer unfinishedWork;
    {
        AppDelegate delegate;
        platform::MainWindow window;
        window.setWindowTitle(QStringLiteral("VelmoraDesk"));
        delegate.window = &window;
        window.resize(1366, 1024);
        window.show();
        new ClosingWatch(&window);

        Startup::Options options;
        options.configPath = line.parser.value(line.config);
        options.store = line.parser.value(line.store);
        options.demo = line.parser.isSet(line.demo);
        Startup::start(window, delegate, options, nullptr);
        // Only now: a signal seen by an event loop of the start (the demonstration seeding waits in
        // one) would quit before the application's loop runs, and be lost.
        const StopSignals stop(&window);
        if (started)
            started(window);

        QObject::connect(&app, &QApplication::aboutToQuit, &window, [&delegate] {
            cloud::CloudApp::deskClosed(StopSignals::firstReceivedAt());
            delegate.applicationWillTerminate();
        });
        const int code = app.exec();
        // Counted from when the end was asked for, as the store's close is.
        unfinishedWork = QDeadlineTimer::addNSecs(StopSignals::firstReceivedAt(),
                                                  qint64(kUnfinishedWorkMs) * 1000000);
        // A print server that does not answer holds a print's thread for its whole time-out.
        for (const platform::QueuePrint::Unfinished &print :
             platform::QueuePrint::endAll(unfinishedWork))
            std::fprintf(stderr,
                         print.sent ? "VelmoraDesk: a receipt was sent to the printer %s; the desk "
                                      "ended before it printed: check that it came out\n"
                                    : "VelmoraDesk: a receipt was not printed: the printer %s had "
                                      "not taken it when the desk ended\n",
                         qPrintable(print.queue));
        // While the screens are still there: an upload that comes back now is taken in by its
        // screen, whose record of it is then a write finished below.
        cloud::CloudApp::carryOnUploads();
        window.setRootViewController(nullptr);
        // A write the screens showed as done and the store never took is said here, at the least:
        // the window is gone.
        const QList<cloud::UnsavedWrite> lost = cloud::CloudApp::shutDown();
        for (const cloud::UnsavedWrite &write : lost)
            std::fprintf(stderr, "VelmoraDesk: %s: %s: %s\n",
                         write.maybeSaved ? "may not have been saved" : "not saved",
                         qPrintable(write.documents), qPrintable(write.reason));
        status = !lost.isEmpty() && code == 0 ? kWritesLost : code;
    }
    // As the application goes, Qt waits without a bound for its shared threads, and a print
    // server that never answers holds one. The store is closed and the window gone by now:
    // the desk ends without that wait rather than not at all.
    const bool sharedDone =
        QThreadPool::globalInstance()->waitForDone(int(unfinishedWork.remainingTime()));
    if (!sharedDone)
        std::fputs("VelmoraDesk: a print or sign-in check did not finish; the desk ended "
                   "without it\n",
                   stderr);
    // A thread still running (that one, a photo's encoding, a store task) would go on while the
    // libraries it runs in are taken down, and crash the desk after all was said.
    if (!sharedDone || base::threadLeftBehind()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

} // namespace Desk
