// The desk's start: it seeds nothing into a store by itself, a demonstration start fills its
// store and says so, a store locked by another program is waited for, and what stops the start
// is shown in full.

#include "app/AppDelegate.h"
#include "app/ScreenHandoffs.h"
#include "app/loginVC.h"
#include "cloud/CloudApp.h"
#include "cloud/Firestore.h"
#include "cloud/SqliteBackend.h"
#include "model/FirebaseAppointmentObject.h"
#include "platform/AlertController.h"
#include "platform/MainWindow.h"
#include "platform/Storyboard.h"
#include "shell/DemonstrationBadge.h"
#include "shell/Shell.h"
#include "shell/Startup.h"
#include "shell/StartupErrorView.h"
#include "shell/StoreWaitView.h"
#include "support/StoreLock.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Each test gets a new MainWindow, a new AppDelegate and its own temporary directory; CloudApp is
// reset before and after, so no store opened by one test carries into the next.
class DeskStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cloud::CloudApp::reset();
        m_window = std::make_unique<platform::MainWindow>();
        m_window->resize(1366, 1024);
        m_window->show();
    }
    void TearDown() override
    {
        // The window goes before the cloud reset, and drainEvents lets deferred deletions run
        // first.
        m_window.reset();
        platform::testing::drainEvents();
        cloud::CloudApp::reset();
        // The configuration goes back to its defaults, so a test that changed it leaves nothing
        // behind.
        Shell::setConfiguration(AppConfiguration{});
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // As when the desk is started again.
    void restart()
    {
        // Window and delegate are destroyed, events are drained and the cloud app is reset before
        // the new ones are made; the new window is not shown, and tests that need it shown do that
        // themselves.
        m_window.reset();
        m_delegate.reset();
        platform::testing::drainEvents();
        cloud::CloudApp::reset();
        m_delegate = std::make_unique<AppDelegate>();
        m_window = std::make_unique<platform::MainWindow>();
    }

    // Options are given as config path, store location and demonstration flag.
    bool start(const Startup::Options &options, QString *error = nullptr)
    {
        Startup::Options o = options;
        // An empty config path becomes a file in the temporary directory that is never created, so
        // each start reads a path under the test's control.
        if (o.configPath.isEmpty())
            o.configPath = path("none.conf");
        QString why;
        const bool ok = Startup::start(*m_window, *m_delegate, o, &why);
        if (error)
            *error = why;
        return ok;
    }
    int appointments()
    {
        // -1 means no answer yet and -2 means the query gave no snapshot; the wait lasts up to
        // 5000 ms and then returns whatever count is there.
        int count = -1;
        cloud::Firestore::firestore()
            .collection("appointments")
            .getDocuments([&](const cloud::QuerySnapshot *s, const cloud::Error *) {
                count = s ? int(s->documents().size()) : -2;
            });
        EXPECT_TRUE(platform::testing::waitUntil([&] { return count != -1; }, 5000));
        return count;
    }
    DemonstrationBadge *badge() const { return m_window->findChild<DemonstrationBadge *>(); }
    StartupErrorView *errorView() const { return m_window->findChild<StartupErrorView *>(); }
    StoreWaitView *waitView() const { return m_window->findChild<StoreWaitView *>(); }

    QTemporaryDir m_dir;
    std::unique_ptr<AppDelegate> m_delegate = std::make_unique<AppDelegate>();
    std::unique_ptr<platform::MainWindow> m_window;
};

TEST_F(DeskStart, AGivenStoreIsOpenedAsItIs)
{
    // A store path that does not exist yet is created and left empty: no appointments, no badge,
    // and no "demonstration" in the title.
    ASSERT_TRUE(start({{}, "sqlite:" + path("clinic/store.sqlite"), false}));
    EXPECT_TRUE(QFile::exists(path("clinic/store.sqlite")));
    EXPECT_EQ(appointments(), 0);
    EXPECT_EQ(badge(), nullptr);
    EXPECT_FALSE(m_window->windowTitle().contains("demonstration"));
    EXPECT_NE(qobject_cast<loginVC *>(m_window->rootViewController()), nullptr);
}

