// The consultation payment receipt against a real store: what Pay writes and uploads, what it
// refuses, and what it prints.

#include "support/PaymentFixture.h"

#include "app/Extension.h"
#include "app/PaddingLabel.h"
#include "billing/BillingDetailTVC.h"
#include "billing/ReceiptNameLabel.h"
#include "cloud/CloudApp.h"
#include "cloud/StoreFactory.h"
#include "model/AppointmentFields.h"
#include "platform/BusyOverlay.h"
#include "platform/NotificationCenter.h"
#include "platform/OrientationLock.h"
#include "platform/StoreTrouble.h"
#include "platform/TableView.h"
#include "support/StoreLock.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using billing::consultationPaymentTableViewController;
namespace K = model::AppointmentKey;

namespace {

// Parses PDF bytes with QPdfDocument and returns the page count, or -1 when the bytes do not load
// to Ready. If asked, it also gives the first page's size in points, but only when there is a
// page. This lets a test tell "unreadable" apart from "zero pages".
int pageCount(const QByteArray &pdf, QSizeF *firstPage = nullptr)
{
    // QBuffer needs a modifiable array, so the const input is copied first.
    QByteArray bytes = pdf;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    if (doc.status() != QPdfDocument::Status::Ready)
        return -1;
    if (firstPage && doc.pageCount() > 0)
        *firstPage = doc.pagePointSize(0);
    return doc.pageCount();
}

// Every page's text.
QString pdfText(const QByteArray &pdf)
{
    // Same copy-into-a-buffer step as pageCount. Pages that do not parse simply give no text here.
    QByteArray bytes = pdf;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    QString text;
    for (int page = 0; page < doc.pageCount(); ++page)
        text += doc.getAllText(page).text() + QLatin1Char('\n');
    return text;
}

// Returns the text of one label in a payment row: column 0 is the serial number, 1 the treatment
// and 2 the amount. When the table gives no cell, it returns "<no cell>", so a failed expectation
// shows that text instead of crashing.
QString cellText(platform::TableView *table, int row, int column)
{
    // The cast assumes that every row of this table is a BillingDetailTVC.
    auto *cell = static_cast<billing::BillingDetailTVC *>(
        table->cellForRowAtIndexPath(platform::IndexPath{0, row}));
    if (!cell)
        return QStringLiteral("<no cell>");
    PaddingLabel *labels[] = {cell->lbl_sn, cell->lbl_treatment, cell->lbl_amount};
    // A null label gives an empty string.
    return labels[column] ? labels[column]->text() : QString();
}

class Payment : public PaymentFixture
{
protected:
    // Every entry of the documents folder, hidden ones (a receipt still unnamed) included.
    static QStringList documentsFiles()
    {
        // Sorted by name, so comparing against a one-item list is stable. Hidden entries are
        // listed too, so a dot-named receipt still being written is counted.
        return QDir(Extension::documentsFolder())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Pays with `mode` and waits until the overlay is gone.
    void pay(consultationPaymentTableViewController *r, const QString &mode)
    {
        // Any other mode, such as an empty one, clicks neither button and keeps the earlier
        // selection. Several tests rely on this to pay again with the mode they picked before.
        if (mode == QLatin1String("cash"))
            r->btn_cash->click();
        else if (mode == QLatin1String("card"))
            r->btn_card->click();
        r->btn_pay->click();
        // Waits until isPaying turns false, meaning the attempt has finished, whether it succeeded
        // or failed. The alerts checked next belong to that attempt.
        ASSERT_TRUE(waitUntil([&] { return !r->isPaying(); }));
    }
    cloud::Value storedConsultation()
    {
        // Reads the consultation field of appointment document "p". The result is null when
        // nothing was ever written there.
        return fetch(model::kAppointmentsCollection, "p").get(K::consultation);
    }
};

TEST_F(Payment, PayWritesOnePaymentAndUploadsTheReceiptJustRendered)
{
    // Starts with an empty consultation list, so the payment must be added to an existing field.
    auto record = storedAppointment({{K::consultation, cloud::List{}}});
    // The amount is given as "0500". Its leading zero checks that the amount is kept as typed and
    // never turned into a number.
    auto *receipt = showReceipt(record, QStringLiteral("0500"));
    EXPECT_TRUE(
        platform::OrientationLock::isPortrait(platform::OrientationLock::currentOrientation()));
    // The amount stays as typed everywhere.
    EXPECT_EQ(receipt->btn_pay->text(), QStringLiteral("Pay Rs.0500"));
    // Row 1 holds the charge and row 2 the total. The leading and trailing spaces are part of the
    // expected label text.
    EXPECT_EQ(cellText(receipt->tbl_payment, 1, 1), QStringLiteral(" Consultation charges"));
    EXPECT_EQ(cellText(receipt->tbl_payment, 1, 2), QStringLiteral("\u20B9 0500"));
    EXPECT_EQ(cellText(receipt->tbl_payment, 2, 1), QStringLiteral(" Total Amount "));
    EXPECT_EQ(cellText(receipt->tbl_payment, 2, 2), QStringLiteral("\u20B9 0500"));
    EXPECT_EQ(receipt->lbl_patient_name->text(), QStringLiteral("Asha"));
    // The three columns sit side by side across the table.
    for (int row = 0; row < 3; ++row) {
        // In each of the three rows, every label starts one pixel after the previous label's right
        // edge, and the last one ends at the cell's width: no gaps and no overlap.
        auto *cell = static_cast<billing::BillingDetailTVC *>(
            receipt->tbl_payment->cellForRowAtIndexPath(platform::IndexPath{0, row}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->lbl_sn->geometry().right() + 1, cell->lbl_treatment->geometry().left());
        EXPECT_EQ(cell->lbl_treatment->geometry().right() + 1, cell->lbl_amount->geometry().left());
        EXPECT_EQ(cell->lbl_amount->geometry().right() + 1, cell->width());
    }

    // Cash and then card: the last choice wins, which shows in the buttons' image names.
    receipt->btn_cash->click();
    receipt->btn_card->click();
    EXPECT_EQ(receipt->btn_card->property("imageName"), QStringLiteral("select"));
    EXPECT_EQ(receipt->btn_cash->property("imageName"), QStringLiteral("unselect"));
    // An empty mode keeps card selected, so card is what must be stored.
    pay(receipt, QString());
    EXPECT_EQ(answerAlert(), (QStringList{QStringLiteral("Success"),
                                          QStringLiteral("Your payment was success.")}));
    EXPECT_EQ(receipt->btn_pay->text(), QStringLiteral("Paid"));
    EXPECT_FALSE(receipt->btn_pay->isEnabled());

    const cloud::List stored = storedConsultation().toList();
    ASSERT_EQ(stored.size(), 1);
    const cloud::Map entry = stored.first().toMap();
    // The stored entry has exactly these three keys, in this order.
    EXPECT_EQ(entry.keys(), (QStringList{"consultation_amount", "image", "paymode"}));
    EXPECT_EQ(entry.value("consultation_amount"), cloud::Value("0500"));
    EXPECT_EQ(entry.value("paymode"), cloud::Value("card"));
    const QString image = entry.value("image").toString();
    // The image address must point under consultation/ to a consult_ file with a 13-digit name and
    // a token query.
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^velmora-object:/+consultation/consult_[0-9]{13}\\.pdf\\?token="))
            .match(image)
            .hasMatch())
        << image.toStdString();
    // The shared record sees the payment at once.
    ASSERT_EQ(record->consultation.size(), 1);
    // The record shared with the rest of the screen holds the same address as the store.
    EXPECT_EQ(record->consultation.first().image, image);

    // One page of the portrait page's size (the window turned), the same bytes in storage, in
    // the documents folder and in memory.
    const QByteArray uploaded = objectAt(image);
    // Filled by pageCount with the single page's size.
    QSizeF page;
    EXPECT_EQ(pageCount(uploaded, &page), 1);
    // The page must equal the window's size with width and height swapped, because the window
    // turned to portrait, and must also equal the receipt page's own size.
    EXPECT_EQ(page, QSizeF(window()->size().transposed()));
    EXPECT_EQ(page, QSizeF(receipt->receiptPage()->size()));
    // The uploaded object, pdfData and the local file are byte-identical, so one render serves all
    // three.
    EXPECT_EQ(uploaded, receipt->pdfData);
    EXPECT_EQ(receipt->receiptFile(), consultationPaymentTableViewController::receiptPath());
    QFile local(receipt->receiptFile());
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    EXPECT_EQ(local.readAll(), uploaded);
    // The kept copy is proof of the payment: it reads paid, and offers no payment.
    const QString text = pdfText(uploaded);
    // The kept render was made after payment: it reads "Paid", has no "Pay Rs." offer, and still
    // shows the amount as typed.
    EXPECT_TRUE(text.contains(QStringLiteral("Paid"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Pay Rs."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("0500"))) << text.toStdString();
}

TEST_F(Payment, PaymentStoredByAnotherDeskMakesPayRefuseAndKeepsIt)
{
    auto record = storedAppointment();
    auto *receipt = showReceipt(record, QStringLiteral("700"));
    ASSERT_TRUE(receipt->btn_pay->isEnabled());

    // A second desk, on its own connection, pays first.
    cloud::OpenedStore other;
    // Opens a second connection to the same SQLite store file. The test stops with the error if it
    // cannot.
    QString error;
    ASSERT_TRUE(cloud::openStore({QStringLiteral("sqlite:") + storePath(), {}}, &other, &error))
        << error.toStdString();
    cloud::Firestore secondDesk(other.documents);
    // The other desk's payment, with its own amount, address and mode, so the test can tell it
    // apart from this desk's.
    const model::consultation first{
        QStringLiteral("300"), QStringLiteral("velmora-object:///consultation/first.pdf?token=x"),
        QStringLiteral("cash")};
    bool written = false;
    // written becomes true only when the callback gets no error. The wait makes sure this entry is
    // in the store before this desk pays.
    secondDesk.collection(model::kAppointmentsCollection)
        .document("p")
        .updateData(model::AppointmentFields::consultation(first),
                    [&](const cloud::Error *e) { written = !e; });
    ASSERT_TRUE(waitUntil([&] { return written; }));

    // Pay must find the existing entry and refuse.
    pay(receipt, QStringLiteral("cash"));
    const QStringList alert = answerAlert();
    ASSERT_EQ(alert.value(0), QStringLiteral("Already paid"));
    // The store still holds only the other desk's entry, unchanged.
    EXPECT_EQ(storedConsultation(), cloud::Value(cloud::List{cloud::Value(
                                        model::AppointmentFields::consultationEntry(first))}));
    EXPECT_EQ(receipt->btn_pay->text(), QStringLiteral("Paid"));
    EXPECT_FALSE(receipt->btn_pay->isEnabled());
    // The shared record now holds the other desk's payment, not this desk's.
    ASSERT_EQ(record->consultation.size(), 1);
    EXPECT_EQ(record->consultation.first(), first);
    // The stored receipt is shown instead.
    auto *viewer = qobject_cast<billing::showConsultationTableViewController *>(
        receipt->presentedViewController());
    // A viewer for the stored receipt's address is shown in place of this desk's receipt.
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->address(), *first.image);
    // This desk's receipt of a payment the store did not take is kept nowhere.
    EXPECT_TRUE(waitUntil([&] { return objectFiles(QStringLiteral("consult_")).isEmpty(); }))
        << objectFiles(QStringLiteral("consult_")).join(", ").toStdString();
    // Storage is polled until no consult_ object is left. The documents folder must also be empty.
    EXPECT_TRUE(documentsFiles().isEmpty()) << documentsFiles().join(", ").toStdString();
}

// A receipt says "Paid" only for a payment the store holds: with the store's write lock held
// by another program, Pay says that nothing was paid and leaves no receipt, in the documents
// folder or in storage; once the lock is gone, Pay keeps exactly one of each.
TEST_F(Payment, APaymentNotStoredLeavesNoReceipt)
{
    // Each block below uses the same screen, so its state carries from one payment attempt to the
    // next.
    auto record = storedAppointment();
    auto *receipt = showReceipt(record, QStringLiteral("650"));
    {
        // A write lock is held on the store file until the closing brace of this block.
        testing_support::StoreLock lock(storePath(), testing_support::StoreLock::Kind::Write);
        ASSERT_TRUE(lock.held());
        // With the store locked, the payment must be reported as not saved, and the message must
        // say that paying again is possible.
        pay(receipt, QStringLiteral("cash"));
        const QStringList alert = answerAlert();
        EXPECT_EQ(alert.value(0), QStringLiteral("Payment not saved"));
        EXPECT_TRUE(alert.value(1).contains(QStringLiteral("Nothing was paid; you can pay again")))
            << alert.value(1).toStdString();
        EXPECT_TRUE(documentsFiles().isEmpty()) << documentsFiles().join(", ").toStdString();
        // No receipt file is kept, and Pay stays enabled for another try.
        EXPECT_TRUE(receipt->receiptFile().isEmpty());
        EXPECT_TRUE(receipt->btn_pay->isEnabled());
        // A second try while it is still held: still nothing.
        pay(receipt, QStringLiteral("cash"));
        EXPECT_EQ(answerAlert().value(0), QStringLiteral("Payment not saved"));
        EXPECT_TRUE(documentsFiles().isEmpty()) << documentsFiles().join(", ").toStdString();
    }
    // Once the lock is released, nothing is left in storage and the consultation field was never
    // written.
    EXPECT_TRUE(objectFiles(QStringLiteral("consult_")).isEmpty());
    EXPECT_TRUE(storedConsultation().isNull());

    // The same screen pays again, now with the lock gone.
    pay(receipt, QStringLiteral("cash"));
    EXPECT_EQ(answerAlert().value(0), QStringLiteral("Success"));
    // Exactly one receipt in the documents folder, under the first free name.
    EXPECT_EQ(documentsFiles(), QStringList{QStringLiteral("pdfName.pdf")});
    EXPECT_EQ(objectFiles(QStringLiteral("consult_")).size(), 1);
    QFile kept(receipt->receiptFile());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray bytes = kept.readAll();
    EXPECT_EQ(bytes, receipt->pdfData);
    // The object at the stored address matches the local bytes, so both copies come from the same
    // render.
    EXPECT_EQ(objectAt(storedConsultation().toList().value(0).toMap().value("image").toString()),
              bytes);
    EXPECT_TRUE(pdfText(bytes).contains(QStringLiteral("Paid")));
}

// A documents folder that is not there yet is made for the receipt; a payment that is not stored
// takes away what was made for it, and nothing that was there before; a stored one keeps it.
TEST_F(Payment, AFolderMadeForTheReceiptGoesWithAPaymentNotStored)
{
    auto record = storedAppointment();
    auto *receipt = showReceipt(record, QStringLiteral("500"));
    // A path next to the documents folder that does not exist yet. The folder is then set two
    // levels below it, so Pay has to create fresh, Documents and Receipts.
    const QString fresh = QFileInfo(Extension::documentsFolder()).absolutePath() + "/fresh";
    const QString documents = fresh + QStringLiteral("/Documents/Receipts");
    ASSERT_FALSE(QFileInfo::exists(fresh));
    Extension::setDocumentsFolderForTesting(documents);

    // Returns the lock as shared_ptr<void>, so both ways of blocking have one type. Dropping the
    // pointer releases the lock.
    const auto lockStore = [&] {
        return std::shared_ptr<void>(std::make_shared<testing_support::StoreLock>(
            storePath(), testing_support::StoreLock::Kind::Write));
    };
    // Puts a file where the storage's consultation folder would go. The returned pointer's deleter
    // removes that file, so the block lasts exactly as long as the pointer.
    const auto refuseUpload = [&] {
        // The storage cannot make its "consultation" folder: a file has its name.
        const QString blocker = storePath() + QStringLiteral(".objects/consultation");
        EXPECT_TRUE(QDir().mkpath(QFileInfo(blocker).absolutePath()));
        QFile file(blocker);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // std::shared_ptr still calls a deleter that was given with a null pointer, so the file is
        // removed when the last copy goes.
        return std::shared_ptr<void>(nullptr, [blocker](void *) { QFile::remove(blocker); });
    };
    const struct
    {
        const char *name;
        std::function<std::shared_ptr<void>()> block; // held while Pay runs
        QString there;                                // a folder of the path there before
    } cases[] = {
        // First: a receipt stored once leaves the storage's "consultation" folder behind.
        {"the receipt's upload refused", refuseUpload, {}},
        {"the store's write lock held elsewhere", lockStore, {}},
        {"the store locked, the parent folder there", lockStore, fresh + "/Documents"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Making part of the path first checks that cleanup removes only the folders Pay made.
        if (!c.there.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(c.there));
        }
        {
            // blocked is destroyed at the end of this inner block, removing the block before the
            // checks below.
            const std::shared_ptr<void> blocked = c.block();
            pay(receipt, QStringLiteral("cash"));
            EXPECT_EQ(answerAlert().value(0), QStringLiteral("Payment not saved"));
        }
        // Receipts is gone in every case. fresh survives only when part of the path was there
        // before.
        EXPECT_FALSE(QFileInfo::exists(documents));
        EXPECT_EQ(QFileInfo::exists(fresh), !c.there.isEmpty());
        if (!c.there.isEmpty()) {
            EXPECT_TRUE(QFileInfo(c.there).isDir());
            // Removing fresh restores the empty start for the next case.
            ASSERT_TRUE(QDir(fresh).removeRecursively());
        }
        EXPECT_TRUE(storedConsultation().isNull());
        EXPECT_TRUE(receipt->receiptFile().isEmpty());
    }

    // With nothing blocking, Pay creates the folders and keeps exactly one receipt in them.
    pay(receipt, QStringLiteral("cash"));
    EXPECT_EQ(answerAlert().value(0), QStringLiteral("Success"));
    EXPECT_EQ(receipt->receiptFile(), documents + QStringLiteral("/pdfName.pdf"));
    EXPECT_EQ(QDir(documents).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("pdfName.pdf")});
}

TEST_F(Payment, FailedReceiptFileUploadsNothingAndPayStaysPossible)
{
    auto record = storedAppointment();
    auto *receipt = showReceipt(record, QStringLiteral("400"));
    // An earlier receipt lies in the documents folder; then the folder becomes unwritable
    // (its place is taken by a file).
    const QString folder = Extension::documentsFolder();
    // Makes sure the folder exists, so the earlier receipt can be written into it.
    QDir().mkpath(folder);
    {
        // An earlier receipt with other content sits at receiptPath(); its name is already taken.
        QFile old(consultationPaymentTableViewController::receiptPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("%PDF-1.4 another patient's receipt");
    }
    const QString blocked = QDir(folder).filePath(QStringLiteral("blocked"));
    // The documents folder is set to a plain file, so no receipt can be written inside it.
    QFile(blocked).open(QIODevice::WriteOnly);
    Extension::setDocumentsFolderForTesting(blocked);

    pay(receipt, QStringLiteral("cash"));
    // When the local receipt cannot be written, the title is "Payment not made", not "Payment not
    // saved". Nothing is uploaded or stored, Pay stays enabled and the busy overlay is gone.
    EXPECT_EQ(answerAlert().value(0), QStringLiteral("Payment not made"));
    EXPECT_TRUE(objectFiles(QStringLiteral("consult_")).isEmpty());
    EXPECT_TRUE(storedConsultation().isNull());
    EXPECT_TRUE(receipt->btn_pay->isEnabled());
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));

    // With the folder back, the same screen pays; the other patient's receipt stays as it was
    // and this one takes the next name.
    Extension::setDocumentsFolderForTesting(folder);
    // An empty mode keeps cash from the failed attempt.
    pay(receipt, QString());
    EXPECT_EQ(answerAlert().value(0), QStringLiteral("Success"));
    EXPECT_EQ(storedConsultation().toList().size(), 1);
    // The earlier file is untouched, and this receipt takes the next free name, "pdfName (2).pdf".
    QFile old(consultationPaymentTableViewController::receiptPath());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("%PDF-1.4 another patient's receipt"));
    EXPECT_EQ(receipt->receiptFile(), QDir(folder).filePath(QStringLiteral("pdfName (2).pdf")));
    QFile mine(receipt->receiptFile());
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), receipt->pdfData);
}

