// The desk as a process of its own: its help needs no display, SIGTERM or SIGINT close it as its
// window's close does, with the store closed cleanly, a store locked by another program is waited
// for, a write or an upload still waiting for the store at the end is saved or named as not
// saved, however many wait and however it ends, and a PDF being drawn holds nothing up: SIGTERM
// ends the desk and its renderer with it.

#include "cloud/SqliteBackend.h"
#include "support/DeskEnding.h"
#include "support/ObjectRows.h"
#include "support/PdfBomb.h"
#include "support/StoreLock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <sqlite3.h>

using testing_support::DeskEnd;
using testing_support::DeskEndingCase;
using testing_support::objectRows;
using testing_support::StoreLock;

namespace {

// The exit status of a desk that could not save every write.
constexpr int kWritesLost = 3;

// The test version of the desk (commands on its standard input, see probe/DeskProbe.cpp), with
// its output read as it comes, so that a full pipe never stalls it.
class Probe
{
public:
    Probe(const QProcessEnvironment &env, const QString &store)
    {
        m_process.setProcessEnvironment(env);
        m_process.start(VELMORA_DESK_PROBE, {"--store", "sqlite:" + store});
    }
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // True once `line` was printed, within `ms`.
    bool waitForLine(const QByteArray &line, int ms)
    {
        for (QDeadlineTimer deadline(ms); !deadline.hasExpired();) {
            read();
            if (m_out.split('\n').contains(line))
                return true;
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(50);
        }
        return false;
    }
    void send(const QByteArray &line) { m_process.write(line + '\n'); }
    bool finish(int ms)
    {
        const bool done = m_process.waitForFinished(ms);
        read();
        return done;
    }
    qint64 pid() const { return m_process.processId(); }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QString errors() const { return QString::fromLocal8Bit(m_err); }
    QByteArray output() const { return m_out; }

private:
    void read()
    {
        m_out += m_process.readAllStandardOutput();
        m_err += m_process.readAllStandardError();
    }

    QProcess m_process;
    QByteArray m_out, m_err;
};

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

    // How a desk ends while another program holds its store's write lock.
    struct LockedEnd
    {
        const char *name;
        bool signal;      // SIGTERM, or the window's close
        bool letGoInTime; // the lock goes while the desk closes, or outlasts its wait
    };
    static constexpr LockedEnd kLockedEnds[] = {
        {"SIGTERM, the lock goes in time", true, true},
        {"SIGTERM, the lock stays", true, false},
        {"window closed, the lock goes in time", false, true},
        {"window closed, the lock stays", false, false},
    };

