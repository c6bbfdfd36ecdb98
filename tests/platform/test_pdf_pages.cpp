// Stored PDFs are drawn by the page renderer, a program of its own under hard limits: PDFs that
// loop or expand end there (refused, or shown within the limits) while the desk answers; what
// the renderer writes back is read within bounds, whatever program answers; a renderer dies
// with its owner.

#include "platform/PdfPages.h"
#include "support/PdfBomb.h"
#include "support/RendererWatch.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using platform::PdfPages;
using platform::testing::waitUntil;
using testpdf::Stream;

constexpr qint64 MiB = 1024 * 1024;

struct Outcome
{
    bool ended = false;
    QString error;
    QList<QImage> pages;
};

// Draws `pdf` and waits (generously) for the end.
Outcome draw(PdfPages &renderer, const QByteArray &pdf, PdfPages::Request request = {1100})
{
    Outcome outcome;
    QObject::connect(&renderer, &PdfPages::pageReady, &renderer,
                     [&](int, const QImage &page) { outcome.pages.append(page); });
    QObject::connect(&renderer, &PdfPages::finished, &renderer, [&](const QString &error) {
        outcome.ended = true;
        outcome.error = error;
    });
    renderer.start(pdf, request);
    waitUntil([&] { return outcome.ended; }, 120000);
    renderer.disconnect();
    return outcome;
}

// Sets $VELMORA_PDF_PAGES for the life of the object.
class RendererProgram
{
public:
    explicit RendererProgram(const QString &path) : m_old(qgetenv("VELMORA_PDF_PAGES"))
    {
        qputenv("VELMORA_PDF_PAGES", QFile::encodeName(path));
    }
    ~RendererProgram() { qputenv("VELMORA_PDF_PAGES", m_old); }

private:
    QByteArray m_old;
};

TEST(PdfPages, HostilePdfsEndWithinTheRenderersLimits)
{
    const QByteArray text = "BT /F1 12 Tf 40 100 Td (Consultation receipt 900) Tj ET";
    const QByteArray bomb = testpdf::bombPdf(2048 * MiB);
    enum Expect { Shown, Refused, Either };
    struct Case
    {
        QString name;
        QByteArray pdf;
        Expect expect;
    };
    std::vector<Case> cases = {
        {"a receipt's page", testpdf::pdfWithStreams({{testpdf::deflated(text), "/FlateDecode"}}),
         Shown},
        {"a page without content", testpdf::pdfWithStreams({}), Shown},
        {"not deflated, with the keywords in its content",
         testpdf::pdfWithStreams({{"(stream\nendstream\nstream\r\n) Tj", "/ASCIIHexDecode"}}),
         Shown},
        {"a deflate header and then garbage",
         testpdf::pdfWithStreams(
             {{QByteArray("\x78\x9C", 2) + QByteArray(4096, '\xFF'), "/FlateDecode"}}),
         Shown},
        {"the 2 GiB bomb cut in half", bomb.left(bomb.size() / 2), Either},
        {"not a PDF past its first line", QByteArray("%PDF-1.4\n") + QByteArray(5000, 'x'),
         Refused},
    };
    for (const testpdf::Hostile &hostile : testpdf::hostilePdfs())
        cases.push_back({QString::fromUtf8(hostile.name), hostile.pdf, Either});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        PdfPages renderer;
        // An honest file is not to be refused for a loaded machine's slowness.
        if (c.expect == Shown)
            renderer.setTimeLimitMs(120000);
        testpdf::RendererWatch watch([&renderer] { return renderer.processId(); });
        const Outcome outcome = draw(renderer, c.pdf);
        ASSERT_TRUE(outcome.ended);
        EXPECT_FALSE(renderer.isRunning());
        EXPECT_GT(watch.ticks(), 0) << "the desk went on answering";
        EXPECT_LE(watch.rendererPeakBytes(), PdfPages::kAddressSpaceBytes);
        EXPECT_LT(watch.deskRiseBytes(), 300 * MiB);
        if (c.expect != Either) {
            EXPECT_EQ(outcome.error.isEmpty(), c.expect == Shown) << outcome.error.toStdString();
        }
        if (outcome.error.isEmpty()) {
            ASSERT_FALSE(outcome.pages.isEmpty());
            EXPECT_EQ(outcome.pages.first().width(), 1100);
        } else {
            EXPECT_TRUE(outcome.error.endsWith('.')) << "a reason, as a sentence";
        }
    }
    // The bombs stand for real content: what they are made of is sound deflate data.
    EXPECT_LT(bomb.size(), 3 * MiB) << "the bomb is as small as a stored receipt may be";
    const qint64 n = 2 * MiB + 70000;
    const QByteArray sized = QByteArray("\x00\x21\x11\x70", 4) + testpdf::deflatedZeros(n);
    EXPECT_EQ(qUncompress(sized), QByteArray(n, '\0'));
}