TEST_F(Payment, FailedUploadIsShownAndASecondPayUploadsAgain)
{
    auto record = storedAppointment();
    auto *receipt = showReceipt(record, QStringLiteral("400"));
    // The storage cannot make its "consultation" folder: a file has its name.
    const QString objects = storePath() + QStringLiteral(".objects");
    // Makes the storage's objects folder, so the blocker file can be placed inside it.
    QDir().mkpath(objects);
    // A file named consultation inside the objects folder makes the upload fail.
    QFile blocker(objects + QStringLiteral("/consultation"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Where Pay stands before the banner shows: the banner must not move it under the finger.
    const QPoint payAt = receipt->btn_pay->mapTo(receipt, QPoint(0, 0));
    pay(receipt, QStringLiteral("card"));
    const QStringList alert = answerAlert();
    EXPECT_EQ(alert.value(0), QStringLiteral("Payment not saved"));
    // Waits for the store-trouble banner. Pay must keep its position inside the receipt, and the
    // banner must lie wholly within the receipt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return receipt->storeTrouble->isVisible(); }));
    EXPECT_EQ(receipt->btn_pay->mapTo(receipt, QPoint(0, 0)), payAt);
    EXPECT_TRUE(receipt->rect().contains(receipt->storeTrouble->geometry()));
    EXPECT_TRUE(alert.value(1).contains(QStringLiteral("pay again")))
        << alert.value(1).toStdString();
    // The single failed write is counted. Pay stays enabled with its original amount, and neither
    // the store nor the record gets an entry.
    EXPECT_EQ(receipt->storeTrouble->failedWrites(), 1);
    EXPECT_TRUE(receipt->btn_pay->isEnabled());
    EXPECT_EQ(receipt->btn_pay->text(), QStringLiteral("Pay Rs.400"));
    EXPECT_TRUE(storedConsultation().isNull());
    EXPECT_TRUE(record->consultation.isEmpty());

    // Removing the blocker lets the second Pay upload and store exactly one receipt.
    ASSERT_TRUE(QFile::remove(objects + QStringLiteral("/consultation")));
    pay(receipt, QString());
    EXPECT_EQ(answerAlert().value(0), QStringLiteral("Success"));
    EXPECT_EQ(objectFiles(QStringLiteral("consult_")).size(), 1);
}

TEST_F(Payment, PayNeedsCashOrCard)
{
    auto record = storedAppointment();
    auto *receipt = showReceipt(record, QStringLiteral("400"));
    // Pay with no mode chosen: an alert asks for cash or card, and nothing is written or uploaded.
    receipt->btn_pay->click();
    EXPECT_EQ(answerAlert(), (QStringList{QStringLiteral("Payment mode"),
                                          QStringLiteral("Please select cash or card")}));
    EXPECT_TRUE(storedConsultation().isNull());
    EXPECT_TRUE(objectFiles(QStringLiteral("consult_")).isEmpty());
    EXPECT_TRUE(receipt->btn_pay->isEnabled());
}

TEST_F(Payment, LabelsOfRecordsWithAndWithoutDetails)
{
    struct Case
    {
        const char *name;
        std::function<void(model::FirebaseAppointmentObject &)> change;
        QString name_, date, age, pay;
        bool enabled;
    };
    // The date label is expected in dd/MM/yyyy form.
    const QString day = appointmentDate.toString(QStringLiteral("dd/MM/yyyy"));
    // One stored entry is enough to make the receipt read "Paid", with Pay disabled.
    const model::consultation paid{QStringLiteral("1"), QString(), QStringLiteral("cash")};
    const std::vector<Case> cases = {
        {"full", [](auto &) {}, "Asha", day, "34", "Pay Rs.250", true},
        {"no age prints no age", [](auto &r) { r.patientAge.reset(); }, "Asha", day, "",
         "Pay Rs.250", true},
        {"no name, no date",
         [](auto &r) {
             r.patientFirstName.reset();
             r.appointmentDate.reset();
         },
         "", "", "34", "Pay Rs.250", true},
        {"markup is shown as text", [](auto &r) { r.patientFirstName = "<b>Asha</b>"; },
         "<b>Asha</b>", day, "34", "Pay Rs.250", true},
        {"already paid", [&](auto &r) { r.consultation = {paid}; }, "Asha", day, "34", "Paid",
         false},
    };
    auto stored = storedAppointment();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy of the stored record, so one case's change never reaches
        // the next.
        auto record = std::make_shared<model::FirebaseAppointmentObject>(*stored);
        c.change(*record);
        auto *receipt = showReceipt(record, QStringLiteral("250"));
        EXPECT_EQ(receipt->lbl_patient_name->text(), c.name_);
        // Plain text format, so markup in a name is shown as written.
        EXPECT_EQ(receipt->lbl_patient_name->textFormat(), Qt::PlainText);
        EXPECT_EQ(receipt->lbl_date->text(), c.date);
        EXPECT_EQ(receipt->lbl_age->text(), c.age);
        EXPECT_EQ(receipt->btn_pay->text(), c.pay);
        EXPECT_EQ(receipt->btn_pay->isEnabled(), c.enabled);
        // Closes the receipt and drains events before the next case opens its own.
        root()->dismiss(false);
        platform::testing::drainEvents();
    }
}

TEST_F(Payment, EachLoadDrawsANewReceiptNumberThatIsNeverStored)
{
    QSet<QString> numbers;
    // 20 draws of six characters. More than 15 must differ, so only a few repeats are allowed, and
    // every value must be exactly six digits.
    for (int i = 0; i < 20; ++i)
        numbers.insert(consultationPaymentTableViewController::randomString(6));
    EXPECT_GT(numbers.size(), 15);
    for (const QString &n : numbers)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(n).hasMatch());
}

