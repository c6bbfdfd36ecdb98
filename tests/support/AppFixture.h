#pragma once

// One fixture for GUI tests: a fresh store in a temporary folder, the real main window with the
// real scenes, and helpers named after what the receptionist does.

#include "cloud/Firestore.h"
#include "model/FirebaseAppointmentObject.h"
#include "platform/AlertController.h"
#include "platform/MainWindow.h"
#include "platform/TabBarController.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

class AppFixture : public ::testing::Test
{
protected:
    // The sign-in value "brisk" hashed at Argon2id's lowest cost, for the screens' tests: they
    // check what is compared, not the hash's cost (the default hash has tests of its own).
    static constexpr const char *kCheapSignInHash =
        "$argon2id$v=19$m=8,t=1,p=1$JAhBV+nmHGyzeW+1NgkNlg$"
        "DC6PegHnTCLCotPTO6nN5QHwEHKmgi1Z5xdBgxARcLc";
    // How long a write waits for a lock another connection holds.
    static constexpr int kStoreBusyTimeoutMs = 1000;

    void SetUp() override;
    void TearDown() override;

    cloud::Firestore &db();
    QString storePath() const;
    platform::MainWindow *window() const { return m_window.get(); }

    // Fills the store with the demonstration data of the clinic's current week.
    void seedDemo();
    // Writes `data` as document `id` of `collection` and waits for the write.
    void put(const QString &collection, const QString &id, const cloud::Data &data);
    // Reads one document now (null data when it does not exist).
    cloud::DocumentSnapshot fetch(const QString &collection, const QString &id);

    // The first stored appointment, waited for; null when none came within the wait.
    model::AppointmentPtr firstAppointment();
    // The demonstration week seeded, signed in, and its first appointment; null (the step that
    // failed reported to the test) when any step fails.
    model::AppointmentPtr signedInOnDemoWeek();

    // Shows the sign-in screen as the first screen.
    void showSignIn();
    // Signs in through the sign-in screen with `name` and `password`; true when the main tab
    // bar is shown afterwards, false once the refusal is shown.
    bool signIn(const QString &name = QStringLiteral("brisk"),
                const QString &password = QStringLiteral("brisk"));
    platform::TabBarController *tabBar() const;
    // The alert shown in the window, waiting a moment for it; nullptr when none.
    platform::AlertController *waitForAlert(int timeoutMs = 2000) const;

    // GUI tests run with transitions off, so presenting and dismissing complete at once. A flow
    // that must also hold with them on calls this (after SetUp) and waits for screens to come
    // and go instead of expecting them at once.
    static void setAnimated(bool on);

    static bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 5000)
    {
        return platform::testing::waitUntil(pred, timeoutMs);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<platform::MainWindow> m_window;
};

// For flows run twice, without and with transitions:
//   class Flow : public SomeFixture, public ::testing::WithParamInterface<bool> { ... };
//   TEST_P(Flow, ...) { ... }
//   INSTANTIATE_TEST_SUITE_P(Transitions, Flow, ::testing::Bool(), transitionsName);
// with setAnimated(GetParam()) in the fixture's SetUp.
std::string transitionsName(const ::testing::TestParamInfo<bool> &info);
