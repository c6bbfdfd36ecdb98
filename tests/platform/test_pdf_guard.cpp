// The check every stored PDF passes before it is rendered: deflated content is inflated within
// a budget, nested deflation included, and a PDF whose content would take more is refused.

#include "platform/PdfGuard.h"
#include "support/PdfBomb.h"

#include <gtest/gtest.h>

namespace {

using platform::PdfGuard;
using testpdf::Stream;

constexpr qint64 MiB = 1024 * 1024;

TEST(PdfGuard, InflatesEveryStreamWithinOneBudget)
{
    const QByteArray text = "BT /F1 12 Tf 40 100 Td (Consultation receipt 900) Tj ET";
    const QByteArray bomb = testpdf::bombPdf(2048 * MiB);
    struct Case
    {
        const char *name;
        QByteArray pdf;
        bool refused;
        // The default unless given: the cases that add streams up use a small one.
        qint64 budget = PdfGuard::kMaxInflatedBytes;
    };
    const auto zeros = [](qint64 bytes) { return Stream{testpdf::deflatedZeros(bytes), "/Fl"}; };
    const std::vector<Case> cases = {
        {"a receipt's page", testpdf::pdfWithStreams({{testpdf::deflated(text), "/FlateDecode"}}),
         false},
        {"no streams at all", testpdf::pdfWithStreams({}), false},
        {"not deflated, with the keywords in its content",
         testpdf::pdfWithStreams({{"(stream\nendstream\nstream\r\n) Tj", "/ASCIIHexDecode"}}),
         false},
        {"a deflate header and then garbage",
         testpdf::pdfWithStreams(
             {{QByteArray("\x78\x9C", 2) + QByteArray(4096, '\xFF'), "/FlateDecode"}}),
         false},
        {"2 GiB of zeros in 2 MB", bomb, true},
        {"the same cut in half", bomb.left(bomb.size() / 2), true},
        {"deflated twice", testpdf::bombPdf(1024 * MiB, 2), true},
        {"deflated three times", testpdf::bombPdf(512 * MiB, 3), true},
        {"two streams within the budget together",
         testpdf::pdfWithStreams({zeros(400 * 1024), zeros(400 * 1024)}), false, MiB},
        {"three streams over it together",
         testpdf::pdfWithStreams({zeros(400 * 1024), zeros(400 * 1024), zeros(400 * 1024)}), true,
         MiB},
        {"exactly the budget", testpdf::pdfWithStreams({zeros(MiB)}), false, MiB},
        {"one byte over", testpdf::pdfWithStreams({zeros(MiB + 1)}), true, MiB},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(PdfGuard::isPdf(c.pdf));
        const QString why = PdfGuard::problem(c.pdf, c.budget);
        EXPECT_EQ(!why.isEmpty(), c.refused) << why.toStdString();
    }
    EXPECT_LT(bomb.size(), 3 * MiB) << "the bomb is as small as a stored receipt may be";
    // The cases stand for real content: what the bombs are made of is sound deflate data.
    const qint64 n = 2 * MiB + 70000;
    const QByteArray sized = QByteArray("\x00\x21\x11\x70", 4) + testpdf::deflatedZeros(n);
    EXPECT_EQ(qUncompress(sized), QByteArray(n, '\0'));
    EXPECT_FALSE(PdfGuard::isPdf("<html>%PDF-"));
}

} // namespace