TEST_F(Payment, PrintSendsTheRenderedReceiptWithTheJobSettings)
{
    struct Case
    {
        const char *name;
        std::function<void(model::FirebaseAppointmentObject &)> change;
        QString jobName;
        QString fileBaseName;
    };
    // The job name is the patient id, or a fixed fallback when the id is missing or empty. The
    // file base name joins the names and the date, and is just "receipt" when both names are blank
    // and there is no date.
    const std::vector<Case> cases = {
        {"patient id", [](auto &) {}, "P1", "Asha Rao receipt 2026-03-03"},
        {"no patient id", [](auto &r) { r.patientId.reset(); }, "Ostrelane",
         "Asha Rao receipt 2026-03-03"},
        {"empty patient id", [](auto &r) { r.patientId = QString(); }, "Ostrelane",
         "Asha Rao receipt 2026-03-03"},
        {"no names, no date",
         [](auto &r) {
             r.patientFirstName.reset();
             r.patientLastName = QStringLiteral("  ");
             r.appointmentDate.reset();
         },
         "P1", "receipt"},
    };
    auto stored = storedAppointment();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a count of 1 means this one click printed once.
        printer->printed.clear();
        auto record = std::make_shared<model::FirebaseAppointmentObject>(*stored);
        c.change(*record);
        auto *receipt = showReceipt(record, QStringLiteral("250"));
        receipt->btn_print->click();
        ASSERT_EQ(printer->printed.size(), 1);
        const auto &printed = printer->printed.first();
        EXPECT_EQ(printed.job.jobName, c.jobName);
        // Every job asks for short-edge duplex and portrait, and saves into the documents folder.
        EXPECT_TRUE(printed.job.duplexShortEdge);
        EXPECT_TRUE(printed.job.portrait);
        EXPECT_EQ(printed.job.fileBaseName, c.fileBaseName);
        EXPECT_EQ(printed.job.fileFolder, Extension::documentsFolder());
        // The receipt sent to the printer is a single page.
        EXPECT_EQ(pageCount(printed.pdf), 1);
        // A print before paying shows the offer to pay, as the screen does.
        EXPECT_TRUE(pdfText(printed.pdf).contains(QStringLiteral("Pay Rs.250")));
        root()->dismiss(false);
        platform::testing::drainEvents();
    }
    // Printing writes nothing to the store.
    EXPECT_TRUE(storedConsultation().isNull());
    // Nothing was uploaded either.
    EXPECT_TRUE(objectFiles(QStringLiteral("consult_")).isEmpty());
}

