/*
 * Test fixture that runs each day-board test against a fresh SQLite store in its own temporary
 * folder, with animations off and the clock and time zone fixed. SetUp configures the store and
 * registers the board's scenes, and TearDown undoes this after the window is gone. The put,
 * update, remove and fetch helpers act on the appointments collection and block until the store's
 * callback runs, so a test's writes are stored before it opens the board. openBoard builds the
 * window, tab bar and board, and keeps raw pointers into what the window owns for rowOf, offered,
 * swipe and the other queries.
 */
#include "DayboardFixture.h"

#include "dayboard/DayboardScenes.h"

#include "cloud/CloudApp.h"
#include "model/AppointmentFields.h"
#include "platform/Clock.h"
#include "platform/NavigationController.h"
#include "platform/Storyboard.h"

#include <QCoreApplication>

using namespace model;

void DayboardFixture::SetUp()
{
    // These process-wide settings are made before any screen is built, so the board reads the
    // fixed time from its first layout.
    platform::setAnimationsEnabled(false);
    platform::Clock::setTimeZoneForTesting(zone());
    platform::Clock::setForTesting(today(QTime(10, 0)));
    // Each test gets its own folder, so the store starts empty and goes away with the fixture.
    m_dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_dir->isValid());
    QString error;
    // A write blocked by a test's lock gives up after a second, not the desk's five.
    ASSERT_TRUE(cloud::CloudApp::configure(
        {QStringLiteral("sqlite:") + storePath(), {}, true, 1000}, &error))
        << error.toStdString();
    // Scenes go into the shared main storyboard, which TearDown clears so no registration, fakes
    // included, carries over into the next test.
    dayboard::registerDayboardScenes(platform::Storyboard::main());
}

void DayboardFixture::TearDown()
{
    // Popped screens go with deleteLater; let them go before their navigation controller does.
    platform::testing::drainEvents();
    m_window.reset();
    platform::testing::drainEvents();
    platform::Storyboard::main().clear();
    // The store is reset only after the window and its screens are gone, and the clock last.
    cloud::CloudApp::reset();
    platform::Clock::reset();
}

QTimeZone DayboardFixture::zone()
{
    return QTimeZone(QByteArrayLiteral("Asia/Kolkata"));
}

QDateTime DayboardFixture::today(QTime time)
{
    return QDateTime(QDate(2026, 3, 3), time, zone());
}

cloud::Firestore &DayboardFixture::db()
{
    return cloud::Firestore::firestore();
}

QString DayboardFixture::storePath() const
{
    return m_dir->filePath(QStringLiteral("store.sqlite"));
}

cloud::Data DayboardFixture::appointment(const QString &first, const QString &last, qint64 status,
                                         const QDateTime &at)
{
    // Only these six keys are set; the time is display text such as 09:00 AM, and the date is a
    // Timestamp of the same moment.
    cloud::Data d{{AppointmentKey::patientFirstName, first},
                  {AppointmentKey::patientLastName, last},
                  {AppointmentKey::patientGender, QStringLiteral("Female")},
                  {AppointmentKey::patientAge, qint64(41)},
                  {AppointmentKey::appointmentTime, at.toString(QStringLiteral("hh:mm AP"))},
                  {AppointmentKey::appointmentDate, cloud::Timestamp::fromDateTime(at)}};
    // A negative status leaves the key out, so passing -1 gives a document with no status field.
    if (status >= 0)
        d.insert(AppointmentKey::appointmentStatus, status);
    return d;
}

namespace {
// Starts the write and runs the event loop until its completion fires; returns false on timeout,
// and fills error only when the store reports one.
bool waitForWrite(const std::function<void(cloud::Completion)> &write, QString *error)
{
    bool done = false;
    write([&](const cloud::Error *e) {
        done = true;
        if (e)
            *error = e->toString();
    });
    return platform::testing::waitUntil([&] { return done; });
}
} // namespace

void DayboardFixture::put(const QString &id, const cloud::Data &data)
{
    QString error;
    // The write must finish in time and report no error, or this helper records a fatal failure
    // and returns.
    ASSERT_TRUE(waitForWrite(
        [&](cloud::Completion c) {
            db().collection(kAppointmentsCollection).document(id).setData(data, c);
        },
        &error));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
}

