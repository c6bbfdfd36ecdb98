/*
 * Builds the main storyboard and the first screens the shell shows. registerAllScenes fills the
 * shared Storyboard::main() with every subsystem's scenes and installs the binders that let the
 * day board, calendar and patient screens reach one another. It also registers the "loggedIn" and
 * "logout" segues, which swap the window's root for the tab bar or the sign-in screen. The
 * configuration is a single function-local static that setConfiguration overwrites. The contact
 * scene takes its chat host at registration, so setConfiguration has to come before
 * registerAllScenes.
 */
#include "Shell.h"

#include "app/ScreenHandoffs.h"
#include "app/SettingsVC.h"
#include "app/loginVC.h"

#include "billing/BillingScenes.h"
#include "billing/PaymentScenes.h"
#include "calendar/CalendarScenes.h"
#include "calendar/SceneHandoffs.h"
#include "calendar/WeekViewController.h"
#include "calendar/chooseComplaintViewController.h"
#include "clinical/ClinicalScenes.h"
#include "dayboard/DayboardScenes.h"
#include "dayboard/selectDateViewTypeViewController.h"
#include "messaging/ContactScene.h"
#include "messaging/MessagingScenes.h"
#include "patients/PatientScenes.h"

#include "platform/Images.h"
#include "platform/MainWindow.h"
#include "platform/NavigationController.h"
#include "platform/Storyboard.h"
#include "platform/TabBarController.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

AppConfiguration &config()
{
    // Built from the defaults on the first call only. setConfiguration assigns over it, so the
    // reference that configuration() returns stays valid and shows later changes.
    static AppConfiguration c = [] {
        AppConfiguration d;
        d.store = AppConfiguration::defaultStore();
        d.chatHost = AppConfiguration::defaultChatHost();
        d.signInHash = QString::fromLatin1(AppConfiguration::kDefaultSignInHash);
        return d;
    }();
    return c;
}

// Stands in for a tab whose screens are not part of this build.
class PlaceholderVC : public platform::ViewController
{
public:
    explicit PlaceholderVC(const QString &title)
    {
        setTitle(title);
        // The tab shows the same title that makeMainTabBar passed in.
        setTabBarItem({title, {}, 0});
    }

protected:
    void viewDidLoad() override
    {
        // The layout is built when the view loads, and it centres the title as the only content.
        auto *l = new QVBoxLayout(this);
        auto *label = new QLabel(title(), this);
        label->setAlignment(Qt::AlignCenter);
        l->addWidget(label);
    }
};

std::unique_ptr<platform::ViewController> sceneOrPlaceholder(const QString &id,
                                                             const QString &title)
{
    // A null result means the id is not registered. The placeholder then takes its place, so the
    // tab bar gets a tab for that id either way.
    if (auto vc = platform::Storyboard::main().instantiateViewController(id))
        return vc;
    return std::make_unique<PlaceholderVC>(title);
}

void switchRoot(platform::ViewController *source, std::unique_ptr<platform::ViewController> to)
{
    // Falls back to the key window when `source` is null or not in a window. When neither is
    // found, `to` is destroyed at the end of this function.
    platform::MainWindow *window = platform::MainWindow::of(source);
    if (!window)
        window = platform::MainWindow::keyWindow();
    if (window)
        window->setRootViewController(std::move(to));
}

// The week calendar as the day board reaches it: a reschedule target.
class WeekCalendarTab : public calendar::WeekViewController, public RescheduleTarget
{
public:
    // Both overrides forward the RescheduleTarget interface to the week view's own methods, so the
    // day board can start a reschedule without knowing the calendar class.
    void setRescheduleSelect(bool on) override { WeekViewController::setRescheduleSelect(on); }
    void setRescheduleObject(model::AppointmentPtr appointment) override
    {
        WeekViewController::setRescheduleObject(std::move(appointment));
    }
};

// Lets the day board's date-view type chooser report to the calendar.
bool bindCalendarToChooser(platform::ViewController *scene, pageChoserDelegate *delegate)
{
    // Any other scene casts to null and is left unbound, and the caller gets false.
    auto *chooser = qobject_cast<dayboard::selectDateViewTypeViewController *>(scene);
    if (!chooser || !delegate)
        return false;
    chooser->setPageChooser(delegate);
    return true;
}

// Hands the calendar's complaint chooser's answer to a patient screen.
class ComplaintAnswer : public QObject, public calendar::chooseComplaintDelegateProtocol
{
public:
    ComplaintAnswer(patients::ComplaintChosen chosen, QObject *owner)
        : QObject(owner), m_chosen(std::move(chosen))
    {
    }
    void selectComplaint(const QString &symptom, const QString &region) override
    {
        m_chosen(symptom, region);
    }

private:
    patients::ComplaintChosen m_chosen;
};

bool bindComplaintChooser(platform::ViewController *scene, patients::ComplaintChosen chosen)
{
    auto *chooser = qobject_cast<calendar::chooseComplaintViewController *>(scene);
    if (!chooser || !chosen)
        return false;
    // Parented to the chooser, so the answer object is deleted with it.
    chooser->delegate = new ComplaintAnswer(std::move(chosen), chooser); // owned by the chooser
    return true;
}

} // namespace

