// velmora-render SCENE OUT.png: draws one screen offscreen, on demonstration data, to a PNG.

#include "app/ScreenHandoffs.h"
#include "cloud/CloudApp.h"
#include "cloud/Firestore.h"
#include "cloud/SqliteSettings.h"
#include "dayboard/homeVC.h"
#include "model/AppointmentFields.h"
#include "model/DemoData.h"
#include "model/FirebaseAppointmentObject.h"
#include "platform/BusyOverlay.h"
#include "platform/Clock.h"
#include "platform/DatePanel.h"
#include "platform/ImageLoader.h"
#include "platform/MainWindow.h"
#include "platform/NavigationController.h"
#include "platform/PopoverPresentationController.h"
#include "platform/Storyboard.h"
#include "platform/Style.h"
#include "platform/TabBarController.h"
#include "platform/ViewController.h"
#include "shell/Shell.h"
#include "support/TestSupport.h"

#include "platform/WebEngineSetup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

int fail(const QString &message, int code = 1)
{
    QTextStream(stderr) << "render: " << message << '\n';
    return code;
}

// The first of today's demonstration appointments, for screens that are handed one.
model::AppointmentPtr demoAppointment()
{
    model::AppointmentPtr record;
    bool done = false;
    cloud::Firestore::firestore()
        .collection(model::kAppointmentsCollection)
        .whereFieldGreaterOrEqual(
            model::AppointmentKey::appointmentDate,
            cloud::Timestamp::fromDateTime(platform::Clock::startOfDay(platform::Clock::now())))
        .getDocuments([&](const cloud::QuerySnapshot *snapshot, const cloud::Error *) {
            if (snapshot && !snapshot->isEmpty())
                record = model::appointmentFromDocument(snapshot->documents().constFirst());
            done = true;
        });
    platform::testing::waitUntil([&] { return done; }, 10000);
    return record;
}

// The store's first appointment that `fits`, else with `orFirst` its first one. Nothing is
// written: a render only reads.
model::AppointmentPtr
firstAppointment(const std::function<bool(const model::AppointmentPtr &)> &fits,
                 bool orFirst = false)
{
    model::AppointmentPtr record;
    bool done = false;
    cloud::Firestore::firestore()
        .collection(model::kAppointmentsCollection)
        .getDocuments([&](const cloud::QuerySnapshot *found, const cloud::Error *) {
            if (found) {
                model::AppointmentPtr first;
                for (const cloud::DocumentSnapshot &d : found->documents()) {
                    model::AppointmentPtr r = model::appointmentFromDocument(d);
                    if (!r)
                        continue;
                    if (!first)
                        first = r;
                    if (fits(r)) {
                        record = r;
                        break;
                    }
                }
                if (!record && orFirst)
                    record = first;
            }
            done = true;
        });
    platform::testing::waitUntil([&] { return done; }, 10000);
    return record;
}

// The store's first appointment that was paid with a stored receipt, as the receipt viewer is
// handed one from the day board.
model::AppointmentPtr firstPaidAppointment()
{
    return firstAppointment([](const model::AppointmentPtr &r) {
        return !r->consultation.isEmpty() &&
               !r->consultation.constFirst().image.value_or(QString()).isEmpty();
    });
}

// Waits until the window shows what a receptionist would see: no busy overlay (a page or a
// receipt loading) and no picture on its way. Each of those ends within its own limit; this
// wait is bounded past the longest of them.
void waitForScene(QWidget *window)
{
    constexpr int kLongestOwnLimitMs = 60000; // a stored page or receipt
    const int bound =
        std::max(kLongestOwnLimitMs, platform::ImageLoader::shared().timeLimit()) + 5000;
    const auto settled = [window] {
        return !platform::BusyOverlay::isShown(window) &&
               !platform::ImageLoader::shared().isLoading();
    };
    platform::testing::waitUntil(settled, bound);
    // What arrived last may start another load (a page's pictures): settle once more.
    platform::testing::waitUntil([] { return false; }, 300);
    platform::testing::waitUntil(settled, bound);
}

// The --width and --height asked for, read before the application exists: the offscreen screen
// is made that size, as the window never grows past its screen.
QSize requestedSize(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    const QCommandLineOption width(QStringLiteral("width"), QString(), QStringLiteral("px"),
                                   QStringLiteral("1366"));
    const QCommandLineOption height(QStringLiteral("height"), QString(), QStringLiteral("px"),
                                    QStringLiteral("1024"));
    parser.addOptions({width, height});
    parser.parse(arguments);
    const int w = std::clamp(parser.value(width).toInt(), 320, 8192);
    const int h = std::clamp(parser.value(height).toInt(), 320, 8192);
    return QSize(w, h);
}

} // namespace

