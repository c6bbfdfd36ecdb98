// The clinical photo strip shared by the photo-taking screens: the five-photo limit, the
// chooser over a dimmed backdrop, the camera (a fake source here; none exists on these
// machines), the gallery's chosen file, and removing photos.

#include "AppFixture.h"

#include "app/ClinicalPhotoStrip.h"
#include "app/ClinicalReportUpload.h"
#include "app/ImageOptionView.h"
#include "cloud/Storage.h"
#include "platform/AlertController.h"
#include "platform/ImagePicker.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>

namespace {

// Answers a capture with a photo written to a temporary file, as the real camera does.
class FakeCamera : public platform::CameraSource
{
public:
    // Cleared by a test to send the strip down its no-camera path while this source stays
    // installed.
    bool available = true;
    // Counts calls to capture, so a test can tell that the camera button reached this source.
    int captures = 0;
    bool isAvailable() const override { return available; }
    // Calls done before returning, with the file path and an empty second argument, so the strip
    // already holds the photo when the button's click returns; the tests read the strip right
    // after the click.
    void capture(QObject *, Done done) override
    {
        ++captures;
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = platform::ImagePicker::newTemporaryPhotoPath();
        image.save(path, "JPEG");
        done(path, {});
    }
};

// The checksum PNG chunks carry.
quint32 crc32(const QByteArray &bytes)
{
    // Reflected CRC-32: the register starts as all ones, each byte is folded in low bit first over
    // eight shifts, and the result is inverted at the end.
    quint32 c = 0xFFFFFFFFu;
    for (char byte : bytes) {
        c ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// Each test gets a fresh screen as the window's root, a strip on that screen, and the fake camera
// installed as the picker's camera.
class PhotoStripTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The window takes ownership of the root, and screen keeps a raw pointer that stays valid
        // while the window holds it.
        auto root = std::make_unique<platform::ViewController>();
        screen = root.get();
        window()->setRootViewController(std::move(root));
        // The strip gets the screen twice; the first test compares the chooser's backdrop and
        // panel with the screen's rect.
        strip = new ClinicalPhotoStrip(screen, screen);
        // The hook is process-wide and points at a fixture member, so TearDown must clear it
        // before camera is destroyed.
        platform::ImagePicker::setCameraForTesting(&camera);
    }
    void TearDown() override
    {
        // Both hooks are cleared before the base TearDown, so no later test sees this fixture's
        // camera or a chosen file left over from here.
        platform::ImagePicker::setCameraForTesting(nullptr);
        platform::ImagePicker::setNextImageFileForTesting(std::nullopt);
        AppFixture::TearDown();
    }

    // Saves a 32×32 red picture into the folder that holds the store file and returns its path;
    // the suffix in name picks the format Qt saves it in.
    QString picture(const QString &name)
    {
        QImage image(32, 32, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = QFileInfo(storePath()).dir().filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // Joins title and message as "title / message" so one comparison checks both, then taps OK and
    // drains events so the alert's action has run before the test goes on; with no alert it
    // returns a marker that no expectation matches.
    QString answerAlert()
    {
        platform::AlertController *a = waitForAlert();
        if (!a)
            return QStringLiteral("<no alert>");
        const QString text = a->alertTitle() + QStringLiteral(" / ") + a->message();
        a->triggerAction(QStringLiteral("OK"));
        platform::testing::drainEvents();
        return text;
    }

    platform::ViewController *screen = nullptr;
    ClinicalPhotoStrip *strip = nullptr;
    FakeCamera camera;
};

TEST_F(PhotoStripTest, ChooserCameraGalleryAndTheLimit)
{
    // The dimmed button covers the whole screen, so any tap outside the chooser panel lands on it
    // and closes the chooser.
    strip->btn_add_report->click();
    ASSERT_TRUE(strip->isChooserOpen());
    EXPECT_EQ(strip->bgButton->geometry(), screen->rect());
    EXPECT_EQ(strip->customView->geometry().bottom(), screen->rect().bottom())
        << "the chooser sits on the bottom edge";
    strip->bgButton->click();
    platform::testing::drainEvents();
    EXPECT_FALSE(strip->isChooserOpen()) << "a tap on the dimmed area closes it";

    // The camera: a photo into a local file and onto the strip.
    strip->btn_add_report->click();
    // A camera photo is a local file, not marked as stored on the server, and its cell shows a
    // remove button.
    strip->customView->btn_camera->click();
    EXPECT_EQ(camera.captures, 1);
    EXPECT_FALSE(strip->isChooserOpen());
    ASSERT_EQ(strip->clinical_image_array.size(), 1);
    EXPECT_EQ(strip->clinical_image_array.at(0).server, false);
    EXPECT_TRUE(QFileInfo::exists(*strip->clinical_image_array.at(0).image));
    EXPECT_FALSE(strip->cells().at(0)->btn_close->isHidden());

    // No camera: the warning, and the chooser stays open.
    camera.available = false;
    // With the camera reported unavailable, the chooser is reopened and the camera button raises
    // the warning instead of capturing.
    strip->btn_add_report->click();
    strip->customView->btn_camera->click();
    EXPECT_EQ(answerAlert(), QStringLiteral("Warning / You don't have camera"));
    EXPECT_TRUE(strip->isChooserOpen());

    // The gallery: a cancelled dialog closes the chooser and adds nothing.
    platform::ImagePicker::setNextImageFileForTesting(QString());
    // After the cancelled dialog the chooser closes and the count stays at one.
    strip->customView->btn_gallery->click();
    EXPECT_FALSE(strip->isChooserOpen());
    EXPECT_EQ(strip->clinical_image_array.size(), 1);
    // Three gallery picks bring the strip to four: the camera photo plus g0, g1 and g2.
    for (int i = 0; i < 3; ++i) {
        platform::ImagePicker::setNextImageFileForTesting(
            picture(QStringLiteral("g%1.png").arg(i)));
        strip->btn_add_report->click();
        strip->customView->btn_gallery->click();
    }
    ASSERT_EQ(strip->clinical_image_array.size(), 4);
    strip->btn_add_report->click();
    EXPECT_TRUE(strip->isChooserOpen()) << "four photos: room for one more";
    platform::ImagePicker::setNextImageFileForTesting(picture(QStringLiteral("g9.png")));
    strip->customView->btn_gallery->click();
    ASSERT_EQ(strip->clinical_image_array.size(), 5);
    // At five photos the add tap shows the limit alert, whose title is empty, and never opens the
    // chooser.
    strip->btn_add_report->click();
    EXPECT_EQ(answerAlert(),
              QStringLiteral(" / You have achieved maximum upload limit of clinical report."));
    EXPECT_FALSE(strip->isChooserOpen());

    // Removing the second photo moves the third to index 1.
    const QString third = *strip->clinical_image_array.at(2).image;
    // Removing index 1 shifts the later photos down; the cell now at index 1 carries tag 1, so
    // close-button tags follow the current index and not the one the cell was made with.
    strip->cells().at(1)->btn_close->click();
    platform::testing::drainEvents();
    ASSERT_EQ(strip->clinical_image_array.size(), 4);
    EXPECT_EQ(*strip->clinical_image_array.at(1).image, third);
    EXPECT_EQ(strip->cells().at(1)->btn_close->property("tag"), 1);
}

TEST_F(PhotoStripTest, WithoutACameraTheRealSourceWarns)
{
    // With the hook cleared, camera() returns the machine's own source; the test runs only where
    // that source reports no camera.
    platform::ImagePicker::setCameraForTesting(nullptr);
    if (platform::ImagePicker::camera().isAvailable())
        GTEST_SKIP() << "this machine has a camera";
    strip->btn_add_report->click();
    strip->customView->btn_camera->click();
    EXPECT_EQ(answerAlert(), QStringLiteral("Warning / You don't have camera"));
    // The refused capture adds nothing to the strip.
    EXPECT_TRUE(strip->clinical_image_array.isEmpty());
}

TEST_F(PhotoStripTest, RefusedFilesAndStoredPhotos)
{
    // A file that is not there, or does not decode as a picture, never reaches the strip; the
    // alert names it.
    const QDir dir = QFileInfo(storePath()).dir();
    // Writes raw bytes into the store's folder and returns the full path; the file is closed when
    // f goes out of scope at the end of the lambda.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // A valid 16×16 PNG kept in memory; it is used whole, cut short, and patched below.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::green);
        image.save(&buffer, "PNG");
    }
    // A photo whose file stops part-way: Qt would paint its missing rows grey.
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.save(&buffer, "JPEG", 90);
    }
    // A well-formed header that claims 60000 x 60000 pixels: refused before memory is taken.
    QByteArray huge = png;
    // The side length from the comment above as four big-endian bytes, written over both the IHDR
    // width and the IHDR height.
    const char side[4] = {0, 0, char(0xEA), 0x60};
    // In a PNG the 8-byte signature is followed by the IHDR length (4 bytes) and type (4 bytes),
    // so the width sits at offset 16 and the height at offset 20.
    huge.replace(16, 4, QByteArray(side, 4));
    huge.replace(20, 4, QByteArray(side, 4));
    // The checksum covers the chunk type and the 13 data bytes, 17 bytes starting at offset 12,
    // and is stored right after them at offsets 29 to 32; without recomputing it a decoder would
    // reject the file over its checksum rather than over its size.
    const quint32 crc = crc32(huge.mid(12, 17)); // chunk type and data of IHDR
    // Most significant byte first: i = 0 takes bits 24 to 31, and i = 3 takes bits 0 to 7.
    for (int i = 0; i < 4; ++i)
        huge[29 + i] = char(crc >> (24 - 8 * i));
    struct Case
    {
        QString path;
        QString shownName;
    };
    // Each case pairs the path handed to the picker with the name the alert must show, which is
    // the file name alone without its folder.
    const std::vector<Case> cases = {
        {QStringLiteral("/nonexistent/x.png"), QStringLiteral("x.png")},
        {write(QStringLiteral("notes.jpg"), "Meeting notes, not a photo"), "notes.jpg"},
        {write(QStringLiteral("empty.png"), {}), "empty.png"},
        {write(QStringLiteral("cut.png"), png.left(20)), "cut.png"},
        {write(QStringLiteral("huge.png"), huge), "huge.png"},
        {write(QStringLiteral("cut.jpg"), jpeg.left(jpeg.size() * 2 / 3)), "cut.jpg"},
        {write(QStringLiteral("<i>scan.png"), "markup in the name"), "<i>scan.png"},
    };
    // Every refused file must leave the strip empty, with no entry and no leftover cell.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        platform::ImagePicker::setNextImageFileForTesting(c.path);
        strip->btn_add_report->click();
        strip->customView->btn_gallery->click();
        platform::AlertController *a = waitForAlert();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->alertTitle(), QStringLiteral("Photo"));
        // The name is wrapped in the Unicode first-strong-isolate and pop-directional-isolate
        // marks, so its own text direction cannot reorder the sentence around it.
        EXPECT_TRUE(a->message().startsWith(QChar(0x2068) + c.shownName + QChar(0x2069) +
                                            QStringLiteral(" was not added.")))
            << a->message().toStdString();
        // The message is shown as written, never as markup.
        for (const QLabel *label : a->findChildren<QLabel *>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        a->triggerAction(QStringLiteral("OK"));
        platform::testing::drainEvents();
        EXPECT_TRUE(strip->clinical_image_array.isEmpty());
        EXPECT_TRUE(strip->cells().isEmpty());
    }