void Shell::setConfiguration(const AppConfiguration &c)
{
    // Scenes already registered keep what they read earlier, such as the chat host handed to the
    // contact scene.
    config() = c;
}

const AppConfiguration &Shell::configuration()
{
    return config();
}

void Shell::registerAllScenes()
{
    platform::Storyboard &main = platform::Storyboard::main();
    dayboard::registerDayboardScenes(main);
    calendar::registerCalendarScenes(main);
    messaging::registerMessagingScenes(main);
    billing::registerBillingScenes(main);
    billing::registerPaymentScenes(main);
    // Registered under the id that makeMainTabBar looks up, as WeekCalendarTab, so the calendar
    // tab is also a RescheduleTarget.
    main.registerScene<WeekCalendarTab>(QStringLiteral("WeekViewController"));
    // The chat host is read now, not each time a contact screen is made.
    messaging::registerContactScene(main, config().chatHost);
    patients::registerPatientScenes(main);
    clinical::registerClinicalScenes(main);
    // The subsystems store plain function pointers and call them when they open these choosers.
    calendar::setPageChooserBinder(&bindCalendarToChooser);
    patients::setComplaintChooserBinder(&bindComplaintChooser);
    // The contact screen takes the number and address the way the day board hands them.
    calendar::setContactBinder([](platform::ViewController *contact,
                                  const std::optional<QString> &number,
                                  const std::optional<QString> &mail) {
        // ContactHandoff is a plain interface, so dynamic_cast is used instead of qobject_cast.
        // Scenes that do not implement it are ignored.
        if (auto *handoff = dynamic_cast<ContactHandoff *>(contact))
            handoff->setContact(number, mail);
    });
    main.registerScene(QStringLiteral("login"), [] {
        auto vc = std::make_unique<loginVC>();
        // Read at each instantiation, so a later setConfiguration still reaches new sign-in
        // screens.
        vc->setSignInHash(config().signInHash);
        return std::unique_ptr<platform::ViewController>(std::move(vc));
    });
    main.registerScene<SettingsVC>(QStringLiteral("settings"));

    // Both segues ignore their second argument and only replace the window's root.
    main.registerSegue(QStringLiteral("loggedIn"), [](platform::ViewController *source, QObject *) {
        switchRoot(source, makeMainTabBar());
    });
    main.registerSegue(QStringLiteral("logout"), [](platform::ViewController *source, QObject *) {
        switchRoot(source, makeInitialViewController());
    });
}

std::unique_ptr<platform::ViewController> Shell::makeInitialViewController()
{
    // Null when "login" is not registered, so registerAllScenes must run first.
    return platform::Storyboard::main().instantiateViewController(QStringLiteral("login"));
}

std::unique_ptr<platform::TabBarController> Shell::makeMainTabBar()
{
    std::vector<std::unique_ptr<platform::ViewController>> tabs;

    // If "homeVC" is not registered, the placeholder already carries the title "Day board", so
    // only the icon default below is filled in.
    auto board = sceneOrPlaceholder(QStringLiteral("homeVC"), QObject::tr("Day board"));
    platform::TabBarItem boardItem = board->tabBarItem();
    if (boardItem.title.isEmpty())
        boardItem.title = QObject::tr("Day board");
    if (boardItem.icon.isNull())
        boardItem.icon = platform::Images::icon(QStringLiteral("tab_dayboard"));
    // The day board pushes the consent form, case sheet and receipt viewer.
    auto nav = std::make_unique<platform::NavigationController>(std::move(board));
    // The navigation controller is the tab, so the board's item, with its defaults filled in, goes
    // on the wrapper.
    nav->setTabBarItem(boardItem);
    tabs.push_back(std::move(nav));

    auto week = sceneOrPlaceholder(QStringLiteral("WeekViewController"), QObject::tr("Calendar"));
    platform::TabBarItem weekItem = week->tabBarItem();
    if (weekItem.title.isEmpty())
        weekItem.title = QObject::tr("Calendar");
    if (weekItem.icon.isNull())
        weekItem.icon = platform::Images::icon(QStringLiteral("tab_calendar"));
    // The week scene is the tab itself, so the completed item is set back on it.
    week->setTabBarItem(weekItem);
    tabs.push_back(std::move(week));

    // Billing search and props have no other way in: tabs after the calendar.
    tabs.push_back(sceneOrPlaceholder(QStringLiteral("billingsearch"), QObject::tr("Billing")));
    // Placeholders keep their title-only item and get no default icon.
    tabs.push_back(sceneOrPlaceholder(QStringLiteral("props"), QObject::tr("Props")));
    // The chats have no opener of their own: they are tabs before the settings menu.
    for (const QString &chat : {QStringLiteral("internalChatVC"), QStringLiteral("PatientChatVC")})
        if (auto vc = platform::Storyboard::main().instantiateViewController(chat))
            tabs.push_back(std::move(vc));

    // Settings comes after any chat tabs and has no placeholder fallback.
    tabs.push_back(
        platform::Storyboard::main().instantiateViewController(QStringLiteral("settings")));

    auto bar = std::make_unique<platform::TabBarController>();
    // The name lets the tab bar be found with findChild.
    bar->setObjectName(QStringLiteral("mainTabBar"));
    bar->setViewControllers(std::move(tabs));
    return bar;
}
