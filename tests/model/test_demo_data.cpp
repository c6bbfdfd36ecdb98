/*
 * Runs seedDemoData against a fresh SQLite store that CloudApp is configured with for each test,
 * then reads collections back through documents, which spins the event loop until the store
 * answers. The tests check the seeded regions, week slots, patients and appointments for a fixed
 * Wednesday, and that visits fall only on bookable days. They also check that a failed seeding
 * takes back what it wrote and reports one reason, that any existing appointment stops seeding,
 * and that the same day gives the same documents. Receipts, consent forms and case sheets must
 * resolve to stored objects of the right type.
 */
#include "model/AppointmentFields.h"
#include "model/AppointmentRules.h"
#include "model/Complaint.h"
#include "model/DemoData.h"
#include "model/FirebaseAppointmentObject.h"

#include "cloud/CloudApp.h"
#include "cloud/Firestore.h"
#include "cloud/Storage.h"
#include "platform/StoreText.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

using namespace model;

namespace {

// A Wednesday, so the week holds days before and after today.
const QDateTime kNow(QDate(2024, 3, 6), QTime(10, 15));

// SetUp resets CloudApp and points it at a store file in this test's temporary directory; TearDown
// resets it again, so no test inherits another's store.
class DemoData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        cloud::CloudApp::reset();
        QString error;
        ASSERT_TRUE(cloud::CloudApp::configure(
            {QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("store.sqlite")), {}},
            &error))
            << error.toStdString();
    }
    void TearDown() override { cloud::CloudApp::reset(); }

    // The shared Firestore instance that the current CloudApp configuration serves.
    cloud::Firestore &db() { return cloud::Firestore::firestore(); }

    // Waits up to five seconds. On a timeout or an error it records a failure and returns whatever
    // it has, possibly an empty list.
    QList<cloud::DocumentSnapshot> documents(const QString &collection)
    {
        bool done = false;
        QList<cloud::DocumentSnapshot> result;
        db().collection(collection)
            .getDocuments([&](const cloud::QuerySnapshot *snapshot, const cloud::Error *error) {
                EXPECT_EQ(error, nullptr) << (error ? error->message.toStdString() : "");
                if (snapshot)
                    result = snapshot->documents();
                done = true;
            });
        QDeadlineTimer deadline(5000);
        while (!done && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_TRUE(done) << "no answer from the store";
        return result;
    }

    QTemporaryDir m_dir;
};

// Object addresses with their tokens left out: the object storage makes new ones per store.
cloud::Data withoutObjectTokens(cloud::Data data)
{
    // Keeps only the part before '?', dropping the query that holds the token.
    for (const QString &key : {AppointmentKey::consentForm, AppointmentKey::caseSheetUrl})
        if (data.contains(key))
            data.insert(key, data.value(key).toString().section('?', 0, 0));
    // Consultation entries are rewritten one by one. The key is reinserted only when the list is
    // non-empty, so a document without consultations gains no empty key.
    cloud::List entries = data.value(AppointmentKey::consultation).toList();
    for (cloud::Value &entry : entries) {
        cloud::Map fields = entry.toMap();
        fields.insert("image", fields.value("image").toString().section('?', 0, 0));
        entry = cloud::Value(fields);
    }
    if (!entries.isEmpty())
        data.insert(AppointmentKey::consultation, entries);
    return data;
}

