// Prints the receipt for real: to the private CUPS scheduler that CTest starts (cups/cups-server),
// whose queue writes the job through the generic PDF driver into a file that Qt PDF reads back.
// Queues that refuse, stop or hold jobs are made here, one a case, with the scheduler's own
// admin commands.

#include "support/PaymentFixture.h"

#include "platform/PdfPages.h"
#include "platform/PrintTracker.h"
#include "platform/QueuePrint.h"
#include "support/PdfBomb.h"
#include "support/PdfPagesTesting.h"
#include "support/RendererWatch.h"

#include <QBuffer>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using Kind = platform::PrintOutcome::Kind;

// The pages of the PDF in a queue's job output; -1 when it does not load. The generic driver
// wraps the PDF in printer job language lines: it is read from "%PDF-".
int pagesOfJob(const QByteArray &job)
{
    QByteArray printed = job.mid(job.indexOf("%PDF-"));
    QBuffer buffer(&printed);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    return document.status() == QPdfDocument::Status::Ready ? document.pageCount() : -1;
}

class CupsPrint : public PaymentFixture
{
protected:
    void SetUp() override
    {
        m_state = qEnvironmentVariable("VELMORA_TEST_CUPS_DIR");
        if (m_state.isEmpty())
            GTEST_SKIP() << "run through ctest, which starts the private scheduler";
        if (QFile::exists(m_state + QStringLiteral("/unavailable")))
            GTEST_SKIP() << "CUPS is not installed here";
        PaymentFixture::SetUp();
    }
    void TearDown() override
    {
        for (const QString &queue : std::as_const(m_queues))
            admin("lpadmin", {"-x", queue});
        PaymentFixture::TearDown();
    }

    static bool admin(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }
    // A queue through the generic PDF driver to `device`, taking jobs; `options` go to lpadmin.
    bool makeQueue(const QString &name, const QString &device, const QStringList &options = {})
    {
        m_queues.append(name);
        return admin("lpadmin",
                     QStringList{"-p", name, "-E", "-v", device, "-P",
                                 "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"} +
                         options) &&
               admin("cupsenable", {name}) && admin("cupsaccept", {name});
    }
    // Jobs the scheduler holds for `queue`: `which` is all, completed or not-completed.
    static int jobCount(const QString &queue, const QString &which = QStringLiteral("all"))
    {
        QProcess p;
        p.start("lpstat", {"-W", which, "-o", queue});
        p.waitForFinished(30000);
        return int(p.readAllStandardOutput().count('\n'));
    }
    // Prints `pdf` to `queue` as the dialog would after the receptionist chose it; what became
    // of it.
    platform::PrintOutcome printTo(const QString &queue, const QByteArray &pdf)
    {
        QPrinter chosen(QPrinter::HighResolution);
        chosen.setPrinterName(queue);
        EXPECT_EQ(chosen.outputFormat(), QPrinter::NativeFormat) << "queue " << queue.toStdString();
        platform::DialogPrinter printer;
        printer.pollMs = 200;
        printer.followMs = 60000;
        platform::PrintJob job;
        job.jobName = QStringLiteral("Ostrelane");
        std::optional<platform::PrintOutcome> outcome;
        printer.printTo(chosen, pdf, job, [&](const platform::PrintOutcome &o) { outcome = o; });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 90000));
        return outcome.value_or(platform::PrintOutcome{Kind::Cancelled, "no answer", {}});
    }
    QByteArray receiptPdf()
    {
        auto *receipt = showReceipt(storedAppointment(), QStringLiteral("0500"));
        receipt->generatePdf();
        return receipt->pdfData;
    }

    QString m_state;
    QStringList m_queues;
};

