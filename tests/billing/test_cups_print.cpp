// Prints the receipt for real: to the private CUPS scheduler that CTest starts (cups/cups-server),
// whose queue writes the job through the generic PDF driver into a file that Qt PDF reads back.

#include "support/PaymentFixture.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QPdfDocument>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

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
    QString m_state;
};

TEST_F(CupsPrint, ReceiptPrintedToAQueueReadsBackAsOnePage)
{
    const QString output = m_state + QStringLiteral("/out/receipt.pdf");
    QFile::remove(output);
    auto *receipt = showReceipt(storedAppointment(), QStringLiteral("0500"));
    receipt->generatePdf();
    ASSERT_FALSE(receipt->pdfData.isEmpty());

    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(QStringLiteral("velmora-test"));
    ASSERT_TRUE(printer.isValid()) << "the queue velmora-test is not visible through CUPS_SERVER";
    ASSERT_EQ(printer.outputFormat(), QPrinter::NativeFormat);
    platform::applyPrintJob(printer, {QStringLiteral("Ostrelane"), true, true});
    QString error;
    ASSERT_TRUE(platform::printPdfPages(printer, receipt->pdfData, &error)) << error.toStdString();

    // The file device writes the job when the filters are done.
    QByteArray job;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        QFile f(output);
        if (f.open(QIODevice::ReadOnly)) {
            job = f.readAll();
            if (job.contains("%%EOF"))
                break;
        }
        waitUntil([] { return false; }, 200);
    }
    ASSERT_TRUE(job.contains("%PDF-")) << "no job output in " << output.toStdString();
    // The generic driver wraps the PDF in printer job language lines: read from "%PDF-".
    QByteArray pdf = job.mid(job.indexOf("%PDF-"));
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    ASSERT_EQ(document.status(), QPdfDocument::Status::Ready);
    EXPECT_EQ(document.pageCount(), 1);
    EXPECT_TRUE(job.contains("Ostrelane")) << "the job name travels with the job";
}

} // namespace
