// Every file the desk and its admin command write, on a real small disk that is nearly full:
// the screen or command says it failed and why, and nothing empty or short is left where a
// file should be; a file it would replace stays as it was.

#include "support/BillingFixture.h"
#include "support/SmallDisk.h"

#include "app/Extension.h"
#include "billing/BillingReportsViewController.h"
#include "platform/AlertController.h"
#include "platform/Printing.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

using billing::BillingReportsViewController;

namespace {

const QByteArray kRows = R"([
 {"sn":"1","date":"01/12/2026","name":"Rao, K. Srinivas","mobile_no":"9876543210","amount_paid":"₹1,200","payment_method":"Cash"}
])";

// What the system says when the disk is full.
const QString kFull = QStringLiteral("No space left on device");

struct Outcome
{
    bool failed = false;
    QString said; // the message shown or printed
};

// Every file under `folder`, hidden ones too, with its bytes.
QMap<QString, QByteArray> filesUnder(const QString &folder)
{
    QMap<QString, QByteArray> all;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        QFile file(f);
        all.insert(f, it.fileInfo().isDir()            ? QByteArray("<folder>")
                      : file.open(QIODevice::ReadOnly) ? file.readAll()
                                                       : QByteArray("<unreadable>"));
    }
    return all;
}

class FullDisk : public BillingFixture
{
public: // for the table's cases
    // The admin command, with its configuration at `config` and nothing of this machine's user.
    Outcome admin(const QStringList &args, const QString &config, const QByteArray &input = {},
                  const QString &out = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_CONFIG", config);
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        env.insert("XDG_DATA_HOME", m_home.filePath("data"));
        env.insert("PGPASSFILE", m_home.filePath("no-passfile"));
        p.setProcessEnvironment(env);
        if (!out.isEmpty())
            p.setStandardOutputFile(out);
        p.start(VELMORA_ADMIN, args);
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0,
                QString::fromUtf8(p.readAllStandardError())};
    }
    // A store outside the small disk, with documents and objects.
    QString seededStore()
    {
        const QString store = "sqlite:" + m_home.filePath("clinic/store.sqlite");
        if (!QFile::exists(m_home.filePath("clinic/store.sqlite"))) {
            EXPECT_FALSE(
                admin({"--store", store, "seed-demo"}, m_home.filePath("none.conf")).failed);
        }
        return store;
    }
    // The alert on screen: its message, answered.
    QString alertMessage()
    {
        platform::AlertController *alert = waitForAlert(10000);
        if (!alert)
            return {};
        const QString message = alert->message();
        alert->triggerAction(QStringLiteral("OK"));
        platform::testing::drainEvents();
        return message;
    }
    // The billing report, opened once.
    BillingReportsViewController *report()
    {
        if (!m_report) {
            writeResource(QStringLiteral("billDetail"), kRows);
            m_report = open<BillingReportsViewController>(QStringLiteral("billingreport"));
        }
        return m_report;
    }

    QTemporaryDir m_home;
    qint64 m_room = 0; // the room a case's preparation asks for
    QPointer<BillingReportsViewController> m_report;
};