// A printer that answers when the test says so, as a followed job does.
class LatePrinter : public platform::Printer
{
public:
    void print(QWidget *, const QByteArray &, const platform::PrintJob &,
               platform::PrintDone done) override
    {
        // Keeps the callback instead of answering, so the test can call pending later, after the
        // receipt has closed.
        pending = std::move(done);
    }
    // Empty until print is called; the test checks it before answering.
    platform::PrintDone pending;
};

TEST_F(Payment, WhatBecameOfAPrintIsToldInAnAlert)
{
    using Kind = platform::PrintOutcome::Kind;
    struct Case
    {
        const char *name;
        platform::PrintOutcome outcome;
        QStringList alert; // empty: none
    };
    // One case for each outcome kind. Printed with no message and Cancelled show no alert; the
    // others show the expected title and message.
    const std::vector<Case> cases = {
        {"printed", {Kind::Printed, {}, {}}, {}},
        {"printed in part",
         {Kind::Printed, "The first 200 of the receipt's 205 pages were printed.", {}},
         {"Printed in part", "The first 200 of the receipt's 205 pages were printed."}},
        {"dialog cancelled", {Kind::Cancelled, {}, {}}, {}},
        {"refused",
         {Kind::NotPrinted, "The printer front is not taking jobs (Paper jam).", {}},
         {"Not printed", "The printer front is not taking jobs (Paper jam)."}},
        {"held", {Kind::Waiting, "The receipt is held.", {}}, {"Print", "The receipt is held."}},
        {"saved",
         {Kind::Saved, "/home/desk/Documents/Asha receipt.pdf",
          "/home/desk/Documents/Asha receipt.pdf"},
         {"Receipt saved", "The receipt was saved as /home/desk/Documents/Asha receipt.pdf."}},
    };
    auto record = storedAppointment();
    auto *receipt = showReceipt(record, QStringLiteral("250"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's printer answers the next print with this outcome.
        printer->answer = c.outcome;
        receipt->btn_print->click();
        platform::testing::drainEvents();
        if (c.alert.isEmpty())
            EXPECT_EQ(platform::AlertController::current(window()), nullptr);
        else
            EXPECT_EQ(answerAlert(), c.alert);
    }

    // The printer may answer after the receipt closed: the alert then shows over what is left.
    auto *late =
        static_cast<LatePrinter *>(platform::Printer::setShared(std::make_unique<LatePrinter>()));
    // The click leaves the answer pending.
    receipt->btn_print->click();
    ASSERT_TRUE(late->pending);
    // The receipt closes before the printer answers.
    root()->dismiss(false);
    platform::testing::drainEvents();
    // The late answer must still produce an alert, over what remains of the window.
    late->pending({Kind::NotPrinted, "The printer front stopped printing the receipt.", {}});
    platform::testing::drainEvents();
    EXPECT_EQ(answerAlert(),
              (QStringList{"Not printed", "The printer front stopped printing the receipt."}));
}

// Qt's warnings while a receipt is drawn.
QStringList *g_warnings = nullptr;

// Collects warnings and worse, skipping debug and info messages, and only while g_warnings points
// to a list.
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (g_warnings && type != QtDebugMsg && type != QtInfoMsg)
        g_warnings->append(message);
}