    // A picture with another suffix is still a picture.
    platform::ImagePicker::setNextImageFileForTesting(write(QStringLiteral("scan.dat"), png));
    // The file's content decides, not its suffix: PNG bytes saved as scan.dat are taken.
    strip->btn_add_report->click();
    strip->customView->btn_gallery->click();
    EXPECT_EQ(strip->clinical_image_array.size(), 1);

    // A stored photo has no remove button and is not uploaded again.
    strip->setPhotos({{QStringLiteral("velmora-object:///clinical_report/a.jpg?token=x"), true},
                      {picture(QStringLiteral("n.png")), false}});
    // A photo marked as stored on the server hides its remove button.
    EXPECT_TRUE(strip->cells().at(0)->btn_close->isHidden());
    EXPECT_FALSE(strip->cells().at(1)->btn_close->isHidden());
    // Only the one local file counts as a new photo, and scan.dat is not among them, so setPhotos
    // replaces whatever the strip held before.
    EXPECT_EQ(strip->newPhotoFiles().size(), 1);
}

TEST_F(PhotoStripTest, APhotoTakenOffWhileItIsCheckedIsForgotten)
{
    // notes.png holds text, so its check must end in a refusal.
    const QString notes = QFileInfo(storePath()).dir().filePath("notes.png");
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Meeting notes, not a photo");
    }
    const QString good = picture(QStringLiteral("good.png"));
    // Both files are added back to back, so the first file's check is still running when the
    // second goes in.
    for (const QString &path : {notes, good}) {
        platform::ImagePicker::setNextImageFileForTesting(path);
        strip->btn_add_report->click();
        strip->customView->btn_gallery->click();
    }
    ASSERT_EQ(strip->cells().size(), 2);
    // Right after it is added, the first cell is still waiting for its check.
    EXPECT_TRUE(strip->cells().at(0)->isChecking());
    // Taken off before its check could answer: the refusal that comes later tells nothing.
    strip->cells().at(0)->btn_close->click();
    // Waits up to ten seconds for every check to answer, including the one whose cell is already
    // gone.
    ASSERT_TRUE(waitUntil([&] { return !strip->isChecking(); }, 10000));
    platform::testing::drainEvents();
    // The late refusal for the removed photo raises no alert.
    EXPECT_EQ(platform::AlertController::current(window()), nullptr);
    EXPECT_EQ(strip->newPhotoFiles(), QStringList{good});
    ASSERT_EQ(strip->cells().size(), 1);
    EXPECT_FALSE(strip->cells().at(0)->isChecking());
    // The good photo's check has finished and its thumbnail is set.
    EXPECT_FALSE(strip->cells().at(0)->image->pixmap().isNull());
}