TEST_F(FullDisk, EveryFileWrittenIsWholeOrNotThereAndTheFailureIsNamed)
{
    VELMORA_ON_SMALL_DISK(2 * 1024 * 1024, disk);
    const QString documents = Extension::documentsFolder();

    const struct Case
    {
        const char *name;
        // How many bytes are left free once the case is prepared.
        qint64 room;
        // Puts in place, while there is room, what the case needs in its folder `at`.
        std::function<void(FullDisk &, const QString &at)> prepare;
        // Done on the nearly full disk.
        std::function<Outcome(FullDisk &, const QString &at)> act;
        // What the failure must say, besides the cause.
        QString says;
    } cases[] = {
        {"a backup whose objects do not fit",
         // The copied database fits; its objects do not.
         -1,
         [](FullDisk &t, const QString &at) {
             // A backup with room says how much the database takes.
             const QString probe = at + "/probe.sqlite";
             EXPECT_FALSE(t.admin({"--store", t.seededStore(), "backup", probe},
                                  t.m_home.filePath("none.conf"))
                              .failed);
             t.m_room = QFileInfo(probe).size() + 4096;
             EXPECT_GT(filesUnder(probe + ".objects").size(), 3);
             QFile::remove(probe);
             QDir(probe + ".objects").removeRecursively();
         },
         [](FullDisk &t, const QString &at) {
             return t.admin({"--store", t.seededStore(), "backup", at + "/monday.sqlite"},
                            t.m_home.filePath("none.conf"));
         },
         "the object "},
        {"the sign-in value saved into the configuration", 0,
         [](FullDisk &t, const QString &at) {
             EXPECT_FALSE(t.admin({"set-signin"}, at + "/desk.conf", "first value\n").failed);
         },
         [](FullDisk &t, const QString &at) {
             return t.admin({"set-signin"}, at + "/desk.conf", "second value\n");
         },
         "The configuration file "},
        {"an export sent to a file",
         4096,
         {},
         [](FullDisk &t, const QString &at) {
             return t.admin({"--store", t.seededStore(), "export"}, t.m_home.filePath("none.conf"),
                            {}, at + "/export.jsonl");
         },
         "is incomplete"},
        {"the billing report as CSV, into a documents folder not there yet",
         0,
         {},
         [](FullDisk &t, const QString &at) {
             Extension::setDocumentsFolderForTesting(at + "/Documents");
             BillingReportsViewController *screen = t.report();
             if (!screen)
                 return Outcome{false, QStringLiteral("no report")};
             const bool failed = screen->exportCSV().isEmpty();
             EXPECT_FALSE(QFileInfo::exists(at + "/Documents")) << "the folder made for it goes";
             return Outcome{failed, t.alertMessage()};
         },
         "The report could not be saved."},
        {"the billing report as PDF over an earlier one", 0,
         [](FullDisk &t, const QString &at) {
             Extension::setDocumentsFolderForTesting(at);
             BillingReportsViewController *screen = t.report();
             ASSERT_NE(screen, nullptr);
             EXPECT_FALSE(screen->exportPDF().isEmpty());
             t.alertMessage();
         },
         [](FullDisk &t, const QString &at) {
             Extension::setDocumentsFolderForTesting(at);
             BillingReportsViewController *screen = t.report();
             if (!screen)
                 return Outcome{false, QStringLiteral("no report")};
             const bool failed = screen->exportPDF().isEmpty();
             return Outcome{failed, t.alertMessage()};
         },
         "The PDF could not be written"},
        {"a receipt printed to a file",
         0,
         {},
         [](FullDisk &, const QString &at) {
             QString error;
             const QString path =
                 platform::saveNewFile(at + "/receipt.pdf", QByteArray(20000, 'p'), &error);
             return Outcome{path.isEmpty(), error};
         },
         "receipt.pdf could not be written"},
        {"a receipt printed to a file in folders not there yet",
         0,
         {},
         [](FullDisk &, const QString &at) {
             QString error;
             const QString path =
                 platform::saveNewFile(at + "/new/Documents/receipt.pdf", QByteArray(20000, 'p'),
                                       &error, platform::MissingFolder::Make);
             EXPECT_FALSE(QFileInfo::exists(at + "/new")) << "the folders made for it go";
             return Outcome{path.isEmpty(), error};
         },
         "receipt.pdf could not be written"},
        {"an import whose temporary copy does not fit",
         4096,
         {},
         [](FullDisk &t, const QString &at) {
             QByteArray lines;
             for (int i = 0; i < 200; ++i)
                 lines += R"({"collection":"patients","data":{"name":")" + QByteArray(400, 'a') +
                          R"("},"id":"p)" + QByteArray::number(i) + "\"}\n";
             QFile input(t.m_home.filePath("patients.jsonl"));
             EXPECT_TRUE(input.open(QIODevice::WriteOnly) && input.write(lines) == lines.size());
             input.close();
             // The import's temporary copy goes to the small disk; the store is elsewhere.
             qputenv("TMPDIR", QFile::encodeName(at));
             const QString store = t.m_home.filePath("imported.sqlite");
             const Outcome outcome =
                 t.admin({"--store", "sqlite:" + store, "import", input.fileName()},
                         t.m_home.filePath("none.conf"));
             qunsetenv("TMPDIR");
             EXPECT_FALSE(QFile::exists(store));
             return outcome;
         },
         "the import cannot be held in a temporary file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString at = disk + QLatin1Char('/') + QString::fromLatin1(c.name).replace(' ', '-');
        ASSERT_TRUE(QDir().mkpath(at));
        if (c.prepare)
            c.prepare(*this, at);
        const QString filler = platform::testing::fillDisk(disk, c.room < 0 ? m_room : c.room);
        ASSERT_FALSE(filler.isEmpty());
        QMap<QString, QByteArray> before = filesUnder(at);

        const Outcome outcome = c.act(*this, at);
        EXPECT_TRUE(outcome.failed);
        EXPECT_TRUE(outcome.said.contains(kFull)) << outcome.said.toStdString();
        EXPECT_TRUE(outcome.said.contains(c.says)) << outcome.said.toStdString();
        QMap<QString, QByteArray> after = filesUnder(at);
        // Standard output is the caller's file: what reached it is cut, and the message says so.
        after.remove(at + "/export.jsonl");
        before.remove(at + "/export.jsonl");
        EXPECT_EQ(after.keys(), before.keys());
        EXPECT_TRUE(after == before);

        QFile::remove(filler);
        QDir(at).removeRecursively();
        Extension::setDocumentsFolderForTesting(documents);
    }
}

} // namespace