    // A desk on a new store at `store` is sent `command` while the store's write lock is held,
    // then ended as `end` says; its exit code and error output.
    void endWhileLocked(const QString &store, const QByteArray &command, const LockedEnd &end,
                        int *exitCode, QString *errors)
    {
        {
            QString error;
            ASSERT_TRUE(cloud::SqliteBackend::open(store, &error)) << error.toStdString();
        }
        Probe desk(environment(), store);
        ASSERT_TRUE(desk.waitForLine("ready", 60000)) << desk.errors().toStdString();
        StoreLock lock(store, StoreLock::Kind::Write);
        ASSERT_TRUE(lock.held());
        desk.send(command);
        ASSERT_TRUE(desk.waitForLine("issued", 10000));
        QThread::msleep(300); // the command now waits for the lock
        if (end.signal)
            ASSERT_EQ(::kill(pid_t(desk.pid()), SIGTERM), 0);
        else
            desk.send("close");
        if (end.letGoInTime) {
            QThread::msleep(700);
            lock.release();
        }
        // The desk's own bound ends the wait: the lock is still held while it exits.
        ASSERT_TRUE(desk.finish(60000));
        lock.release();
        EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
        *exitCode = desk.exitCode();
        *errors = desk.errors();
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

// True while process `pid` runs (a zombie has ended).
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z';
}

TEST_F(DeskProcess, SigtermEndsTheDeskWhileAPdfIsDrawn)
{
    const struct
    {
        const char *name;
        QByteArray pdf;
    } cases[] = {
        {"a page tree that lists itself", testpdf::selfListingPdf(64)},
        {"[/ASCII85Decode /FlateDecode] to 1.5 GiB",
         testpdf::encodedBombPdf(qint64(1536) << 20, testpdf::TextEncoding::Ascii85)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("hostile.pdf");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(c.pdf), c.pdf.size());
        out.close();
        Probe desk(environment(), path("pdf.sqlite"));
        ASSERT_TRUE(desk.waitForLine("ready", 60000)) << desk.errors().toStdString();
        desk.send("pdf " + QFile::encodeName(file));
        ASSERT_TRUE(desk.waitForLine("drawing", 30000)) << desk.errors().toStdString();
        qint64 renderer = 0;
        for (const QByteArray &line : desk.output().split('\n'))
            if (line.startsWith("renderer "))
                renderer = line.mid(9).toLongLong();
        ASSERT_GT(renderer, 0);
        ASSERT_EQ(::kill(pid_t(desk.pid()), SIGTERM), 0);
        ASSERT_TRUE(desk.finish(60000));
        EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(desk.exitCode(), 0) << desk.errors().toStdString();
        // The renderer went with it, whatever it was doing.
        for (QDeadlineTimer deadline(30000); running(renderer) && !deadline.hasExpired();)
            QThread::msleep(20);
        EXPECT_FALSE(running(renderer));
    }
}

TEST_F(DeskProcess, ADeskStartedWhileTheStoreIsLockedWaitsForIt)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "SIGTERM while it waits" : "the lock goes");
        const QString store = path(QStringLiteral("store%1.sqlite").arg(stopped));
        {
            QString error;
            ASSERT_TRUE(cloud::SqliteBackend::open(store, &error)) << error.toStdString();
        }
        StoreLock lock(store, StoreLock::Kind::Exclusive);
        ASSERT_TRUE(lock.held());
        Probe desk(environment(), store);
        // Longer than the first try's wait: the desk is waiting, not stopped on an error.
        EXPECT_FALSE(desk.waitForLine("ready", 2500));
        if (stopped) {
            // Its tries keep nothing alive: it ends as it would with its screens.
            ASSERT_EQ(::kill(pid_t(desk.pid()), SIGTERM), 0);
        } else {
            lock.release();
            ASSERT_TRUE(desk.waitForLine("ready", 30000)) << desk.errors().toStdString();
            desk.send("close");
        }
        ASSERT_TRUE(desk.finish(30000));
        EXPECT_FALSE(desk.errors().contains("cannot be opened")) << desk.errors().toStdString();
        EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(desk.exitCode(), 0) << desk.errors().toStdString();
    }
}

TEST_F(DeskProcess, AWriteWaitingForTheStoreAtTheEndIsSavedOrNamed)
{
    int n = 0;
    for (const LockedEnd &c : kLockedEnds) {
        SCOPED_TRACE(c.name);
        const QString store = path(QStringLiteral("store%1.sqlite").arg(++n));
        int exitCode = -1;
        QString errors;
        ASSERT_NO_FATAL_FAILURE(
            endWhileLocked(store, "write visits probe1", c, &exitCode, &errors));
        const bool named =
            errors.contains(QRegularExpression("not saved: visits/probe1: [^\n]*locked"));
        QString error;
        auto backend = cloud::SqliteBackend::open(store, &error);
        ASSERT_TRUE(backend) << error.toStdString();
        std::optional<cloud::Data> document;
        cloud::Error e;
        ASSERT_TRUE(backend->get("visits", "probe1", &document, &e)) << e.message.toStdString();
        if (c.letGoInTime) {
            EXPECT_EQ(exitCode, 0) << errors.toStdString();
            EXPECT_FALSE(errors.contains("not saved")) << errors.toStdString();
            EXPECT_TRUE(document.has_value());
        } else {
            EXPECT_EQ(exitCode, kWritesLost);
            EXPECT_TRUE(named) << errors.toStdString();
            EXPECT_FALSE(document.has_value());
        }
    }
}

