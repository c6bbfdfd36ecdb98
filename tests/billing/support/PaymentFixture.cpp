/*
 * Gives the payment screen tests a recording printer installed as the shared printer and a blank
 * root screen to present receipts and viewers over. It also provides helpers that store an
 * appointment document, upload and resolve storage objects, list object files on disk and answer
 * alerts. SetUp runs the base fixture first and then swaps in the printer. TearDown clears the
 * shared printer only after the base fixture has torn down. Both screens are presented without
 * animation, but only the receipt helper drains events before returning its screen.
 */
#include "PaymentFixture.h"

#include "cloud/Storage.h"
#include "model/AppointmentFields.h"
#include "platform/AlertController.h"

#include <QDirIterator>

namespace K = model::AppointmentKey;

void PaymentFixture::SetUp()
{
    AppFixture::SetUp();
    // The cast relies on setShared handing back the printer just passed in, which is a
    // RecordingPrinter.
    printer = static_cast<platform::RecordingPrinter *>(
        platform::Printer::setShared(std::make_unique<platform::RecordingPrinter>()));
    auto root = std::make_unique<platform::ViewController>();
    m_root = root.get();
    window()->setRootViewController(std::move(root));
}

void PaymentFixture::TearDown()
{
    AppFixture::TearDown();
    platform::Printer::setShared(nullptr);
}

model::AppointmentPtr PaymentFixture::storedAppointment(const cloud::Data &extra)
{
    cloud::Data doc{{K::patientFirstName, "Asha"},
                    {K::patientLastName, "Rao"},
                    {K::patientAge, 34},
                    {K::patientId, "P1"},
                    {K::appointmentDate, cloud::Timestamp::fromDateTime(appointmentDate)},
                    {K::appointmentStatus, 4}};
    // Entries of extra are merged into the default document before anything is stored.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        doc.insert(it.key(), it.value());
    put(model::kAppointmentsCollection, QStringLiteral("p"), doc);
    // The document is read back from the store, so the record returned is what the store holds
    // rather than the local map.
    return model::appointmentFromDocument(fetch(model::kAppointmentsCollection, "p"));
}

billing::consultationPaymentTableViewController *
PaymentFixture::showReceipt(const model::AppointmentPtr &r, const QString &amount)
{
    auto receipt = std::make_unique<billing::consultationPaymentTableViewController>();
    receipt->setAppointmentObject(r);
    receipt->setAmount(amount);
    auto *raw = receipt.get();
    m_root->present(std::move(receipt), false);
    platform::testing::drainEvents();
    return raw;
}

billing::showConsultationTableViewController *
PaymentFixture::showViewer(const model::AppointmentPtr &r)
{
    auto viewer = std::make_unique<billing::showConsultationTableViewController>();
    viewer->setAppointmentObject(r);
    auto *raw = viewer.get();
    m_root->present(std::move(viewer), false);
    return raw;
}

QString PaymentFixture::storeObject(const QString &path, const QByteArray &bytes,
                                    const QString &type)
{
    const cloud::StorageReference child = cloud::Storage::storage().reference().child(path);
    QString address;
    bool done = false;
    // The callbacks nest, so the download address is requested only once the upload has reported
    // back. done is set in the inner callback whether or not an address came back, so on failure
    // the wait ends and an empty address is returned.
    child.putData(bytes, type, [&](const cloud::StorageMetadata *, const cloud::Error *) {
        child.downloadURL([&](const QUrl *url, const cloud::Error *) {
            if (url)
                address = url->toString(QUrl::FullyEncoded);
            done = true;
        });
    });
    waitUntil([&] { return done; });
    return address;
}

QByteArray PaymentFixture::objectAt(const QString &address)
{
    QByteArray bytes;
    QString type, error;
    // A failed resolve gives an empty array, the same result as an object with no bytes.
    if (!cloud::Storage::storage().resolve(QUrl(address), &bytes, &type, &error))
        return {};
    return bytes;
}

QStringList PaymentFixture::objectFiles(const QString &prefix) const
{
    QStringList out;
    // The objects folder is the store path with ".objects" appended, searched through every
    // subfolder. Only bare file names are collected, not their paths.
    QDirIterator it(storePath() + QStringLiteral(".objects"), QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith(prefix))
            out.append(it.fileName());
    }
    return out;
}

QStringList PaymentFixture::answerAlert()
{
    platform::AlertController *alert = waitForAlert();
    if (!alert)
        return {};
    // Title and message are read before the OK action is triggered, so they are captured as shown.
    const QStringList shown{alert->alertTitle(), alert->message()};
    alert->triggerAction(QStringLiteral("OK"));
    platform::testing::drainEvents();
    return shown;
}