TEST(PdfPages, PagesComeAtTheSizeAskedForAndWithinTheBudget)
{
    // Three A4 pages (595 x 842 points).
    const QByteArray scan = testpdf::scannedPdf(3, 50);
    struct Case
    {
        const char *name;
        PdfPages::Request request;
        int pages;
        QSize size;
    };
    const qint64 pageBytes = 600 * 848 * 4;
    const Case cases[] = {
        {"600 wide", {600}, 3, {600, 848}},
        {"at 72 dpi", {0, 72}, 3, {595, 841}},
        {"two pages' budget", {600, 0, PdfPages::kMaxPages, 5 * pageBytes / 2}, 2, {600, 848}},
        {"one page asked for", {600, 0, 1}, 1, {600, 848}},
        {"wider than any page may be", {100000}, 3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PdfPages renderer;
        renderer.setTimeLimitMs(120000); // sizes, not speed, are checked here
        const Outcome outcome = draw(renderer, scan, c.request);
        ASSERT_EQ(outcome.error, QString());
        EXPECT_EQ(renderer.documentPages(), 3);
        ASSERT_EQ(outcome.pages.size(), c.pages);
        for (const QImage &page : outcome.pages) {
            if (c.size.isValid()) {
                EXPECT_NEAR(page.width(), c.size.width(), 1);
                EXPECT_NEAR(page.height(), c.size.height(), 1);
            }
            EXPECT_LE(qint64(page.width()) * page.height(), PdfPages::kMaxPagePixels);
            EXPECT_LE(std::max(page.width(), page.height()), PdfPages::kMaxSide);
            // Drawn on white: the paper is light, the marks dark.
            EXPECT_GT(qGray(page.pixel(2, 2)), 200);
        }
    }
}

TEST(PdfPages, TheRenderersAnswerIsReadWithinBounds)
{
    QTemporaryDir dir;
    const auto script = [&](const char *name, const QByteArray &body) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\ncat > /dev/null\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    // Little-endian words as printf escapes.
    const auto words = [](std::initializer_list<quint32> values) {
        QByteArray out;
        for (quint32 v : values)
            for (int i = 0; i < 4; ++i)
                out += "\\" + QByteArray::number((v >> (8 * i)) & 0xFF, 8).rightJustified(3, '0');
        return out;
    };
    const QByteArray head = "printf 'VPP1" + words({1}) + "'";
    struct Case
    {
        const char *name;
        QString program;
        const char *reason;
    };
    const Case cases[] = {
        {"no program there", dir.filePath("missing"), "could not be started"},
        {"its input echoed", script("echo", "printf '%%PDF-1.4 whatever'"),
         "did not come back whole"},
        {"endless zeros", script("zeros", "exec cat /dev/zero"), "did not come back whole"},
        {"a page wider than any", script("wide", head + "; printf '" + words({0, 65535, 10}) + "'"),
         "did not come back whole"},
        {"a page past the count", script("past", head + "; printf '" + words({1, 10, 10}) + "'"),
         "did not come back whole"},
        {"a page cut short",
         script("short", head + "; printf '" + words({0, 100, 100}) + "'; head -c 100 /dev/zero"),
         "did not come back whole"},
        {"no end mark", script("noend", head), "did not come back whole"},
        {"bytes after the end mark",
         script("after", head + "; printf '" + words({0xFFFFFFFF, 7}) + "'"),
         "did not come back whole"},
        {"silence", script("silent", "exec sleep 1000"), "took more than 1 seconds"},
        {"a crash", script("crash", "kill -SEGV $$"), "more memory or time"},
        {"unreadable", script("unreadable", "exit 2"), "not a readable PDF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RendererProgram program(c.program);
        PdfPages renderer;
        renderer.setTimeLimitMs(1000);
        const Outcome outcome = draw(renderer, testpdf::textPdf("Receipt"));
        ASSERT_TRUE(outcome.ended);
        EXPECT_TRUE(outcome.error.contains(QLatin1String(c.reason))) << outcome.error.toStdString();
        EXPECT_FALSE(renderer.isRunning());
    }
}

TEST(PdfPages, TheRendererDiesWithItsOwner)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("slow");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexec sleep 1000\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    RendererProgram program(path);
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "its owner gone");
        auto renderer = std::make_unique<PdfPages>();
        bool ended = false;
        QObject::connect(renderer.get(), &PdfPages::finished, [&] { ended = true; });
        renderer->start("%PDF-1.4\n", {});
        ASSERT_TRUE(waitUntil([&] { return renderer->processId() > 0; }, 30000));
        const qint64 pid = renderer->processId();
        ASSERT_EQ(::kill(pid_t(pid), 0), 0);
        if (cancelled)
            renderer->cancel();
        else
            renderer.reset();
        // Gone, and reaped: not even a zombie is left.
        EXPECT_TRUE(waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }, 30000));
        platform::testing::drainEvents();
        EXPECT_FALSE(ended) << "no answer after a cancel";
    }
}

} // namespace
