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
    };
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
         testpdf::pdfWithStreams({{testpdf::deflatedZeros(30 * MiB), "/FlateDecode"},
                                  {testpdf::deflatedZeros(30 * MiB), "/FlateDecode"}}),
         false},
        {"three streams over it together",
         testpdf::pdfWithStreams({{testpdf::deflatedZeros(30 * MiB), "/FlateDecode"},
                                  {testpdf::deflatedZeros(30 * MiB), "/FlateDecode"},
                                  {testpdf::deflatedZeros(30 * MiB), "/FlateDecode"}}),
         true},
        {"one byte over", testpdf::pdfWithStreams({{testpdf::deflatedZeros(64 * MiB + 1), "/Fl"}}),
         true},
        {"exactly the budget", testpdf::pdfWithStreams({{testpdf::deflatedZeros(64 * MiB), "/Fl"}}),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(PdfGuard::isPdf(c.pdf));
        const QString why = PdfGuard::problem(c.pdf);
        EXPECT_EQ(!why.isEmpty(), c.refused) << why.toStdString();
    }
    EXPECT_LT(bomb.size(), 3 * MiB) << "the bomb is as small as a stored receipt may be";
    EXPECT_FALSE(PdfGuard::isPdf("<html>%PDF-"));
}

} // namespace