TEST_F(DeskStart, ADemonstrationStartFillsItsStoreAndSaysSo)
{
    ASSERT_TRUE(start({{}, "sqlite:" + path("demo/store.sqlite"), true}));
    const int seeded = appointments();
    EXPECT_GT(seeded, 0);
    EXPECT_EQ(m_window->windowTitle(), "VelmoraDesk — demonstration data");
    ASSERT_NE(badge(), nullptr);
    EXPECT_EQ(badge()->text(), "Demonstration data");
    // It stays in view above what is shown later, and lets taps through.
    auto alert = std::make_unique<platform::AlertController>(QString(), "Saved");
    alert->addAction("OK");
    // An alert is presented on top so that the badge can be checked above a later screen.
    m_window->rootViewController()->present(std::move(alert), false);
    ASSERT_TRUE(platform::testing::waitUntil(
        [this] { return platform::AlertController::current(m_window.get()) != nullptr; }, 2000));
    platform::testing::drainEvents();
    EXPECT_TRUE(badge()->isVisible());
    // The badge is the window's last child, which puts it above the screens and alerts added
    // before it.
    EXPECT_EQ(m_window->children().constLast(), badge());
    EXPECT_TRUE(badge()->testAttribute(Qt::WA_TransparentForMouseEvents));
    m_window->resize(1024, 1366);
    platform::testing::drainEvents();
    // After a turn to 1024x1366, the badge still ends at the window's right edge, x 1023.
    EXPECT_EQ(badge()->geometry().right(), m_window->width() - 1);

    // A later start keeps what was done in the demonstration.
    restart();
    ASSERT_TRUE(start({{}, "sqlite:" + path("demo/store.sqlite"), true}));
    EXPECT_EQ(appointments(), seeded);
}

TEST_F(DeskStart, TheDemonstrationBadgeCoversNoButtonOfAnyScreen)
{
    ASSERT_TRUE(start({{}, "sqlite:" + path("demo/store.sqlite"), true}));
    ASSERT_NE(badge(), nullptr);
    model::AppointmentPtr appointment;
    // The first seeded appointment is read so that screens needing one can be given it.
    cloud::Firestore::firestore()
        .collection("appointments")
        .getDocuments([&](const cloud::QuerySnapshot *s, const cloud::Error *) {
            if (s && !s->isEmpty())
                appointment = model::appointmentFromDocument(s->documents().constFirst());
        });
    ASSERT_TRUE(platform::testing::waitUntil([&] { return appointment != nullptr; }, 5000));
    // Screens with buttons along their top edge: Timeline, Save, Print, "+ Add", the slot chip.
    const char *scenes[] = {"patientSelected",  "patientregister",   "oldpatientbooking",
                            "showconsultation", "timeline",          "previsit",
                            "billingreport",    "WeekViewController"};
    // Both widths are tried at a height of 1024.
    for (const int width : {1024, 1366}) {
        m_window->resize(width, 1024);
        for (const char *scene : scenes) {
            SCOPED_TRACE(std::to_string(width) + " " + scene);
            auto vc = platform::Storyboard::main().instantiateViewController(scene);
            ASSERT_NE(vc, nullptr);
            if (auto *handoff = dynamic_cast<AppointmentHandoff *>(vc.get()))
                handoff->setAppointmentObject(appointment);
            platform::ViewController *screen = vc.get();
            m_window->rootViewController()->present(std::move(vc), false);
            platform::testing::drainEvents();
            const QRect covered = badge()->geometry();
            EXPECT_TRUE(badge()->isVisible());
            // The screen's whole area, mapped into the window, must not meet the badge, and below
            // that each visible button is checked on its own.
            EXPECT_FALSE(screen->rect()
                             .translated(screen->mapTo(m_window.get(), QPoint(0, 0)))
                             .intersects(covered));
            for (QAbstractButton *button : screen->findChildren<QAbstractButton *>()) {
                if (!button->isVisibleTo(m_window.get()))
                    continue;
                const QRect at(button->mapTo(m_window.get(), QPoint(0, 0)), button->size());
                EXPECT_FALSE(at.intersects(covered)) << button->text().toStdString();
            }
            screen->dismiss(false);
            platform::testing::drainEvents();
        }
    }
}

