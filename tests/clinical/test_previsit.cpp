// The pre-visit note against a real store: what Save writes (only the text without photos; one
// update with an array union after all uploads with photos), the shared record afterwards, the
// photo limit, and a note opened without an appointment.

#include "support/RecordFixture.h"

#include "app/ClinicalPhotoStrip.h"
#include "clinical/PreVisitTableViewController.h"
#include "clinical/patientInfoTVC.h"
#include "platform/AlertController.h"
#include "platform/BusyOverlay.h"
#include "platform/ImagePicker.h"
#include "platform/StoreTrouble.h"

#include "cloud/Storage.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

// Drives the pre-visit note against a real store. The fixture opens it with `openNote`, adds
// photos through `addGalleryPhoto`, and counts document versions with `countUpdates`.
// `addGalleryPhoto` sets the file the image picker returns next, then presses the add and gallery
// buttons. A chooser that fails to open marks the photo limit. `countUpdates` installs a snapshot
// listener and waits for its first snapshot before a test acts, so `snapshots` exceeds one only
// through writes. TearDown removes that listener and clears the picker's file, so neither carries
// into the next test.
class PreVisit : public RecordFixture
{
protected:
    void TearDown() override
    {
        m_listener.remove();
        platform::ImagePicker::setNextImageFileForTesting(std::nullopt);
        RecordFixture::TearDown();
    }

    clinical::PreVisitTableViewController *openNote(const model::AppointmentPtr &record)
    {
        return qobject_cast<clinical::PreVisitTableViewController *>(open("previsit", record));
    }

    // Counts the versions of the appointments collection (which holds only "a").
    void countUpdates()
    {
        m_listener =
            db().collection("appointments")
                .addSnapshotListener([this](const cloud::QuerySnapshot *s, const cloud::Error *) {
                    // A null snapshot comes with an error and is not counted.
                    if (s)
                        ++snapshots;
                });
        // Waiting for the first snapshot means every later count is caused by a write.
        ASSERT_TRUE(waitUntil([&] { return snapshots == 1; }));
    }

    // False when the chooser did not open.
    bool addGalleryPhoto(clinical::PreVisitTableViewController *note, const QString &file)
    {
        platform::ImagePicker::setNextImageFileForTesting(file);
        note->clinical_image_collectionview->btn_add_report->click();
        // Without a chooser, the add was refused. The test bodies then expect the limit alert.
        if (!note->clinical_image_collectionview->customView)
            return false;
        note->clinical_image_collectionview->customView->btn_gallery->click();
        return true;
    }

    int snapshots = 0;

private:
    cloud::ListenerRegistration m_listener;
};

// A note with no new photos saves only its text.
TEST_F(PreVisit, SaveWithoutPhotosWritesOnlyTheText)
{
    auto record = storeAppointment("a", appointment());
    // The stored fields before saving, to compare everything except the note afterwards.
    const cloud::Data before = fetch("appointments", "a").data();
    auto *note = openNote(record);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->txt_information->toPlainText(), "Knee pain since a fall");
    note->txt_information->setPlainText("Swelling gone");
    note->btn_save->click();
    // The busy overlay shows as soon as Save is pressed, while the write runs.
    EXPECT_TRUE(platform::BusyOverlay::isShown(window()));
    // The note is dismissed once the save completes, which is what this waits for.
    ASSERT_TRUE(waitUntil([&] { return root->presentedViewController() == nullptr; }));
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));

    cloud::Data after = fetch("appointments", "a").data();
    EXPECT_EQ(after.value("appointment_information"), cloud::Value("Swelling gone"));
    // With the note field taken out of both, the documents must match exactly.
    after.remove("appointment_information");
    cloud::Data rest = before;
    rest.remove("appointment_information");
    EXPECT_EQ(after, rest) << "nothing else written";
    EXPECT_EQ(record->appointmentInformation, "Swelling gone");
    // The reports still hold the single empty address.
    EXPECT_EQ(record->clinicalReports, QStringList{""}) << "no photos added";
}

