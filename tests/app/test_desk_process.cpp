// The desk as a process of its own: its help needs no display, and SIGTERM or SIGINT close it
// as its window's close does, with the store closed cleanly.

#include "cloud/SqliteBackend.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class DeskProcess : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Nothing of this machine's user: configuration and data folder.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_CONFIG", path("config/desk.conf"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    QTemporaryDir m_dir;
};

TEST_F(DeskProcess, HelpNeedsNoDisplay)
{
    QProcess desk;
    QProcessEnvironment env = environment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    desk.setProcessEnvironment(env);
    for (const char *option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        desk.start(VELMORA_DESK, {option});
        ASSERT_TRUE(desk.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(desk.readAllStandardOutput());
        EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(desk.exitCode(), 0) << desk.readAllStandardError().toStdString();
        for (const char *shown : {"--store <uri>", "--config <path>", "--demo", "--help"})
            EXPECT_TRUE(out.contains(shown)) << out.toStdString();
    }
}

TEST_F(DeskProcess, StopSignalsCloseTheStoreCleanly)
{
    const struct
    {
        const char *name;
        int signal;
        int waitMs; // after the store appears: during the start, or once it runs
    } cases[] = {
        {"SIGTERM during the start", SIGTERM, 0},
        {"SIGINT once running", SIGINT, 1500},
        {"SIGTERM once running", SIGTERM, 1500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString store = path(QStringLiteral("%1.sqlite").arg(c.signal * 10000 + c.waitMs));
        QProcess desk;
        desk.setProcessEnvironment(environment());
        desk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The demonstration start writes a week of appointments: a store in use.
        desk.start(VELMORA_DESK, {"--demo", "--store", "sqlite:" + store});
        ASSERT_TRUE(desk.waitForStarted());
        for (int i = 0; i < 600 && !QFileInfo::exists(store); ++i)
            QThread::msleep(50);
        ASSERT_TRUE(QFileInfo::exists(store));
        QThread::msleep(c.waitMs);
        ASSERT_EQ(::kill(pid_t(desk.processId()), c.signal), 0);
        ASSERT_TRUE(desk.waitForFinished(60000));
        // Left to the default action the signal would end the process; a normal exit with 0
        // means the desk went through the window's close and closed its store. The log stays
        // beside the store by design, so what was written is read back instead.
        EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(desk.exitCode(), 0);
        QString error;
        auto backend = cloud::SqliteBackend::open(store, &error);
        ASSERT_TRUE(backend) << error.toStdString();
        int appointments = 0;
        cloud::Error e;
        ASSERT_TRUE(backend->scan(
            "appointments",
            [&](const QString &, const cloud::Data &) {
                ++appointments;
                return true;
            },
            &e))
            << e.message.toStdString();
        EXPECT_GE(appointments, 20);
    }
}

} // namespace