TEST_F(PhotoStripTest, UploadStoresAJpegUnderAnUnusedMillisecondName)
{
    // Upload names come from this counter, and two calls in a row must differ even within one
    // millisecond.
    const qint64 a = nextClinicalReportMillis();
    const qint64 b = nextClinicalReportMillis();
    EXPECT_GT(b, a) << "two uploads in one millisecond get two names";

    QUrl address;
    QString error;
    // On success the callback gets the stored address and an empty reason; error turns that into
    // "ok" so the wait below ends on either outcome.
    uploadClinicalReport(picture(QStringLiteral("u.png")), screen,
                         [&](const QUrl &url, const QString &why) {
                             address = url;
                             error = why.isEmpty() ? QStringLiteral("ok") : why;
                         });
    ASSERT_TRUE(waitUntil([&] { return !error.isEmpty(); }));
    ASSERT_EQ(error, QStringLiteral("ok"));
    EXPECT_TRUE(address.toString().contains(QStringLiteral("clinical_report/report_")));
    QByteArray bytes;
    QString type;
    // Reading the address back gives the bytes and their type: the PNG source was stored
    // re-encoded as JPEG, keeping its size.
    ASSERT_TRUE(cloud::Storage::storage().resolve(address, &bytes, &type, &error));
    EXPECT_EQ(type, QStringLiteral("image/jpeg"));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(bytes, "JPEG"));
    EXPECT_EQ(decoded.size(), QSize(32, 32));
}

