// Print on a desk without a print server: the real print dialog offers only a file, named after
// the receipt's patient and date in the documents folder; the desk says where it went and never
// writes over an earlier one. CTest points CUPS_SERVER at a socket nobody listens on.

#include "support/PaymentFixture.h"
#include "support/SmallDisk.h"

#include "app/Extension.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTimer>

namespace {

class PrintToFile : public PaymentFixture
{
protected:
    void SetUp() override
    {
        PaymentFixture::SetUp();
        if (!QPrinterInfo::availablePrinterNames().isEmpty())
            GTEST_SKIP() << "a print server with printers is reachable";
        platform::Printer::setShared(std::make_unique<platform::DialogPrinter>());
        QDir().mkpath(Extension::documentsFolder());
    }
    // Clicks Print and accepts the dialog as it opens; the file name it offered.
    QString printAcceptingTheDialog(QPushButton *print)
    {
        QString offered;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            offered = dialog->printer()->outputFileName();
            dialog->accept();
        });
        print->click();
        return offered;
    }
};

TEST_F(PrintToFile, ReceiptIsSavedUnderThePatientsNameAndDateAndTheAlertSaysWhere)
{
    auto *receipt = showReceipt(storedAppointment(), QStringLiteral("750"));
    const QString first = QDir(Extension::documentsFolder())
                              .filePath(QStringLiteral("Asha Rao receipt 2026-03-03.pdf"));
    const QString second = QDir(Extension::documentsFolder())
                               .filePath(QStringLiteral("Asha Rao receipt 2026-03-03 (2).pdf"));

    for (const QString &expected : {first, second}) {
        SCOPED_TRACE(expected.toStdString());
        EXPECT_EQ(printAcceptingTheDialog(receipt->btn_print), expected);
        EXPECT_EQ(answerAlert(), (QStringList{QStringLiteral("Receipt saved"),
                                              QStringLiteral("The receipt was saved as %1.")
                                                  .arg(QDir::toNativeSeparators(expected))}));
        QFile saved(expected);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        // The receipt itself, as drawn.
        EXPECT_EQ(saved.readAll(), receipt->pdfData);
    }
    // Nothing else was written beside them but the receipt's own copies, one a print: the
    // second kept under a name of its own.
    EXPECT_EQ(QDir(Extension::documentsFolder()).entryList(QDir::Files),
              (QStringList{QStringLiteral("Asha Rao receipt 2026-03-03 (2).pdf"),
                           QStringLiteral("Asha Rao receipt 2026-03-03.pdf"),
                           QStringLiteral("pdfName (2).pdf"), QStringLiteral("pdfName.pdf")}));
}

TEST_F(PrintToFile, OnAFullDiskNothingIsSavedAndTheAlertSaysWhy)
{
    VELMORA_ON_SMALL_DISK(1024 * 1024, disk);
    const QString documents = disk + QStringLiteral("/documents");
    Extension::setDocumentsFolderForTesting(documents);
    auto *receipt = showReceipt(storedAppointment(), QStringLiteral("750"));
    // An earlier receipt's copy, printed while there was room.
    printAcceptingTheDialog(receipt->btn_print);
    answerAlert();
    const QString copy = QDir(documents).filePath(QStringLiteral("pdfName.pdf"));
    const QByteArray earlier = [&] {
        QFile f(copy);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(earlier.isEmpty());
    QStringList before = QDir(documents).entryList(QDir::Files | QDir::Hidden);

    ASSERT_FALSE(platform::testing::fillDisk(disk, 0).isEmpty());
    receipt->pdfData.clear();
    printAcceptingTheDialog(receipt->btn_print);
    const QStringList alert = answerAlert();
    ASSERT_EQ(alert.size(), 2);
    EXPECT_EQ(alert[0], QStringLiteral("Print"));
    EXPECT_TRUE(alert[1].contains(QStringLiteral("No space left on device")))
        << alert[1].toStdString();
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), earlier);
    EXPECT_EQ(QDir(documents).entryList(QDir::Files | QDir::Hidden), before);
}

} // namespace