// What the alert says of each end of a job, from the scheduler's answers: the server's own
// reason is quoted, and a job it no longer knows is not taken for printed.
TEST(PrintWords, EachEndOfAJobAndTheServersReason)
{
    struct Case
    {
        const char *name;
        platform::JobStatus job;
        platform::QueueStatus printer;
        Kind kind;
        QStringList said; // empty: nothing is said
    };
    const auto job = [](platform::JobState state, const QString &message = {},
                        const QStringList &reasons = {}) {
        platform::JobStatus j;
        j.reached = true;
        j.state = state;
        j.message = message;
        j.reasons = reasons;
        return j;
    };
    platform::QueueStatus stopped;
    stopped.reached = stopped.exists = stopped.accepting = stopped.stopped = true;
    stopped.message = QStringLiteral("Unable to open the device");
    const std::vector<Case> cases = {
        {"printed", job(platform::JobState::Completed), {}, Kind::Printed, {}},
        {"still printing", job(platform::JobState::Processing), {}, Kind::Printed, {}},
        {"no longer known to the server",
         job(platform::JobState::Gone),
         {},
         Kind::Waiting,
         {"no longer knows", "could not be followed", "velmora-q"}},
        {"stopped, in the job's own words",
         job(platform::JobState::Stopped, QStringLiteral("Filter failed")),
         stopped,
         Kind::NotPrinted,
         {"stopped printing the receipt (Filter failed)"}},
        {"stopped, in the printer's words",
         job(platform::JobState::Stopped, {}, {QStringLiteral("job-stopped")}),
         stopped,
         Kind::NotPrinted,
         {"(Unable to open the device)"}},
        {"stopped, a known reason",
         job(platform::JobState::Stopped, {}, {QStringLiteral("media-jam-error")}),
         {},
         Kind::NotPrinted,
         {"(paper jam)"}},
        {"aborted, a reason without words of its own",
         job(platform::JobState::Aborted, {},
             {QStringLiteral("job-stopped"), QStringLiteral("document-format-error")}),
         {},
         Kind::NotPrinted,
         {"gave up on the receipt (document-format-error)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Kind kind = Kind::Cancelled;
        const QString said =
            platform::PrintTracker::describe(QStringLiteral("velmora-q"), c.job, c.printer, &kind);
        EXPECT_EQ(kind, c.kind) << said.toStdString();
        EXPECT_EQ(said.isEmpty(), c.said.isEmpty()) << said.toStdString();
        for (const QString &words : c.said)
            EXPECT_TRUE(said.contains(words)) << said.toStdString();
    }
}

TEST_F(CupsPrint, ReceiptPrintedToAQueueReadsBackAsOnePage)
{
    const QString output = m_state + QStringLiteral("/out/receipt.pdf");
    QFile::remove(output);
    const QByteArray pdf = receiptPdf();
    ASSERT_FALSE(pdf.isEmpty());

    // Printed means the scheduler finished the job: its output is all there.
    const platform::PrintOutcome outcome = printTo(QStringLiteral("velmora-test"), pdf);
    EXPECT_EQ(outcome.kind, Kind::Printed) << outcome.message.toStdString();
    QFile f(output);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no job output in " << output.toStdString();
    const QByteArray job = f.readAll();
    ASSERT_TRUE(job.contains("%PDF-"));
    EXPECT_EQ(pagesOfJob(job), 1);
    EXPECT_TRUE(job.contains("Ostrelane")) << "the job name travels with the job";
}

// A scan of several pages at the printer's 300 dpi goes to the queue page by page, as one job of
// all its pages, while the desk keeps answering and its memory stays where it was.
TEST_F(CupsPrint, AScanPrintsPageByPageAsOneJob)
{
    const QString queue = QStringLiteral("velmora-scan");
    ASSERT_TRUE(makeQueue(queue, QStringLiteral("file://%1/out/scan.pdf").arg(m_state)));
    const int pages = 6;
    const QByteArray scan = testpdf::scannedPdf(pages);
    testpdf::RendererWatch watch([] { return 0; });
    const platform::PrintOutcome outcome = printTo(queue, scan);
    watch.stop();
    ASSERT_EQ(outcome.kind, Kind::Printed) << outcome.message.toStdString();
    EXPECT_TRUE(watch.deskAnswered())
        << "the desk stopped answering for " << watch.longestGapMs() << " ms";
    EXPECT_LT(watch.deskRiseBytes(), qint64(300) << 20);
    QFile f(m_state + QStringLiteral("/out/scan.pdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray job = f.readAll();
    EXPECT_EQ(pagesOfJob(job), pages);
    EXPECT_EQ(jobCount(queue), 1);
}

// A receipt longer than the pages the renderer draws prints its first pages, and says how many of
// how many, as the viewer does.
TEST_F(CupsPrint, AReceiptLongerThanThePagesDrawnSaysWhatWasPrinted)
{
    const QString queue = QStringLiteral("velmora-long");
    const QString output = QStringLiteral("%1/out/long.pdf").arg(m_state);
    ASSERT_TRUE(makeQueue(queue, QStringLiteral("file://") + output));
    const int pages = platform::PdfPages::kMaxPages + 5;
    QBuffer long_;
    long_.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&long_);
        QPainter painter(&writer);
        for (int page = 1; page <= pages; ++page) {
            if (page > 1)
                writer.newPage();
            painter.drawText(QPointF(200, 200), QStringLiteral("Page %1").arg(page));
        }
    }
    platform::QueuePrint::Setup setup;
    setup.queue = queue;
    setup.layout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, {});
    setup.dpi = 20; // small pages: what counts here is how many
    setup.job.jobName = QStringLiteral("Ostrelane");
    setup.timing = {200, 60000, 10000};
    platform::QueuePrint print(long_.data(), setup);
    std::optional<platform::PrintOutcome> outcome;
    QObject::connect(&print, &platform::QueuePrint::finished,
                     [&](const platform::PrintOutcome &o) { outcome = o; });
    print.start();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 180000));
    EXPECT_EQ(outcome->kind, Kind::Printed) << outcome->message.toStdString();
    EXPECT_EQ(outcome->message,
              QStringLiteral("The first %1 of the receipt's %2 pages were printed.")
                  .arg(platform::PdfPages::kMaxPages)
                  .arg(pages));
    QFile f(output);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(pagesOfJob(f.readAll()), platform::PdfPages::kMaxPages);
}

