// Stored PDFs are drawn by the page renderer, a program of its own under hard limits: PDFs that
// loop or expand end there (refused, or shown within the limits) while the desk answers; what
// the renderer writes back is read within bounds, whatever program answers; its end mark ends
// the run; a paced run draws a page when asked, each with its own time; pages that cannot be
// drawn say so; a renderer dies with its owner.

#include "platform/PdfPageView.h"
#include "support/PdfBomb.h"
#include "support/PdfPagesTesting.h"
#include "support/RendererWatch.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <optional>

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
    QStringList notes;
};

// Draws `pdf` and waits (generously) for the end.
Outcome draw(PdfPages &renderer, const QByteArray &pdf, PdfPages::Request request = {1100})
{
    Outcome outcome;
    QObject::connect(&renderer, &PdfPages::pageReady, &renderer,
                     [&](int, const QImage &page, const QString &note) {
                         outcome.pages.append(page);
                         outcome.notes.append(note);
                     });
    QObject::connect(&renderer, &PdfPages::finished, &renderer, [&](const QString &error) {
        outcome.ended = true;
        outcome.error = error;
    });
    renderer.start(pdf, request);
    waitUntil([&] { return outcome.ended; }, 120000);
    renderer.disconnect();
    return outcome;
}

// Another program as the renderer for the life of the object.
class RendererProgram
{
public:
    explicit RendererProgram(const QString &path) : m_old(platform::PdfPagesTesting::program())
    {
        platform::PdfPagesTesting::setProgram(path);
    }
    ~RendererProgram() { platform::PdfPagesTesting::setProgram(m_old); }

private:
    QString m_old;
};

