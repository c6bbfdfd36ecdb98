/*
 * Gives each GUI test a fresh store file and documents folder inside a new temporary folder, the
 * configured scenes and a shown main window, and takes them down again in TearDown. SetUp points
 * the cloud layer at an SQLite file in that folder, turns animations off and swaps in a cheap
 * sign-in hash before it builds the window. TearDown works in the opposite order: the window goes
 * first, then the shared singletons are reset, and the folder is deleted last. The store helpers
 * turn callback-based calls into blocking ones by spinning `waitUntil` on a flag the callback
 * sets, and `signIn` drives the real sign-in screen's fields and button.
 */
#include "AppFixture.h"

#include "app/Extension.h"
#include "app/loginVC.h"
#include "cloud/CloudApp.h"
#include "model/AppointmentFields.h"
#include "model/DemoData.h"
#include "platform/Clock.h"
#include "platform/OrientationLock.h"
#include "shell/Shell.h"

#include <QLineEdit>
#include <QPushButton>

void AppFixture::SetUp()
{
    // A new folder for each test, so no store file or document carries over from an earlier test.
    m_dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_dir->isValid());
    // Reset before configuring, so a configuration left by an earlier test cannot linger into this
    // one.
    cloud::CloudApp::reset();
    cloud::CloudOptions options;
    // The store is named by the "sqlite:" prefix followed by the file path inside the temporary
    // folder.
    options.store = QStringLiteral("sqlite:") + storePath();
    // A write blocked by a test's lock gives up soon; only the test's own connections compete.
    options.busyTimeoutMs = kStoreBusyTimeoutMs;
    QString error;
    ASSERT_TRUE(cloud::CloudApp::configure(options, &error)) << error.toStdString();
    Extension::setDocumentsFolderForTesting(m_dir->filePath(QStringLiteral("documents")));

    platform::setAnimationsEnabled(false);
    // The lambda is called at once to build the configuration in one expression; only the sign-in
    // hash differs from a default AppConfiguration.
    Shell::setConfiguration([] {
        AppConfiguration c;
        c.signInHash = QString::fromLatin1(kCheapSignInHash);
        return c;
    }());
    Shell::registerAllScenes();
    m_window = std::make_unique<platform::MainWindow>();
    m_window->resize(1366, 1024);
    m_window->show();
    m_window->makeKeyWindow();
}

void AppFixture::TearDown()
{
    // The window goes while the store and folder it may use still exist, and pending events are
    // drained before the singletons they could touch are reset.
    m_window.reset();
    platform::testing::drainEvents();
    // Turned off again because a test may have switched animations on through setAnimated.
    platform::setAnimationsEnabled(false);
    cloud::CloudApp::reset();
    platform::Clock::reset();
    platform::OrientationLock::reset();
    Extension::setDocumentsFolderForTesting({});
    // Deleted last, after the store has been reset, so its file is no longer in use.
    m_dir.reset();
}

cloud::Firestore &AppFixture::db()
{
    return cloud::Firestore::firestore();
}

QString AppFixture::storePath() const
{
    return m_dir->filePath(QStringLiteral("store.sqlite"));
}

void AppFixture::seedDemo()
{
    QString error;
    // A failed ASSERT here only leaves this helper, so callers check HasFatalFailure, as
    // signedInOnDemoWeek does.
    ASSERT_TRUE(model::seedDemoData(db(), platform::Clock::now(), &error)) << error.toStdString();
}

void AppFixture::put(const QString &collection, const QString &id, const cloud::Data &data)
{
    bool done = false;
    QString failure;
    // A null error means the write succeeded; either way `done` ends the wait below.
    db().collection(collection).document(id).setData(data, [&](const cloud::Error *e) {
        if (e)
            failure = e->message;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; })) << "write timed out";
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
}

cloud::DocumentSnapshot AppFixture::fetch(const QString &collection, const QString &id)
{
    bool done = false;
    cloud::DocumentSnapshot result;
    db().collection(collection)
        .document(id)
        .getDocument([&](const cloud::DocumentSnapshot *snapshot, const cloud::Error *) {
            if (snapshot)
                result = *snapshot;
            done = true;
        });
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(waitUntil([&] { return done; })) << "read timed out";
    return result;
}

model::AppointmentPtr AppFixture::firstAppointment()
{
    // Shared with the callback, which may still come after the wait gave up.
    auto found = std::make_shared<model::AppointmentPtr>();
    db().collection(model::kAppointmentsCollection)
        .getDocuments([found](const cloud::QuerySnapshot *s, const cloud::Error *) {
            // Keeps the first document the query returns; an empty result leaves the pointer null.
            if (s && !s->isEmpty())
                *found = model::appointmentFromDocument(s->documents().constFirst());
        });
    // A timeout is not reported here; the caller just receives null.
    waitUntil([&] { return *found != nullptr; });
    return *found;
}

model::AppointmentPtr AppFixture::signedInOnDemoWeek()
{
    seedDemo();
    // seedDemo's ASSERT only returned from seedDemo, so the fatal failure has to be checked here.
    if (::testing::Test::HasFatalFailure())
        return nullptr;
    if (!signIn()) {
        ADD_FAILURE() << "the demonstration sign-in was refused";
        return nullptr;
    }
    model::AppointmentPtr first = firstAppointment();
    if (!first)
        ADD_FAILURE() << "no appointment of the demonstration week was read";
    return first;
}

void AppFixture::showSignIn()
{
    m_window->setRootViewController(Shell::makeInitialViewController());
}

bool AppFixture::signIn(const QString &name, const QString &password)
{
    // Reuses the sign-in screen when it is already the root; the second cast returns false if the
    // initial controller is something else.
    if (!qobject_cast<loginVC *>(m_window->rootViewController()))
        showSignIn();
    auto *login = qobject_cast<loginVC *>(m_window->rootViewController());
    if (!login)
        return false;
    login->nameTF->setText(name);
    login->passcodeTF->setText(password);
    login->loginButton->click();
    // The check ends in the tab bar or in an alert; waiting for either keeps a refused sign-in
    // quick and a slow machine's hash check from looking like a refusal.
    waitUntil(
        [this] {
            return tabBar() != nullptr ||
                   platform::AlertController::current(m_window.get()) != nullptr;
        },
        30000);
    // True only for the tab bar; an alert or a 30 s timeout both give false.
    return tabBar() != nullptr;
}

void AppFixture::setAnimated(bool on)
{
    platform::setAnimationsEnabled(on);
}

std::string transitionsName(const ::testing::TestParamInfo<bool> &info)
{
    // Becomes the suffix of each parameterized test's name.
    return info.param ? "Animated" : "Instant";
}

platform::TabBarController *AppFixture::tabBar() const
{
    // Null while the root is any other controller, such as the sign-in screen.
    return qobject_cast<platform::TabBarController *>(m_window->rootViewController());
}

platform::AlertController *AppFixture::waitForAlert(int timeoutMs) const
{
    waitUntil([this] { return platform::AlertController::current(m_window.get()) != nullptr; },
              timeoutMs);
    // Looked up again after the wait, so the result is null when the wait timed out.
    return platform::AlertController::current(m_window.get());
}