TEST_F(PreVisit, PhotosUploadFirstThenOneUnionUpdate)
{
    cloud::Data data = appointment();
    data.insert("clinical_report", cloud::List{"https://photos.example/old.jpg"});
    auto record = storeAppointment("a", data);
    // The listener starts before the note opens, so the count starts at one.
    countUpdates();
    auto *note = openNote(record);
    ASSERT_EQ(note->clinical_image_collectionview->clinical_image_array.size(), 1);
    addGalleryPhoto(note, picture("one.png"));
    addGalleryPhoto(note, picture("two.png", Qt::blue));
    // Only the two picked photos count as new. The stored address does not.
    ASSERT_EQ(note->clinical_image_collectionview->newPhotoFiles().size(), 2);
    note->btn_save->click();
    ASSERT_TRUE(waitUntil([&] { return root->presentedViewController() == nullptr; }));

    const cloud::Data after = fetch("appointments", "a").data();
    const cloud::List stored = after.value("clinical_report").toList();
    ASSERT_EQ(stored.size(), 3);
    // The union keeps the stored address first and appends the two uploads after it.
    EXPECT_EQ(stored.at(0), cloud::Value("https://photos.example/old.jpg"));
    for (int i = 1; i < 3; ++i)
        EXPECT_TRUE(stored.at(i).toString().startsWith("velmora-object:")) << i;
    // After the second snapshot arrives, draining events gives any later write time to arrive.
    // Exactly two snapshots means the document was updated once, after both uploads.
    EXPECT_TRUE(waitUntil([&] { return snapshots >= 2; }));
    platform::testing::drainEvents();
    EXPECT_EQ(snapshots, 2) << "one update after every upload";

    // The shared record holds the new photos, so the sheet and the next note see five minus three.
    ASSERT_TRUE(record->clinicalReports.has_value());
    // The shared record now holds the stored list, in the same order.
    EXPECT_EQ(record->clinicalReports->size(), 3);
    EXPECT_EQ(record->clinicalReports->at(1), stored.at(1).toString());
}

TEST_F(PreVisit, LimitCountsTheEmptyStoredAddress)
{
    struct Case
    {
        const char *name;
        cloud::List stored; // absent key when empty
        int addable;
    };
    // The limit is five entries, and the empty address counts as one of them: 1 + 4, 4 + 1 and 5 +
    // 0 all end at five.
    const QList<Case> cases = {
        {"no key reads as one empty address", {}, 4},
        {"four stored", {"https://a/1", "https://a/2", "https://a/3", "https://a/4"}, 1},
        {"five stored",
         {"https://a/1", "https://a/2", "https://a/3", "https://a/4", "https://a/5"},
         0},
    };
    for (const Case &c : cases) {
        cloud::Data data = appointment();
        if (!c.stored.isEmpty())
            data.insert("clinical_report", c.stored);
        auto *note = openNote(storeAppointment("a", data));
        int added = 0;
        // Six attempts are more than any case can add, so the limit alert always ends the loop.
        for (int i = 0; i < 6; ++i) {
            if (!addGalleryPhoto(note, picture(QStringLiteral("p%1.png").arg(i)))) {
                // A chooser that did not open must be followed by the limit alert.
                auto *alert = waitForAlert();
                ASSERT_NE(alert, nullptr) << c.name;
                EXPECT_EQ(alert->message(),
                          "You have achieved maximum upload limit of clinical report.");
                // Pressing OK dismisses the alert before the note is closed.
                alert->triggerAction("OK");
                platform::testing::drainEvents();
                break;
            }
            ++added;
        }
        EXPECT_EQ(added, c.addable) << c.name;
        // Five entries in every case, counting the empty placeholder in the first.
        EXPECT_EQ(note->clinical_image_collectionview->clinical_image_array.size(), 5) << c.name;
        note->back();
        platform::testing::drainEvents();
    }
}