// Shell scripts standing in for the renderer, in a folder of their own.
class Scripts
{
public:
    // A script that first reads the PDF the desk writes (--input-bytes long), then runs `body`.
    QString make(const char *name, const QByteArray &body)
    {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "n=0; while [ $# -gt 1 ]; do [ \"$1\" = --input-bytes ] && n=$2; shift 2; done\n"
                   "head -c \"$n\" >/dev/null\n" +
                   body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Little-endian words as printf escapes.
    static QByteArray words(std::initializer_list<quint32> values)
    {
        QByteArray out;
        for (quint32 v : values)
            for (int i = 0; i < 4; ++i)
                out += "\\" + QByteArray::number((v >> (8 * i)) & 0xFF, 8).rightJustified(3, '0');
        return out;
    }
    // The answer's head for a document of `pages` pages.
    static QByteArray head(quint32 pages = 1) { return "printf 'VPP1" + words({pages}) + "'"; }
    // Page `index`, 1 x 1 pixel.
    static QByteArray page(quint32 index)
    {
        return "printf '" + words({index, 1, 1}) + "'; head -c 4 /dev/zero";
    }
    static QByteArray note(quint32 note)
    {
        return "printf '" + words({PdfPages::kNoteMark, note}) + "'";
    }
    static QByteArray end() { return "printf '" + words({PdfPages::kEndMark}) + "'"; }

private:
    QTemporaryDir m_dir;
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
        EXPECT_TRUE(watch.deskAnswered())
            << "the desk stopped answering for " << watch.longestGapMs() << " ms";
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
    Scripts scripts;
    const auto script = [&](const char *name, const QByteArray &body) {
        return scripts.make(name, body);
    };
    const auto words = Scripts::words;
    const QByteArray head = Scripts::head();
    struct Case
    {
        const char *name;
        QString program;
        const char *reason;
    };
    const Case cases[] = {
        {"no program there", scripts.path("missing"), "could not be started"},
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
        {"a note and no page after it",
         script("lonenote", head + "; " + Scripts::page(0) + "; " +
                                Scripts::note(PdfPages::kImageNotDrawn) + "; " + Scripts::end()),
         "did not come back whole"},
        {"a note of no known kind",
         script("oddnote",
                head + "; " + Scripts::note(77) + "; " + Scripts::page(0) + "; " + Scripts::end()),
         "did not come back whole"},
        {"two notes for one page",
         script("twonotes", head + "; " + Scripts::note(PdfPages::kImageNotDrawn) + "; " +
                                Scripts::note(PdfPages::kPageNotDrawn) + "; " + Scripts::page(0) +
                                "; " + Scripts::end()),
         "did not come back whole"},
        {"silence", script("silent", "exec sleep 1000"), "took more than 1 seconds to open"},
        {"silence after a page",
         script("stalls", Scripts::head(2) + "; " + Scripts::page(0) + "; exec sleep 1000"),
         "page 2 took more than 1 seconds"},
        {"a crash", script("crash", "kill -SEGV $$"), "more memory or time"},
        {"unreadable", script("unreadable", "exit 2"), "not a readable PDF"},
        {"locked", script("locked", "exit 5"), "password"},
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

// Once the end mark is in, the pages are the document: a renderer that lingers or hangs after
// it is let go, and a note travels with its page.
TEST(PdfPages, TheEndMarkEndsTheRun)
{
    Scripts scripts;
    struct Case
    {
        const char *name;
        QByteArray body;
        QStringList notes;
    };
    const Case cases[] = {
        {"hangs after its end mark",
         Scripts::head() + "; " + Scripts::page(0) + "; " + Scripts::end() + "; exec sleep 1000",
         {""}},
        {"ends with a failure after its end mark",
         Scripts::head() + "; " + Scripts::page(0) + "; " + Scripts::end() + "; exit 3",
         {""}},
        {"a page with a note",
         Scripts::head(2) + "; " + Scripts::page(0) + "; " +
             Scripts::note(PdfPages::kImageNotDrawn) + "; " + Scripts::page(1) + "; " +
             Scripts::end() + "; exec sleep 1000",
         {"", PdfPages::noteText(PdfPages::kImageNotDrawn)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RendererProgram program(scripts.make(c.name, c.body));
        PdfPages renderer;
        renderer.setTimeLimitMs(2000);
        const Outcome outcome = draw(renderer, testpdf::textPdf("Receipt"));
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.error, QString());
        EXPECT_EQ(outcome.notes, c.notes);
        EXPECT_FALSE(renderer.isRunning());
    }
}

// A paced run draws a page only when asked, and a page's time runs only once it is asked for:
// a caller that takes its time with a page does not make the next one late. The renderer's CPU
// limit is set again for each page, within the hard limit the desk set for the whole.
TEST(PdfPages, APacedRunDrawsAPageWhenAsked)
{
    for (const bool real : {false, true}) {
        SCOPED_TRACE(real ? "the renderer" : "a script");
        Scripts scripts;
        std::optional<RendererProgram> program;
        if (!real)
            program.emplace(
                scripts.make("paced", "head -c 1 >/dev/null; " + Scripts::head(3) + "; " +
                                          Scripts::page(0) + "; head -c 1 >/dev/null; " +
                                          Scripts::page(1) + "; head -c 1 >/dev/null; " +
                                          Scripts::page(2) + "; " + Scripts::end()));
        PdfPages renderer;
        // A page drawn on a loaded machine is not to be refused for its slowness.
        renderer.setTimeLimitMs(real ? 120000 : 2000);
        Outcome outcome;
        QObject::connect(&renderer, &PdfPages::pageReady, &renderer,
                         [&](int, const QImage &page) { outcome.pages.append(page); });
        QObject::connect(&renderer, &PdfPages::finished, &renderer, [&](const QString &error) {
            outcome.ended = true;
            outcome.error = error;
        });
        PdfPages::Request request{300};
        request.paced = true;
        renderer.start(testpdf::scannedPdf(3, 50), request);
        ASSERT_TRUE(waitUntil([&] { return outcome.pages.size() == 1; }, 120000));
        if (real) {
            // Between pages the renderer may spend 30 s more than it has spent, within the
            // hard limit for the whole run.
            QFile limits(QStringLiteral("/proc/%1/limits").arg(renderer.processId()));
            ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
            const QString cpu = QString::fromLatin1(limits.readAll())
                                    .split('\n')
                                    .filter(QStringLiteral("Max cpu time"))
                                    .value(0);
            const QStringList values =
                cpu.mid(int(strlen("Max cpu time"))).split(' ', Qt::SkipEmptyParts);
            ASSERT_GE(values.size(), 2) << cpu.toStdString();
            EXPECT_EQ(values.at(1).toInt(), PdfPages::kCpuSecondsInAll);
            EXPECT_GE(values.at(0).toInt(), PdfPages::kCpuSeconds);
            EXPECT_LT(values.at(0).toInt(), PdfPages::kCpuSecondsInAll);
        } else {
            // Longer than a page may take: nothing comes unasked, and nothing times out.
            QTest::qWait(5000);
        }
        EXPECT_EQ(outcome.pages.size(), 1);
        EXPECT_FALSE(outcome.ended) << outcome.error.toStdString();
        renderer.next();
        ASSERT_TRUE(waitUntil([&] { return outcome.pages.size() == 2; }, 120000));
        renderer.next();
        ASSERT_TRUE(waitUntil([&] { return outcome.ended; }, 120000));
        EXPECT_EQ(outcome.error, QString());
        EXPECT_EQ(outcome.pages.size(), 3);
        EXPECT_FALSE(renderer.isRunning());
    }
}

// A page that comes out blank because it cannot be drawn says why, on the page as the view
// shows it; a locked PDF says it needs a password.
TEST(PdfPages, WhatCannotBeDrawnSaysWhy)
{
    struct Case
    {
        const char *name;
        QByteArray pdf;
        QString error; // empty: shown
        QString note;
    };
    const QString imageNote = PdfPages::noteText(PdfPages::kImageNotDrawn);
    const Case cases[] = {
        {"an image claiming 40000 x 40000 pixels with 16 bytes",
         testpdf::imageClaimPdf(40000, 40000, {}, QByteArray(16, '\x40')),
         {},
         imageNote},
        {"an image of 300 x 300 pixels with 16 bytes",
         testpdf::imageClaimPdf(300, 300, {}, QByteArray(16, '\x40')),
         {},
         imageNote},
        {"JPEG 2000 claiming 40000 x 40000 pixels",
         testpdf::imageClaimPdf(40000, 40000, "/JPXDecode", testpdf::jpxHeader(40000, 40000)),
         {},
         imageNote},
        {"a page of text", testpdf::textPdf("Right shoulder"), {}, {}},
        {"locked with a password",
         testpdf::lockedPdf(),
         "it is locked with a password, which the desk does not have.",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::PdfPageView view;
        view.resize(1024, 700);
        view.renderer()->setTimeLimitMs(120000);
        bool ended = false;
        QString error;
        QObject::connect(&view, &platform::PdfPageView::loaded, [&] { ended = true; });
        QObject::connect(&view, &platform::PdfPageView::failed, [&](const QString &why) {
            ended = true;
            error = why;
        });
        view.load(c.pdf);
        ASSERT_TRUE(waitUntil([&] { return ended; }, 120000));
        EXPECT_EQ(error, c.error);
        if (c.error.isEmpty()) {
            ASSERT_EQ(view.pageNotes().size(), 1);
            EXPECT_EQ(view.pageNotes().first(), c.note);
        }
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