// A renderer that stops half-way, or never delivers what the queue expects, leaves nothing
// printed: the job already begun on the queue is cancelled, and the alert says why.
TEST_F(CupsPrint, ADocumentCutShortIsNotPrinted)
{
    QTemporaryDir scripts;
    const QString words = [] {
        QString out;
        for (quint32 v : {3u, 0u, 1u, 1u}) // three pages; page 0 of 1 x 1 pixel
            for (int i = 0; i < 4; ++i)
                out += QStringLiteral("\\%1").arg((v >> (8 * i)) & 0xFF, 3, 8, QLatin1Char('0'));
        return out;
    }();
    const QString path = scripts.filePath(QStringLiteral("halfway"));
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\n"
                                "n=0; while [ $# -gt 1 ]; do [ \"$1\" = --input-bytes ] && "
                                "n=$2; shift 2; done\n"
                                "head -c \"$n\" >/dev/null\n"
                                "printf 'VPP1%1'; head -c 4 /dev/zero\n"
                                "kill -SEGV $$\n")
                     .arg(words)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString before = platform::PdfPagesTesting::program();
    platform::PdfPagesTesting::setProgram(path);
    const QString queue = QStringLiteral("velmora-halfway");
    const QString output = QStringLiteral("%1/out/halfway.pdf").arg(m_state);
    ASSERT_TRUE(makeQueue(queue, QStringLiteral("file://") + output));
    const platform::PrintOutcome outcome = printTo(queue, receiptPdf());
    platform::PdfPagesTesting::setProgram(before);
    EXPECT_EQ(outcome.kind, Kind::NotPrinted);
    EXPECT_TRUE(outcome.message.startsWith("The receipt could not be drawn for the printer: it "))
        << outcome.message.toStdString();
    // The job was made, and ended without printing.
    EXPECT_TRUE(
        waitUntil([&] { return jobCount(queue, QStringLiteral("not-completed")) == 0; }, 30000));
    EXPECT_EQ(jobCount(queue), 1);
    EXPECT_FALSE(QFile::exists(output));
}

TEST_F(CupsPrint, AQueueThatRefusesStopsOrHoldsIsToldAndNothingIsSentTwice)
{
    const QByteArray pdf = receiptPdf();
    struct Case
    {
        const char *name;
        QString device;      // empty: a file in the output folder
        QStringList options; // for lpadmin
        QStringList after;   // a command on the queue once made ("%1" is its name)
        Kind kind;
        QStringList said; // in the message
        int jobs;         // jobs the queue got
    };
    const std::vector<Case> cases = {
        {"refuses jobs",
         {},
         {},
         {"cupsreject", "-r", "Paper jam", "%1"},
         Kind::NotPrinted,
         {"not taking jobs", "(Paper jam)", "not printed"},
         0},
        {"stopped before",
         {},
         {},
         {"cupsdisable", "-r", "Paper jam", "%1"},
         Kind::NotPrinted,
         {"has stopped", "(Paper jam)", "not sent"},
         0},
        {"stops the job",
         "file:///nonexistent-velmora-folder/receipt.pdf",
         {},
         {},
         Kind::NotPrinted,
         {"stopped printing the receipt"},
         1},
        {"holds every job",
         {},
         {"-o", "job-hold-until-default=indefinite"},
         {},
         Kind::Waiting,
         {"held in the queue"},
         1},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString queue = QStringLiteral("velmora-case-%1").arg(++n);
        const QString device = c.device.isEmpty()
                                   ? QStringLiteral("file://%1/out/%2.pdf").arg(m_state, queue)
                                   : c.device;
        ASSERT_TRUE(makeQueue(queue, device, c.options));
        if (!c.after.isEmpty()) {
            QStringList args = c.after.mid(1);
            args.replaceInStrings(QStringLiteral("%1"), queue);
            ASSERT_TRUE(admin(c.after.first(), args));
        }
        const platform::PrintOutcome outcome = printTo(queue, pdf);
        EXPECT_EQ(outcome.kind, c.kind) << outcome.message.toStdString();
        for (const QString &words : c.said)
            EXPECT_TRUE(outcome.message.contains(words, Qt::CaseInsensitive))
                << outcome.message.toStdString();
        EXPECT_TRUE(outcome.message.contains(queue)) << outcome.message.toStdString();
        EXPECT_EQ(jobCount(queue), c.jobs);
    }
}

TEST_F(CupsPrint, AQueueThatIsNotThereOrCannotBeNamedIsTold)
{
    for (const QString &queue : {QStringLiteral("velmora-none"), QStringLiteral("../admin?x")}) {
        SCOPED_TRACE(queue.toStdString());
        platform::PrintJob job;
        job.jobName = QStringLiteral("Ostrelane");
        platform::PrintTracker tracker(queue, "%PDF-1.4", job, {200, 20000, 10000});
        std::optional<platform::PrintOutcome> outcome;
        QObject::connect(&tracker, &platform::PrintTracker::finished,
                         [&](const platform::PrintOutcome &o) { outcome = o; });
        tracker.start();
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30000));
        EXPECT_EQ(outcome->kind, Kind::NotPrinted);
        EXPECT_TRUE(outcome->message.contains(QStringLiteral("no printer named")))
            << outcome->message.toStdString();
        EXPECT_EQ(tracker.jobId(), 0);
    }
}

} // namespace