TEST_F(DemoData, FillsEveryCollectionTheScreensRead)
{
    QString error;
    ASSERT_TRUE(seedDemoData(db(), kNow, &error)) << error.toStdString();

    const auto regions = documents(QStringLiteral("region"));
    // Between 8 and 10 regions, each with 5 to 8 symptoms and no empty symptom text.
    EXPECT_GE(regions.size(), 8);
    EXPECT_LE(regions.size(), 10);
    for (const auto &r : regions) {
        EXPECT_TRUE(r.get("name").isString());
        EXPECT_TRUE(r.get("image").isString());
        const Region region = regionFromDocument(r);
        EXPECT_GE(region.patient_symptoms->size(), 5);
        EXPECT_LE(region.patient_symptoms->size(), 8);
        EXPECT_FALSE(region.patient_symptoms->contains(QString()));
    }

    const auto weekSlots = documents(QStringLiteral("week_slot"));
    ASSERT_EQ(weekSlots.size(), 1);
    QStringList slotTexts;
    for (const cloud::Value &v : weekSlots[0].get("slot").toList())
        slotTexts.append(v.toString());
    // Twelve hourly slots, from 09:00AM - 10:00AM to 08:00PM - 09:00PM.
    ASSERT_EQ(slotTexts.size(), 12);
    EXPECT_EQ(slotTexts.first(), QStringLiteral("09:00AM - 10:00AM"));
    EXPECT_EQ(slotTexts.last(), QStringLiteral("08:00PM - 09:00PM"));

    const auto patients = documents(QStringLiteral("patients"));
    EXPECT_GE(patients.size(), 35);
    std::set<QString> patientIds;
    for (const auto &p : patients) {
        patientIds.insert(p.documentID());
        // Every patient document has exactly twelve fields.
        EXPECT_EQ(p.data().size(), 12);
        EXPECT_TRUE(p.get("dob").isTimestamp());
        EXPECT_TRUE(p.get("reception_desk_user").toBool());
        // A ten-digit mobile number whose first digit is 6 to 9.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[6-9]\\d{9}$"))
                        .match(p.get("mobile").toString())
                        .hasMatch())
            << p.get("mobile").toString().toStdString();
        EXPECT_TRUE(p.get("patient_id").toString().startsWith(QStringLiteral("KD-")));
    }

    // Monday of kNow's week: dayOfWeek is 1 for Monday, so Wednesday 6 March (3) goes back two
    // days to 4 March.
    const QDate monday = kNow.date().addDays(1 - kNow.date().dayOfWeek());
    std::map<QDate, int> perDay;
    std::map<std::pair<QDate, QString>, int> perSlot;
    std::set<qint64> statusesToday, categories;
    int flaggedToday = 0, notedToday = 0, consentToday = 0, paidToday = 0;
    for (const auto &doc : documents(kAppointmentsCollection)) {
        SCOPED_TRACE(doc.documentID().toStdString());
        ASSERT_TRUE(doc.get("appointment_date").isTimestamp());
        ASSERT_TRUE(doc.get("appointment_status").isInt());
        const AppointmentPtr a = appointmentFromDocument(doc, kNow);
        const QDate day = a->appointmentDate->date();
        // Each visit is stored at local midnight of its day.
        EXPECT_EQ(*a->appointmentDate, localMidnight(day));
        EXPECT_GE(day, monday);
        EXPECT_LT(day, monday.addDays(6)); // Monday to Saturday
        EXPECT_TRUE(slotTexts.contains(*a->appointmentTime));
        EXPECT_TRUE(patientIds.count(*a->patientId));
        ++perDay[day];
        // Counts visits per day and slot; none may pass three, the slot limit.
        const int inSlot = ++perSlot[std::make_pair(day, *a->appointmentTime)];
        EXPECT_LE(inSlot, 3);
        categories.insert(*a->caseCategory);
        // Checks on today's visits only: statuses, flags, notes, consent forms and payments.
        if (day == kNow.date()) {
            statusesToday.insert(*a->appointmentStatus);
            flaggedToday += *a->isFlagged;
            notedToday += *a->appointmentNotes != kDefaultNotes;
            consentToday += !a->consentform->isEmpty();
            paidToday += !a->consultation.isEmpty();
            // A visit engaged today is in room 1 or 2.
            if (*a->appointmentStatus == Engaged) {
                EXPECT_TRUE(*a->room == "1" || *a->room == "2");
            }
        }
    }
    // Today's visits must show all six statuses, 0 to 5.
    EXPECT_EQ(statusesToday, (std::set<qint64>{0, 1, 2, 3, 4, 5}));
    // Each category from 0 to 11 appears somewhere in the week.
    for (qint64 c = 0; c <= 11; ++c)
        EXPECT_TRUE(categories.count(c)) << "category " << c;
    // Today holds at least 20 visits, and every other open day holds 6 to 14.
    EXPECT_GE(perDay[kNow.date()], 20);
    for (int d = 0; d < 6; ++d) {
        const QDate day = monday.addDays(d);
        if (day != kNow.date()) {
            EXPECT_GE(perDay[day], 6);
            EXPECT_LE(perDay[day], 14);
        }
    }
    EXPECT_GT(flaggedToday, 0);
    EXPECT_GT(notedToday, 0);
    EXPECT_GT(consentToday, 0);
    EXPECT_GT(paidToday, 0);
}