int main(int argc, char **argv)
{
    cloud::configureSqlite();
    platform::testing::useOffscreenScreens({requestedSize(argc, argv)});
    platform::prepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmoraDesk"));
    platform::applyStyle(app);
    platform::setAnimationsEnabled(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renders a screen to a PNG. SCENE: login, settings, dayboard, calendar, "
                       "billingsearch, props, or a scene identifier of the storyboard."));
    parser.addHelpOption();
    const QCommandLineOption storeOption(
        QStringLiteral("store"),
        QStringLiteral("render against this store instead of a fresh "
                       "demonstration store"),
        QStringLiteral("uri"));
    parser.addOption(storeOption);
    const QCommandLineOption widthOption(QStringLiteral("width"),
                                         QStringLiteral("window width in pixels (default 1366)"),
                                         QStringLiteral("px"), QStringLiteral("1366"));
    const QCommandLineOption heightOption(QStringLiteral("height"),
                                          QStringLiteral("window height in pixels (default 1024)"),
                                          QStringLiteral("px"), QStringLiteral("1024"));
    parser.addOption(widthOption);
    parser.addOption(heightOption);
    parser.addPositionalArgument(QStringLiteral("scene"), QStringLiteral("what to render"));
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("PNG file to write"));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2)
        return fail(QStringLiteral("usage: velmora-render SCENE OUT.png"), 2);
    const QString scene = args.at(0);
    const QString out = args.at(1);

    QTemporaryDir temp;
    cloud::CloudOptions options;
    options.store = parser.isSet(storeOption)
                        ? parser.value(storeOption)
                        : QStringLiteral("sqlite:") + temp.filePath(QStringLiteral("demo.sqlite"));
    // A store of the clinic's is shown as it is: nothing is written into its files.
    options.readOnly = parser.isSet(storeOption);
    QString error;
    if (!cloud::CloudApp::configure(options, &error))
        return fail(error);
    if (!parser.isSet(storeOption) &&
        !model::seedDemoData(cloud::Firestore::firestore(), platform::Clock::now(), &error))
        return fail(QStringLiteral("demonstration data: ") + error);

    Shell::registerAllScenes();
    platform::MainWindow window;
    bool widthOk = false;
    bool heightOk = false;
    const int width = parser.value(widthOption).toInt(&widthOk);
    const int height = parser.value(heightOption).toInt(&heightOk);
    if (!widthOk || !heightOk || width < 320 || height < 320 || width > 8192 || height > 8192)
        return fail(QStringLiteral("--width and --height take a number of pixels, 320 to 8192"), 2);
    window.resize(width, height);
    window.show();
    window.makeKeyWindow();

    // Qt's own dialogs and the date picker, as the desk opens them, drawn alone.
    if (scene.startsWith(QLatin1String("qt-"))) {
        QPrinter printer(QPrinter::HighResolution);
        std::unique_ptr<QWidget> dialog;
        if (scene == QLatin1String("qt-filedialog")) {
            auto files = std::make_unique<QFileDialog>(
                &window, QObject::tr("Choose a photo"), QDir::tempPath(),
                QObject::tr("Images (*.jpg *.jpeg *.png *.bmp *.gif *.webp *.tif *.tiff)"));
            files->setOption(QFileDialog::DontUseNativeDialog);
            files->setViewMode(QFileDialog::Detail);
            dialog = std::move(files);
        } else if (scene == QLatin1String("qt-printdialog")) {
            dialog = std::make_unique<QPrintDialog>(&printer, &window);
            dialog->setWindowTitle(QObject::tr("Print receipt"));
        } else if (scene == QLatin1String("qt-messagebox")) {
            dialog =
                std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Not saved"),
                                              QStringLiteral("The photo could not be stored."),
                                              QMessageBox::Retry | QMessageBox::Cancel, &window);
        } else if (scene == QLatin1String("qt-datepicker")) {
            auto panel = std::make_unique<platform::DatePanel>();
            panel->setMaximumDate(platform::Clock::now().date());
            panel->setMinimumDate(platform::Clock::now().date().addYears(-10));
            panel->resize(500, 420);
            dialog = std::move(panel);
        } else {
            return fail(QStringLiteral("no scene named \"%1\"").arg(scene), 2);
        }
        dialog->show();
        platform::testing::waitUntil([] { return false; }, 500);
        platform::testing::drainEvents();
        if (!dialog->grab().save(out, "PNG"))
            return fail(QStringLiteral("cannot write %1").arg(out));
        QTextStream(stdout) << out << '\n';
        return 0;
    }

    const QHash<QString, int> tabs = {{QStringLiteral("dayboard"), 0},
                                      {QStringLiteral("calendar"), 1},
                                      {QStringLiteral("billingsearch"), 2},
                                      {QStringLiteral("props"), 3},
                                      {QStringLiteral("settings"), -1}}; // the last tab
    if (scene == QLatin1String("login")) {
        window.setRootViewController(Shell::makeInitialViewController());
    } else {
        auto bar = Shell::makeMainTabBar();
        platform::TabBarController *tabBar = bar.get();
        window.setRootViewController(std::move(bar));
        if (tabs.contains(scene)) {
            const int index = tabs.value(scene);
            tabBar->setSelectedIndex(index >= 0 ? index
                                                : int(tabBar->viewControllers().size()) - 1);
        } else if (scene == QLatin1String("selectDateViewType")) {
            // The day board's own chooser, anchored under its button.
            platform::testing::waitUntil([&] { return !platform::BusyOverlay::isShown(&window); },
                                         10000);
            auto *nav =
                qobject_cast<platform::NavigationController *>(tabBar->viewControllers().value(0));
            auto *board =
                nav ? qobject_cast<dayboard::homeVC *>(nav->viewControllers().value(0)) : nullptr;
            if (!board)
                return fail(QStringLiteral("no day board to present the chooser"), 2);
            board->selectviewType();
        } else {
            auto vc = platform::Storyboard::main().instantiateViewController(scene);
            if (!vc)
                return fail(QStringLiteral("no scene named \"%1\"").arg(scene), 2);
            // Popups show the day board behind them: let it load first.
            platform::testing::waitUntil([&] { return !platform::BusyOverlay::isShown(&window); },
                                         10000);
            platform::testing::drainEvents();
            // Screens of one appointment show the store's first one that has a patient picture
            // and complaints, else its first.
            const bool receipt = scene == QLatin1String("showconsultation");
            if (dynamic_cast<AppointmentHandoff *>(vc.get()) && !receipt) {
                const model::AppointmentPtr chosen = firstAppointment(
                    [](const model::AppointmentPtr &r) {
                        return r->patientSymptoms && !r->patientSymptoms->isEmpty() &&
                               !r->appointmentInformation.value_or(QString()).isEmpty();
                    },
                    true);
                if (chosen)
                    handAppointment(vc.get(), chosen);
            }
            // Booking screens show the slot they book.
            if (vc->metaObject()->indexOfProperty("selectDate") >= 0) {
                vc->setProperty("selectDate",
                                platform::Clock::now().toString(QStringLiteral("dd/MM/yyyy")));
                vc->setProperty("selectTime", QStringLiteral("04:00PM - 05:00PM"));
            }
            // The receipt viewer shows the store's first paid appointment; payment and contact
            // screens a demonstration appointment.
            if (receipt) {
                if (model::AppointmentPtr record = firstPaidAppointment())
                    handAppointment(vc.get(), record);
                else
                    QTextStream(stderr) << "render: no appointment of the store holds a receipt\n";
            } else if (dynamic_cast<AmountHandoff *>(vc.get()) ||
                       dynamic_cast<ContactHandoff *>(vc.get())) {
                model::AppointmentPtr record = demoAppointment();
                if (record)
                    handAppointment(vc.get(), record);
                if (auto *amount = dynamic_cast<AmountHandoff *>(vc.get()))
                    amount->setAmount(QStringLiteral("500"));
                if (auto *contact = dynamic_cast<ContactHandoff *>(vc.get()); contact && record)
                    contact->setContact(record->patientNumber, record->patientMail);
            }
            // Dimmed popups are presented over the current screen by their presenters.
            // Popovers stand over their presenter at the size it gives them.
            const QHash<QString, QSize> popovers = {
                {QStringLiteral("choosecomplaint"), {600, 500}},
                {QStringLiteral("message_preferance"), {200, 200}}};
            if (popovers.contains(scene)) {
                vc->setModalPresentationStyle(platform::ModalPresentationStyle::Popover);
                vc->setPreferredContentSize(popovers.value(scene));
                platform::PopoverPresentationController *popover =
                    vc->popoverPresentationController();
                popover->setBackgroundColor(Qt::white);
                QWidget *source = tabBar->selectedViewController();
                popover->setSourceView(source);
                popover->setSourceRect(QRect(source->rect().center(), QSize(0, 0)));
                popover->setPermittedArrowDirections({});
            }
            vc->loadViewIfNeeded();
            const QColor background = vc->backgroundColor();
            if (vc->modalPresentationStyle() == platform::ModalPresentationStyle::FullScreen &&
                background.isValid() && background.alpha() < 255)
                vc->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
            platform::ViewController *shown = vc.get();
            tabBar->present(std::move(vc), false);
            // The search shows what typing finds.
            if (auto *search = shown->findChild<QLineEdit *>(QStringLiteral("searchview"))) {
                platform::testing::waitUntil(
                    [&] { return !platform::BusyOverlay::isShown(&window); }, 10000);
                search->setText(QStringLiteral("a"));
            }
        }
    }

    // Let listeners deliver their first snapshots, and pictures and pages arrive or be given up.
    platform::testing::waitUntil([&] { return !platform::BusyOverlay::isShown(&window); }, 10000);
    platform::testing::waitUntil([] { return false; }, 800);
    waitForScene(&window);
    platform::testing::drainEvents();

    if (!window.grab().save(out, "PNG"))
        return fail(QStringLiteral("cannot write %1").arg(out));
    QTextStream(stdout) << out << '\n';
    // Pictures still loading are given up, so the renderer ends now whatever they are.
    platform::ImageLoader::shared().shutdown();
    window.setRootViewController(nullptr);
    platform::testing::drainEvents();
    cloud::CloudApp::reset();
    return 0;
}