TEST_F(PreVisit, WithoutAnAppointmentSaveRefusesAndKeepsTheWindowFree)
{
    auto record = storeAppointment("a", appointment());
    auto *sheet = qobject_cast<clinical::patientInfoTVC *>(open("patientSelected", record));
    // updateDatas presents a note that has no record, as the next checks confirm.
    sheet->updateDatas();
    platform::testing::drainEvents();
    auto *note =
        qobject_cast<clinical::PreVisitTableViewController *>(sheet->presentedViewController());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->patientData, nullptr);
    note->txt_information->setPlainText("typed");
    // Saving with no record must not cover the window with the busy overlay.
    note->btn_save->click();
    platform::testing::drainEvents();
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
    // Instead, an alert titled for the note appears.
    auto *alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "Pre-visit note");
    alert->triggerAction("OK");
    platform::testing::drainEvents();
    // Dismissing the alert leaves the note open, and going back still closes it.
    EXPECT_EQ(sheet->presentedViewController(), note) << "the note stays open";
    note->back();
    platform::testing::drainEvents();
    EXPECT_EQ(sheet->presentedViewController(), nullptr);
}

TEST_F(PreVisit, FailedWriteKeepsTheNoteOpenAndSaysSo)
{
    auto record = storeAppointment("a", appointment());
    record->appointmentId = "gone"; // no such document: the update fails with NotFound
    auto *note = openNote(record);
    note->txt_information->setPlainText("Swelling gone");
    // Console output is captured while the failing save runs.
    platform::testing::ConsoleCapture console;
    note->btn_save->click();
    // The note's trouble display counts one failed write once the update has failed.
    ASSERT_TRUE(waitUntil([&] { return note->trouble->failedWrites() == 1; }));
    // One console line names the failure, with one space before the error.
    const QStringList failed = console.lines().filter(QStringLiteral("Error updating document:"));
    ASSERT_EQ(failed.size(), 1) << console.lines().join(QLatin1Char('\n')).toStdString();
    // The regular expression requires a non-space character right after "document: ", so exactly
    // one space precedes the error.
    EXPECT_TRUE(failed[0].contains(QRegularExpression(QStringLiteral("document: \\S"))))
        << failed[0].toStdString();
    // After the failure, the overlay is gone, the note stays presented and the record keeps its
    // old note.
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
    EXPECT_EQ(root->presentedViewController(), note);
    EXPECT_EQ(record->appointmentInformation, "Knee pain since a fall");
    EXPECT_TRUE(note->trouble->text().contains("pre-visit note"));
}

// The clinical photos stored in the objects folder beside the store.
static QStringList storedPhotos(const QString &storePath)
{
    // The photos live in the "clinical_report" folder under the store path plus ".objects". Only
    // files are listed, sorted by name.
    return QDir(storePath + QStringLiteral(".objects/clinical_report"))
        .entryList(QDir::Files, QDir::Name);
}

TEST_F(PreVisit, AFailedSaveTakesBackItsPhotosAndTheRetryStoresEachOnce)
{
    auto record = storeAppointment("a", appointment());
    record->appointmentId = "gone"; // the update fails with NotFound
    auto *note = openNote(record);
    addGalleryPhoto(note, picture("one.png"));
    addGalleryPhoto(note, picture("two.png", Qt::blue));
    // The photos upload, then the update fails on the missing document.
    note->btn_save->click();
    ASSERT_TRUE(waitUntil([&] { return note->trouble->failedWrites() == 1; }));
    EXPECT_EQ(root->presentedViewController(), note);
    // The uploads from the failed save are removed again.
    EXPECT_TRUE(waitUntil([&] { return storedPhotos(storePath()).isEmpty(); }))
        << storedPhotos(storePath()).join(' ').toStdString();
    // The list of uploaded names is emptied, so the retry uploads again.
    EXPECT_TRUE(note->imagename_array.isEmpty());

    // Once the appointment can be written, Save stores the two photos once each.
    record->appointmentId = "a";
    note->btn_save->click();
    ASSERT_TRUE(waitUntil([&] { return root->presentedViewController() == nullptr; }));
    const cloud::List stored = fetch("appointments", "a").data().value("clinical_report").toList();
    // Two entries and two files mean the failed attempt left nothing behind and each photo was
    // stored once.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(storedPhotos(storePath()).size(), 2);
    for (int i = 0; i < 2; ++i) {
        QByteArray bytes;
        // Each stored address must resolve to bytes through the store.
        EXPECT_TRUE(cloud::Storage::storage().resolve(QUrl(stored.at(i).toString()), &bytes,
                                                      nullptr, nullptr))
            << i;
    }
}