// Visits go only on the days a visit may be booked, whatever day the seeding runs on.
TEST_F(DemoData, VisitsFallOnBookableDaysOnly)
{
    const struct
    {
        const char *name;
        QDate today;
    } cases[] = {
        {"a Sunday", QDate(2024, 3, 10)},
        {"a Saturday", QDate(2024, 3, 9)},
        {"a Monday", QDate(2024, 3, 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cloud::CloudApp::reset();
        // Each case gets its own folder, named by the day's number, so the three stores never
        // share a file.
        const QString folder = m_dir.filePath(QString::number(c.today.dayOfWeek()));
        ASSERT_TRUE(QDir().mkpath(folder));
        QString error;
        ASSERT_TRUE(cloud::CloudApp::configure(
            {QStringLiteral("sqlite:") + folder + QStringLiteral("/store.sqlite"), {}}, &error))
            << error.toStdString();
        ASSERT_TRUE(seedDemoData(db(), QDateTime(c.today, QTime(10, 15)), &error))
            << error.toStdString();

        std::map<QDate, int> perDay;
        for (const auto &doc : documents(kAppointmentsCollection))
            ++perDay[appointmentFromDocument(doc, kNow)->appointmentDate->date()];
        const QList<QDate> open = AppointmentRules::bookableDaysOfWeek(c.today);
        for (const auto &[day, count] : perDay)
            EXPECT_TRUE(open.contains(day)) << day.toString(Qt::ISODate).toStdString();
        // Every open day must hold visits: at least 20 for the seeding day and at least 6 for the
        // others.
        for (const QDate &day : open)
            EXPECT_GE(perDay[day], day == c.today ? 20 : 6)
                << day.toString(Qt::ISODate).toStdString();
        // The seeding day holds visits exactly when it is bookable; for the Sunday, the open days
        // are the Monday to Saturday before it.
        EXPECT_EQ(perDay.count(c.today) > 0, AppointmentRules::isBookableDay(c.today));
    }
}

// A seeding whose objects cannot be stored fails with that reason alone, and takes back what it
// listed: the list's own removal is not failed by the error that came before it.
TEST_F(DemoData, AFailedSeedingTellsItsOwnReasonOnly)
{
    // The objects directory beside the store file gets a consultation entry that links to a folder
    // elsewhere; the test expects storing receipts through it to fail and to leave that folder
    // empty.
    const QString objects = m_dir.filePath(QStringLiteral("store.sqlite.objects"));
    const QString outside = m_dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(objects));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, objects + QStringLiteral("/consultation")));

    QString error;
    EXPECT_FALSE(seedDemoData(db(), kNow, &error));
    // Exactly one failure message, with no note that anything is left for a later seeding.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Writing demonstration data failed: ")))
        << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("stays for the next seeding")))
        << error.toStdString();
    EXPECT_EQ(error.count(QStringLiteral("Writing demonstration data failed")), 1)
        << error.toStdString();
    // The demo_seeding list is removed as well, along with the appointments.
    EXPECT_TRUE(documents(QStringLiteral("demo_seeding")).isEmpty());
    EXPECT_TRUE(documents(kAppointmentsCollection).isEmpty());
    EXPECT_TRUE(QDir(outside).isEmpty());
}