void DayboardFixture::update(const QString &id, const cloud::Data &fields)
{
    QString error;
    ASSERT_TRUE(waitForWrite(
        [&](cloud::Completion c) {
            db().collection(kAppointmentsCollection).document(id).updateData(fields, c);
        },
        &error));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
}

void DayboardFixture::remove(const QString &id)
{
    QString error;
    ASSERT_TRUE(waitForWrite(
        [&](cloud::Completion c) {
            db().collection(kAppointmentsCollection).document(id).deleteDocument(c);
        },
        &error));
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
}

cloud::Data DayboardFixture::fetch(const QString &id)
{
    // A missing document and a failed read both leave data empty, and done is set either way so
    // the wait ends.
    bool done = false;
    cloud::Data data;
    db().collection(kAppointmentsCollection)
        .document(id)
        .getDocument([&](const cloud::DocumentSnapshot *s, const cloud::Error *) {
            if (s && s->exists())
                data = s->data();
            done = true;
        });
    // EXPECT and not ASSERT, because gtest's ASSERT cannot be used in a function that returns a
    // value; on timeout the empty Data comes back.
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return data;
}

dayboard::homeVC *DayboardFixture::openBoard(bool waitForFirstSnapshot)
{
    m_window = std::make_unique<platform::MainWindow>();
    m_window->resize(1366, 1024);
    // Once moved, the board and calendar are owned by the tab bar inside the window; m_board and
    // m_calendar stay valid only until TearDown resets the window.
    auto board = std::make_unique<dayboard::homeVC>();
    m_board = board.get();
    // Timed popups close after a quarter second, which keeps tests that wait for them short.
    m_board->setTimedPopupSeconds(0.25);
    auto calendar = std::make_unique<FakeCalendar>();
    m_calendar = calendar.get();
    std::vector<std::unique_ptr<platform::ViewController>> tabs;
    tabs.push_back(std::make_unique<platform::NavigationController>(std::move(board)));
    tabs.push_back(std::move(calendar));
    auto tabBar = std::make_unique<platform::TabBarController>();
    m_tabs = tabBar.get();
    m_tabs->setViewControllers(std::move(tabs));
    m_window->setRootViewController(std::move(tabBar));
    m_window->show();
    m_window->makeKeyWindow();
    // When the caller does not wait, loaded is true at once and the check passes.
    const bool loaded = !waitForFirstSnapshot || waitUntil([this] {
        return m_board->isViewLoaded() && m_board->isLoaded();
    });
    EXPECT_TRUE(loaded);
    platform::testing::drainEvents();
    return m_board;
}

int DayboardFixture::rowOf(const QString &id) const
{
    // Rows are indexes into the board's shown array, all in section 0.
    return dayboard::indexOfId(m_board->FirebaseAppointmentArray, id);
}

QStringList DayboardFixture::shownIds() const
{
    QStringList ids;
    for (const auto &r : m_board->FirebaseAppointmentArray)
        ids << r->appointmentId.value_or(QString());
    return ids;
}

QStringList DayboardFixture::offered(const QString &id, platform::SwipeEdge edge) const
{
    QStringList titles;
    const int row = rowOf(id);
    // An id that is not on the board gets no actions, and no row -1 is ever touched.
    if (row < 0)
        return titles;
    const auto config = m_board->homeTableView->swipeActions(platform::IndexPath{0, row}, edge);
    for (const auto &a : config.actions)
        titles << a.title();
    return titles;
}

bool DayboardFixture::swipe(const QString &id, platform::SwipeEdge edge, const QString &title)
{
    const int row = rowOf(id);
    if (row < 0)
        return false;
    return m_board->homeTableView->triggerSwipeAction(platform::IndexPath{0, row}, edge, title);
}

void DayboardFixture::fakeScene(const QString &scene)
{
    m_fakeScenes << scene;
    // Each instantiation builds a new FakeScreen and records it, so lastFake points at the latest
    // one; the factory captures this, and TearDown clears the storyboard before the fixture goes.
    platform::Storyboard::main().registerScene(scene, [this, scene] {
        auto screen = std::make_unique<FakeScreen>(scene);
        m_lastFake = screen.get();
        return screen;
    });
}