TEST_F(PreVisit, APhotoThatFailsToUploadIsNamedAndNothingStays)
{
    auto record = storeAppointment("a", appointment());
    auto *note = openNote(record);
    // Broken after it was picked: the upload is where it fails.
    const QString broken = picture("broken.png");
    addGalleryPhoto(note, picture("good.png"));
    addGalleryPhoto(note, broken);
    ASSERT_EQ(note->clinical_image_collectionview->newPhotoFiles().size(), 2);
    // The strip's check of the picked files ends first, so the damage is seen only when the upload
    // runs.
    ASSERT_TRUE(waitUntil([&] { return !note->clinical_image_collectionview->isChecking(); }));
    {
        QFile f(broken);
        // Overwriting the file with text means it can no longer be read as an image.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("no longer a picture");
    }
    note->btn_save->click();
    ASSERT_TRUE(waitUntil([&] { return note->trouble->failedWrites() == 1; }));
    // The trouble text names the file that failed.
    EXPECT_TRUE(note->trouble->text().contains("broken.png"))
        << note->trouble->text().toStdString();
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
    // The good photo's upload is removed too, and no report list is written to the document.
    EXPECT_TRUE(waitUntil([&] { return storedPhotos(storePath()).isEmpty(); }))
        << storedPhotos(storePath()).join(' ').toStdString();
    EXPECT_FALSE(fetch("appointments", "a").data().contains("clinical_report"));
}

TEST_F(PreVisit, ALargePhotoIsReadOffTheScreensThreadThenShownAtItsTilesSize)
{
    auto record = storeAppointment("a", appointment());
    auto *note = openNote(record);
    // 8000 x 8000: 64 MB of grey, in a file of a few hundred kilobytes.
    const QString big = QFileInfo(storePath()).dir().filePath("large.png");
    {
        QImage image(8000, 8000, QImage::Format_Grayscale8);
        image.fill(QColor(0x80, 0x80, 0x80));
        QImageWriter writer(big, "png");
        // Low compression keeps writing the file quick.
        writer.setCompression(1);
        ASSERT_TRUE(writer.write(image));
    }
    // A 1 ms timer ticks only while the screen's event loop runs, so the tick count shows whether
    // reading the photo blocked it.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);

    ClinicalPhotoStrip *strip = note->clinical_image_collectionview;
    // The tile count before the pick, so the new tile can be found as the last one.
    const qsizetype stored = strip->cells().size();
    ASSERT_TRUE(addGalleryPhoto(note, big));
    // Control came back before the photo was read: its tile waits with a busy sign.
    ASSERT_EQ(strip->cells().size(), stored + 1);
    EXPECT_TRUE(strip->cells().constLast()->isChecking());
    EXPECT_FALSE(strip->cells().constLast()->btn_close->isHidden())
        << "it can be taken off meanwhile";
    const int ticksAtPick = ticks;
    // Reading a photo this large may take long, so the wait allows 60000 ms.
    ASSERT_TRUE(waitUntil([&] { return !strip->isChecking(); }, 60000));
    EXPECT_GT(ticks, ticksAtPick) << "the screen's timers ran while the photo was read";

    ASSERT_EQ(strip->cells().size(), stored + 1);
    clinicalCell *cell = strip->cells().constLast();
    EXPECT_FALSE(cell->isChecking());
    const QPixmap shown = cell->image->pixmap();
    ASSERT_FALSE(shown.isNull());
    // The shown pixmap is no wider than the tile's preview, so the photo was scaled down when
    // decoded, not kept at 8000 pixels.
    EXPECT_LE(shown.width(), cell->previewSize().width()) << "decoded at the tile's size";
    // The middle pixel keeps the grey the file was filled with.
    EXPECT_EQ(shown.toImage().pixelColor(shown.width() / 2, shown.height() / 2),
              QColor(0x80, 0x80, 0x80));
    // The big file is recorded as the only new photo, and no alert appeared.
    EXPECT_EQ(strip->newPhotoFiles(), QStringList{big});
    EXPECT_EQ(platform::AlertController::current(window()), nullptr);
}
