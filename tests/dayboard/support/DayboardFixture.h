#pragma once

// The day board in a real window (inside a navigation controller, as tab 0 of a tab bar whose
// tab 1 stands in for the week calendar) over a fresh SQLite store in a temporary folder, with
// the clock and time zone fixed.

#include "dayboard/AppointmentHandoff.h"
#include "dayboard/RescheduleTarget.h"
#include "dayboard/homeVC.h"

#include "cloud/Firestore.h"
#include "platform/MainWindow.h"
#include "platform/TabBarController.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <memory>

// Stands in for the week calendar.
class FakeCalendar : public platform::ViewController, public dayboard::RescheduleTarget
{
public:
    void setRescheduleSelect(bool on) override { rescheduleSelect = on; }
    void setRescheduleObject(model::AppointmentPtr appointment) override
    {
        rescheduleObject = std::move(appointment);
    }
    std::optional<bool> rescheduleSelect;
    model::AppointmentPtr rescheduleObject;
};

// Stands in for the screens of other subsystems that the board opens by scene identifier.
class FakeScreen : public platform::ViewController,
                   public dayboard::AppointmentHandoff,
                   public dayboard::AmountHandoff,
                   public dayboard::ContactHandoff
{
public:
    explicit FakeScreen(QString scene) : scene(std::move(scene)) {}
    void setAppointmentObject(model::AppointmentPtr a) override { appointment = std::move(a); }
    void setAmount(const QString &a) override { amount = a; }
    void setContact(const std::optional<QString> &n, const std::optional<QString> &m) override
    {
        number = n;
        mail = m;
    }
    QString scene;
    model::AppointmentPtr appointment;
    std::optional<QString> amount, number, mail;
};

class DayboardFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static QTimeZone zone();
    // 3 March 2026 at `time` in the test zone (the fixed "now" is 10:00 that day).
    static QDateTime today(QTime time);

    cloud::Firestore &db();
    QString storePath() const;

    // A booked-style appointment document at `at` (only the keys given; status when >= 0).
    static cloud::Data appointment(const QString &first, const QString &last, qint64 status,
                                   const QDateTime &at);
    void put(const QString &id, const cloud::Data &data);
    void update(const QString &id, const cloud::Data &fields);
    void remove(const QString &id);
    cloud::Data fetch(const QString &id);

    // Shows the board and waits for its first snapshot (unless told not to). Its timed popups
    // close after a quarter second.
    dayboard::homeVC *openBoard(bool waitForFirstSnapshot = true);
    dayboard::homeVC *board() const { return m_board; }
    platform::TabBarController *tabs() const { return m_tabs; }
    FakeCalendar *calendar() const { return m_calendar; }
    platform::MainWindow *window() const { return m_window.get(); }

    // Row of the appointment in the shown list, -1 when not shown.
    int rowOf(const QString &id) const;
    QStringList shownIds() const;
    QStringList offered(const QString &id, platform::SwipeEdge edge) const;
    // Swipes the row open and taps the action, like the receptionist.
    bool swipe(const QString &id, platform::SwipeEdge edge, const QString &title);
    // The screen presented over the board's hierarchy, as T (nullptr when none or another).
    template <class T> T *presented() const
    {
        return m_tabs ? dynamic_cast<T *>(m_tabs->presentedViewController()) : nullptr;
    }
    // Registers a FakeScreen under `scene` and returns the last one built.
    void fakeScene(const QString &scene);
    FakeScreen *lastFake() const { return m_lastFake; }

    static bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 5000)
    {
        return platform::testing::waitUntil(pred, timeoutMs);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<platform::MainWindow> m_window;
    platform::TabBarController *m_tabs = nullptr;
    dayboard::homeVC *m_board = nullptr;
    FakeCalendar *m_calendar = nullptr;
    FakeScreen *m_lastFake = nullptr;
    QStringList m_fakeScenes;
};