// No context means nobody can go away: the answer comes, and the stored photo stays.
TEST_F(PhotoStripTest, UploadsWithoutAContextAnswerAndKeepWhatTheyStored)
{
    // The same file goes through both the single upload and the batch upload, each with no context
    // object.
    const QString file = picture(QStringLiteral("n.png"));
    std::optional<QUrl> single;
    uploadClinicalReport(file, nullptr, [&](const QUrl &url, const QString &why) {
        EXPECT_TRUE(why.isEmpty()) << why.toStdString();
        single = url;
    });
    std::optional<ClinicalUploads> batch;
    uploadClinicalReports({file}, nullptr, [&](const ClinicalUploads &u) { batch = u; });
    // Both callbacks must arrive; the thirty-second wait leaves room for two uploads.
    ASSERT_TRUE(waitUntil([&] { return single && batch; }, 30000));
    ASSERT_TRUE(batch->ok()) << batch->error.toStdString();
    ASSERT_EQ(batch->addresses.size(), 1);
    // Each returned address must still resolve after its upload has answered.
    for (const QUrl &address : {*single, QUrl(batch->addresses.at(0))}) {
        QByteArray bytes;
        QString type, error;
        EXPECT_TRUE(cloud::Storage::storage().resolve(address, &bytes, &type, &error))
            << address.toString().toStdString() << ": " << error.toStdString();
    }
}

} // namespace