TEST_F(DemoData, DoesNothingOnAStoreWithAppointments)
{
    QString error;
    ASSERT_TRUE(seedDemoData(db(), kNow, &error)) << error.toStdString();
    const auto first = documents(kAppointmentsCollection);
    const auto patients = documents(QStringLiteral("patients"));
    // A second seeding, a day later, must succeed and change nothing.
    ASSERT_TRUE(seedDemoData(db(), kNow.addDays(1), &error)) << error.toStdString();
    EXPECT_EQ(documents(kAppointmentsCollection).size(), first.size());
    EXPECT_EQ(documents(QStringLiteral("patients")).size(), patients.size());
}

// Stores one appointment of the test's own before any seeding.
TEST_F(DemoData, OneAppointmentIsEnoughToKeepTheStoreAsItIs)
{
    bool done = false;
    db().collection(kAppointmentsCollection)
        .document(QStringLiteral("own"))
        .setData({{"appointment_status", 0}}, [&](const cloud::Error *) { done = true; });
    QDeadlineTimer deadline(5000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(done);

    QString error;
    ASSERT_TRUE(seedDemoData(db(), kNow, &error)) << error.toStdString();
    EXPECT_EQ(documents(kAppointmentsCollection).size(), 1);
    // Not even regions are written once any appointment exists.
    EXPECT_TRUE(documents(QStringLiteral("region")).isEmpty());
}

TEST_F(DemoData, SameDayGivesTheSameDocuments)
{
    QString error;
    ASSERT_TRUE(seedDemoData(db(), kNow, &error)) << error.toStdString();
    std::map<QString, cloud::Data> first;
    for (const auto &d : documents(kAppointmentsCollection))
        first[d.documentID()] = withoutObjectTokens(d.data());

    // A new store in another directory, seeded an hour later, at 11:15 on the same day.
    cloud::CloudApp::reset();
    QTemporaryDir other;
    ASSERT_TRUE(cloud::CloudApp::configure(
        {QStringLiteral("sqlite:") + other.filePath(QStringLiteral("store.sqlite")), {}}, &error));
    ASSERT_TRUE(seedDemoData(db(), kNow.addSecs(3600), &error)) << error.toStdString();
    std::map<QString, cloud::Data> second;
    for (const auto &d : documents(kAppointmentsCollection))
        second[d.documentID()] = withoutObjectTokens(d.data());
    // Documents must match id by id once the object tokens are removed.
    EXPECT_TRUE(first == second);
}

TEST_F(DemoData, EveryPaidAppointmentOpensItsReceipt)
{
    QString error;
    ASSERT_TRUE(seedDemoData(db(), kNow, &error)) << error.toStdString();

    int paid = 0;
    std::set<QString> addresses;
    for (const auto &doc : documents(kAppointmentsCollection)) {
        const AppointmentPtr a = appointmentFromDocument(doc, kNow);
        for (const consultation &payment : a->consultation) {
            SCOPED_TRACE(payment.image.value_or("(none)").toStdString());
            ++paid;
            // What the receipt viewer accepts: a valid address of the store's own objects.
            const QUrl url(payment.image.value_or(QString()), QUrl::StrictMode);
            EXPECT_TRUE(url.isValid());
            EXPECT_TRUE(cloud::Storage::isDownloadUrl(url));
            EXPECT_TRUE(platform::isLoadableStoreAddress(url));
            addresses.insert(url.toString());

            QByteArray bytes;
            QString type;
            // Resolving the address yields the object's bytes and content type straight from
            // storage.
            ASSERT_TRUE(cloud::Storage::storage().resolve(url, &bytes, &type, &error))
                << error.toStdString();
            EXPECT_TRUE(type.startsWith("application/pdf")) << type.toStdString();
            EXPECT_TRUE(bytes.startsWith("%PDF-"));
            EXPECT_TRUE(bytes.contains(a->patientFirstName->toUtf8()));
            // The receipt text carries "Rs. " followed by the stored consultation amount.
            EXPECT_TRUE(bytes.contains("Rs. " + payment.consultation_amount->toUtf8()));

            // The PDF is written to a file before QPdfDocument loads it from that path.
            const QString file = m_dir.filePath("receipt.pdf");
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(bytes);
            out.close();
            QPdfDocument pdf;
            ASSERT_EQ(pdf.load(file), QPdfDocument::Error::None);
            EXPECT_EQ(pdf.pageCount(), 1);
            EXPECT_FALSE(pdf.render(0, QSize(200, 280)).isNull());
        }
    }
    EXPECT_GE(paid, 5);
    // No two payments share a receipt address.
    EXPECT_EQ(addresses.size(), size_t(paid)); // each appointment its own receipt
}

TEST_F(DemoData, ConsentFormsAndCaseSheetsAreStoredObjects)
{
    QString error;
    ASSERT_TRUE(seedDemoData(db(), kNow, &error)) << error.toStdString();

    // Checks that an address points at the store's own objects and returns the bytes it resolves
    // to.
    const auto stored = [&](const QString &address, QString *type) {
        const QUrl url(address, QUrl::StrictMode);
        EXPECT_TRUE(cloud::Storage::isDownloadUrl(url)) << address.toStdString();
        EXPECT_TRUE(platform::isLoadableStoreAddress(url)) << address.toStdString();
        QByteArray bytes;
        QString failure;
        EXPECT_TRUE(cloud::Storage::storage().resolve(url, &bytes, type, &failure))
            << address.toStdString() << ": " << failure.toStdString();
        return bytes;
    };
    int forms = 0, sheets = 0, sheetsToday = 0;
    std::set<QString> addresses;
    for (const auto &doc : documents(kAppointmentsCollection)) {
        const AppointmentPtr a = appointmentFromDocument(doc, kNow);
        SCOPED_TRACE(doc.documentID().toStdString());
        if (!a->consentform->isEmpty()) {
            ++forms;
            addresses.insert(*a->consentform);
            QString type;
            const QByteArray jpeg = stored(*a->consentform, &type);
            EXPECT_EQ(type, QStringLiteral("image/jpeg"));
            const QImage image = QImage::fromData(jpeg, "JPEG");
            EXPECT_FALSE(image.isNull());
            // The top-left pixel must not be black.
            EXPECT_NE(image.pixelColor(0, 0), QColor(Qt::black)) << "a signature on white";
        }
        if (!a->caseSheetURL->isEmpty()) {
            ++sheets;
            sheetsToday += a->appointmentDate->date() == kNow.date();
            // A missing status becomes -1 and so fails the check.
            const int status = int(a->appointmentStatus.value_or(-1));
            EXPECT_TRUE(status == 3 || status == 4) << "engaged or checked out, not " << status;
            addresses.insert(*a->caseSheetURL);
            QString type;
            const QString page = QString::fromUtf8(stored(*a->caseSheetURL, &type));
            EXPECT_TRUE(type.startsWith(QStringLiteral("text/html"))) << type.toStdString();
            EXPECT_TRUE(page.contains(QStringLiteral("Case sheet")));
            EXPECT_TRUE(page.contains(a->patientFirstName->toHtmlEscaped()));
            // The case sheet page must contain no script element.
            EXPECT_FALSE(page.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
        }
    }
    EXPECT_GE(forms, 3);
    EXPECT_GE(sheets, 3);
    EXPECT_GE(sheetsToday, 1) << "the day board offers View Case Sheet today";
    // Consent forms and case sheets never share an address, so each is a separate object.
    EXPECT_EQ(addresses.size(), size_t(forms + sheets)) << "each its own object";
}

} // namespace