// Work on Qt's shared threads that never ends (a printed job followed on a print server that
// stopped answering) is waited for only briefly once the store is closed: the desk still ends,
// and says why it did not wait.
TEST_F(DeskProcess, WorkThatNeverEndsOnSharedThreadsHoldsNothingUp)
{
    Probe desk(environment(), path("stall.sqlite"));
    ASSERT_TRUE(desk.waitForLine("ready", 60000)) << desk.errors().toStdString();
    desk.send("write visits probe1");
    ASSERT_TRUE(desk.waitForLine("saved", 30000)) << desk.errors().toStdString();
    desk.send("stall");
    ASSERT_TRUE(desk.waitForLine("stalled", 30000));
    ASSERT_EQ(::kill(pid_t(desk.pid()), SIGTERM), 0);
    ASSERT_TRUE(desk.finish(60000));
    EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(desk.exitCode(), 0) << desk.errors().toStdString();
    EXPECT_TRUE(desk.errors().contains("did not finish")) << desk.errors().toStdString();
}

// A receipt being sent to a print server that takes the connection and never answers (its worker
// would wait two minutes for the answer): the desk ends anyway, by SIGTERM or its window's close,
// leaving that thread behind, and says that the receipt was not printed.
TEST_F(DeskProcess, AReceiptPrintingToAServerThatDoesNotAnswerHoldsNothingUp)
{
    QTcpServer silent; // takes connections, reads nothing, answers nothing
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QProcessEnvironment env = environment();
    env.insert("CUPS_SERVER", QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
    for (const bool signal : {true, false}) {
        SCOPED_TRACE(signal ? "SIGTERM" : "the window closed");
        Probe desk(env, path(QStringLiteral("print%1.sqlite").arg(signal)));
        ASSERT_TRUE(desk.waitForLine("ready", 60000)) << desk.errors().toStdString();
        desk.send("print velmora-receipts");
        ASSERT_TRUE(desk.waitForLine("printing", 30000)) << desk.errors().toStdString();
        // The print's worker has asked the server about the queue and waits for its answer.
        ASSERT_TRUE(silent.waitForNewConnection(30000));
        QElapsedTimer ending;
        ending.start();
        if (signal)
            ASSERT_EQ(::kill(pid_t(desk.pid()), SIGTERM), 0);
        else
            desk.send("close");
        ASSERT_TRUE(desk.finish(90000)) << "the desk waited for the print server";
        std::printf("ended %.2f s after it was asked to\n", ending.elapsed() / 1000.0);
        EXPECT_EQ(desk.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(desk.exitCode(), 0) << desk.errors().toStdString();
        EXPECT_TRUE(desk.errors().contains(
            "a receipt was not printed: the printer velmora-receipts had not taken it"))
            << desk.errors().toStdString();
        EXPECT_FALSE(desk.output().contains("print ended"));
        while (QTcpSocket *socket = silent.nextPendingConnection())
            delete socket;
    }
}

// Every file under the objects folder, by path inside it, with its size.
QMap<QString, qint64> objectFiles(const QString &folder)
{
    QMap<QString, qint64> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.insert(QDir(folder).relativeFilePath(it.filePath()), it.fileInfo().size());
    }
    return files;
}

// A signature sent while another program holds the store's write lock, and the desk told to
// close: the upload and the record naming it are finished, or the upload is named and nothing of
// it stays behind.
TEST_F(DeskProcess, AnUploadWaitingForTheStoreAtTheEndIsSavedOrNamed)
{
    int n = 0;
    for (const LockedEnd &c : kLockedEnds) {
        SCOPED_TRACE(c.name);
        const QString store = path(QStringLiteral("upload%1.sqlite").arg(++n));
        int exitCode = -1;
        QString errors;
        ASSERT_NO_FATAL_FAILURE(endWhileLocked(
            store, "upload consent_form/form_1.jpg appointments a1", c, &exitCode, &errors));
        QString error;
        auto backend = cloud::SqliteBackend::open(store, &error);
        ASSERT_TRUE(backend) << error.toStdString();
        std::optional<cloud::Data> document;
        cloud::Error e;
        ASSERT_TRUE(backend->get("appointments", "a1", &document, &e)) << e.message.toStdString();
        const QMap<QString, qint64> files = objectFiles(store + ".objects");
        if (c.letGoInTime) {
            EXPECT_EQ(exitCode, 0) << errors.toStdString();
            EXPECT_FALSE(errors.contains("not saved")) << errors.toStdString();
            ASSERT_TRUE(document.has_value());
            EXPECT_TRUE(document->contains("form"));
            EXPECT_EQ(objectRows(store).keys(), QStringList{"consent_form/form_1.jpg"});
            EXPECT_EQ(files, (QMap<QString, qint64>{{"consent_form/form_1.jpg", 11040}}));
        } else {
            EXPECT_EQ(exitCode, kWritesLost);
            EXPECT_TRUE(errors.contains(
                QRegularExpression("not saved: consent_form/form_1.jpg: [^\n]*locked")))
                << errors.toStdString();
            EXPECT_FALSE(document.has_value());
            EXPECT_TRUE(objectRows(store).isEmpty());
            EXPECT_TRUE(files.isEmpty()) << QStringList(files.keys()).join(' ').toStdString();
        }
    }
}

// Several uploads and writes behind another program's lock, held shorter than the desk's wait,
// across it, or far longer, and every way of closing: the desk ends (`./desk bench exit` times
// every such end against its bound), each one is saved or named, and the status says which.
TEST_F(DeskProcess, EveryEndingSavesOrNamesEachWriteAndUpload)
{
    const DeskEndingCase cases[] = {
        // Uploads queued behind one another, the lock outlasting the wait: the desk ended only
        // as far as its last store reference and then waited for good.
        {3, 0, 12000, DeskEnd::Sigterm},
        {2, 0, 30000, DeskEnd::WindowClosed},
        // The lock goes about when the first waiting one gives up: answers come back while the
        // desk closes.
        {2, 2, 5000, DeskEnd::WindowClosed},
        {1, 3, 5000, DeskEnd::Sigint},
        {0, 6, 30000, DeskEnd::Sigint},
        {6, 6, 0, DeskEnd::Sigterm},
        // A photo still being encoded (its upload given, not yet made), and writes refused at
        // once with nobody to tell: the desk ended without a word for either.
        {1, 1, 0, DeskEnd::WindowClosed, 1, 2},
        {0, 2, 12000, DeskEnd::Sigterm, 1, 1},
    };
    int n = 0;
    for (const DeskEndingCase &c : cases) {
        SCOPED_TRACE(testing_support::describe(c).toStdString());
        const QString folder = path(QStringLiteral("ending%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(folder));
        const auto r =
            testing_support::endDesk(VELMORA_DESK_PROBE, environment(), folder, c, 120000);
        ASSERT_TRUE(r.failure.isEmpty()) << r.failure.toStdString();
        ASSERT_TRUE(r.ended) << r.errors.toStdString();
        std::printf("    %s: ended after %.2f s\n", qPrintable(testing_support::describe(c)),
                    r.endedAfterMs / 1000.0);
        EXPECT_TRUE(r.normalExit);
        EXPECT_TRUE(r.unnamed.isEmpty()) << r.unnamed.join(' ').toStdString() << "\n"
                                         << r.errors.toStdString();
        EXPECT_TRUE(r.namedSaved.isEmpty()) << r.namedSaved.join(' ').toStdString();
        EXPECT_EQ(r.exitCode, r.named.isEmpty() ? 0 : kWritesLost) << r.errors.toStdString();
        if (c.lockHeldMs == 0) {
            // A photo is saved if its encoding was over in time; the refused never are.
            const auto others = std::count_if(r.saved.begin(), r.saved.end(), [](const QString &d) {
                return !d.startsWith(QLatin1String("appointments/p"));
            });
            EXPECT_EQ(others, c.uploads + c.writes) << r.errors.toStdString();
        }
        if (c.lockHeldMs > 10000) {
            EXPECT_TRUE(r.saved.isEmpty()) << r.saved.join(' ').toStdString();
        }
    }
}

} // namespace