TEST_F(Payment, TheReceiptKeepsItsPageWhateverTheNameAndIsPaintedOnce)
{
    struct Case
    {
        const char *name;
        QString firstName;
        bool elided;
    };
    const std::vector<Case> cases = {
        {"short", QStringLiteral("Asha"), false},
        {"80 characters", QString(80, QLatin1Char('W')), true},
        {"200 characters", QStringLiteral("Venkatalakshmi ").repeated(14).left(200), true},
        {"line breaks",
         QStringLiteral("Asha\nRao\nSecond line of a long stored name") +
             QString(60, QLatin1Char('x')),
         true},
        {"right to left", QString(120, QChar(0x05D0)), true},
    };
    // The first case's page size and minimum width are the reference for all the other names.
    std::optional<QSizeF> firstPage;
    int narrowest = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *receipt = showReceipt(storedAppointment({{K::patientFirstName, c.firstName}}), "250");
        QStringList warnings;
        // The handler is installed only around generatePdf, so only warnings raised while drawing
        // are collected. The previous handler is restored straight after.
        g_warnings = &warnings;
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        receipt->generatePdf();
        qInstallMessageHandler(previous);
        g_warnings = nullptr;
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();

        QSizeF page;
        ASSERT_EQ(pageCount(receipt->pdfData, &page), 1);
        // The page is never wider than the window, and it is the same size for every name.
        EXPECT_LE(page.width(), window()->width());
        if (!firstPage) {
            firstPage = page;
            narrowest = receipt->minimumSizeHint().width();
        }
        EXPECT_EQ(page, *firstPage);
        // Nor does the name make the screen ask for more width than a short one does.
        EXPECT_EQ(receipt->minimumSizeHint().width(), narrowest);

        // The name shows on one line inside its column, cut with an ellipsis when too long.
        const QString shown = receipt->lbl_patient_name->text();
        EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
        // An ellipsis (U+2026) ends the shown name exactly when the case expects it to be cut.
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.elided) << shown.toStdString();
        // The shown text fits the label's contents width, and the label ends before the date label
        // begins.
        EXPECT_LE(receipt->lbl_patient_name->fontMetrics().horizontalAdvance(shown),
                  receipt->lbl_patient_name->contentsRect().width());
        EXPECT_LE(receipt->lbl_patient_name->geometry().right(),
                  receipt->lbl_date->geometry().left());
        root()->dismiss(false);
        platform::testing::drainEvents();
    }
}

TEST_F(Payment, BackClosesTheReceiptPostsOnceAndTurnsToLandscape)
{
    auto *receipt = showReceipt(storedAppointment(), QStringLiteral("250"));
    int posted = 0;
    // The observer is tied to this object, so it lives only as long as the test.
    QObject owner;
    platform::NotificationCenter::defaultCenter().addObserver(
        &owner, QStringLiteral("consult_payment_back"), [&](const auto &) { ++posted; });
    receipt->btn_back->click();
    platform::testing::drainEvents();
    // Back must post exactly once, leave nothing presented and turn the window away from portrait.
    EXPECT_EQ(posted, 1);
    EXPECT_FALSE(root()->presentedViewController());
    EXPECT_FALSE(
        platform::OrientationLock::isPortrait(platform::OrientationLock::currentOrientation()));
}

} // namespace