TEST_F(DeskStart, AStoreLockedByAnotherProgramIsWaitedFor)
{
    using testing_support::StoreLock;
    // Each case holds the store with a different kind of lock, and one of them also starts in
    // demonstration mode.
    const struct
    {
        const char *name;
        StoreLock::Kind kind;
        bool demo;
    } cases[] = {
        {"a write transaction", StoreLock::Kind::Write, false},
        {"an exclusive lock", StoreLock::Kind::Exclusive, false},
        {"an exclusive lock, demonstration", StoreLock::Kind::Exclusive, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        m_window->resize(1024, 768);
        m_window->show();
        const QString store = path(QStringLiteral("locked%1.sqlite").arg(++n));
        {
            QString error;
            ASSERT_TRUE(cloud::SqliteBackend::open(store, &error)) << error.toStdString();
        }
        StoreLock lock(store, c.kind);
        ASSERT_TRUE(lock.held());
        QString error;
        // A locked store is not an error: start returns true with an empty message and waits.
        EXPECT_TRUE(start({{}, "sqlite:" + store, c.demo}, &error));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        // Several tries later it still waits, with its window in use and nothing else shown.
        QTest::qWait(800);
        ASSERT_NE(waitView(), nullptr);
        EXPECT_TRUE(waitView()->isVisible());
        // The wait view fills the window's contents rectangle.
        EXPECT_EQ(waitView()->geometry(), m_window->contentsRect());
        EXPECT_EQ(waitView()->indicator()->maximum(), 0); // runs without an end
        // The message is plain text, so no markup in it is interpreted.
        EXPECT_EQ(waitView()->messageLabel()->textFormat(), Qt::PlainText);
        // Every line of the message shows.
        QLabel *message = waitView()->messageLabel();
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
        EXPECT_TRUE(message->text().contains("opens it by itself"))
            << message->text().toStdString();
        EXPECT_EQ(errorView(), nullptr);
        // Nothing is at the root while the store is locked.
        EXPECT_EQ(m_window->rootViewController(), nullptr);

        lock.release();
        ASSERT_TRUE(platform::testing::waitUntil(
            [this] { return m_window->rootViewController() != nullptr; }, 20000));
        platform::testing::drainEvents();
        EXPECT_EQ(waitView(), nullptr);
        EXPECT_EQ(errorView(), nullptr);
        EXPECT_NE(qobject_cast<loginVC *>(m_window->rootViewController()), nullptr);
        // A demonstration start fills its store only after the wait; a normal start leaves it
        // empty.
        if (c.demo)
            EXPECT_GT(appointments(), 0);
        else
            EXPECT_EQ(appointments(), 0);
    }
}

TEST_F(DeskStart, WhatStopsTheStartIsShownAndTouchesNothing)
{
    const QString contacts = path("contacts.db");
    sqlite3 *db = nullptr;
    // A foreign SQLite database with one unrelated table stands where the store is expected.
    ASSERT_EQ(sqlite3_open(contacts.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE contacts(name TEXT)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    QFile file(contacts);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Its bytes are kept so the test can prove the failed start wrote nothing, even with the
    // demonstration flag set.
    const QByteArray before = file.readAll();
    file.close();

    QString error;
    EXPECT_FALSE(start({{}, "sqlite:" + contacts, true}, &error));
    ASSERT_NE(errorView(), nullptr);
    // The error view shows exactly the message that start returned.
    EXPECT_EQ(errorView()->messageLabel()->text(), error);
    EXPECT_TRUE(error.contains("is not a VelmoraDesk store")) << error.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(m_window->rootViewController(), nullptr);

    restart();
    QFile config(path("desk.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QByteArray::fromHex("00ff13c0de7f"));
    config.close();
    // A config file of non-text bytes stops the start, and the message has to name that file.
    EXPECT_FALSE(start({path("desk.conf"), "sqlite:" + path("unused.sqlite"), false}, &error));
    EXPECT_TRUE(error.contains(path("desk.conf"))) << error.toStdString();
    ASSERT_NE(errorView(), nullptr);
    // The start stops before it reaches the store, so the store file is never created.
    EXPECT_FALSE(QFile::exists(path("unused.sqlite")));
}

TEST_F(DeskStart, TheErrorScreenShowsEveryLine)
{
    QStringList lines;
    // Sixty long lines containing markup check wrapping, scrolling and that tags show as text.
    for (int i = 1; i <= 60; ++i)
        lines << QStringLiteral("Line %1 of what went wrong, long enough to be wrapped at least "
                                "once on the error screen of the desk, <b>not bold</b>.")
                     .arg(i);
    const struct
    {
        QString message;
        QSize window;
    } cases[] = {
        {"The store /srv/velmora/store.sqlite cannot be opened: the disk is full.", {1366, 1024}},
        {lines.mid(0, 3).join('\n'), {1366, 1024}},
        {lines.join('\n'), {1366, 1024}},
        {lines.join(' '), {800, 600}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message.left(40).toStdString());
        // The view is a direct child of the window and is deleted at the end of each case.
        auto *view =
            new StartupErrorView("The desk cannot open its store", c.message, m_window.get());
        m_window->resize(c.window);
        platform::testing::drainEvents();
        QLabel *label = view->messageLabel();
        EXPECT_EQ(label->text(), c.message);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // The error view covers the whole window rectangle.
        EXPECT_EQ(view->geometry(), m_window->rect());
        // The label is as tall as its wrapped text: no line is cut off.
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        // Lines of a readable length, not of the text's first guess.
        const int room = view->scrollArea()->viewport()->width();
        // The label's width lies between 90% of the viewport and the viewport, capped at 760: a
        // room of 1000 gives exactly 760, and a room of 700 gives 630 to 700.
        EXPECT_GE(label->width(), std::min(760, room * 9 / 10)) << room;
        EXPECT_LE(label->width(), std::min(760, room)) << room;
        EXPECT_TRUE(label->isVisible());
        QScrollBar *bar = view->scrollArea()->verticalScrollBar();
        // The first line is in view, and the last can be scrolled to.
        EXPECT_EQ(bar->value(), 0);
        // The scroll range plus the viewport height reaches the label's full wrapped height, so
        // the last line can be scrolled into view.
        EXPECT_GE(bar->maximum() + view->scrollArea()->viewport()->height(),
                  label->heightForWidth(label->width()));
        delete view;
    }
}

} // namespace
