// The consent form: the signature canvas (pen paints, a finger erases, a tap draws nothing,
// reset empties), Submit refusing an empty canvas, and a signed Submit storing a JPEG on white
// and writing "consent_form" before the screen closes.

#include "support/RecordFixture.h"

#include "clinical/CanvasView.h"
#include "clinical/consentFormViewController.h"
#include "cloud/Storage.h"
#include "platform/AlertController.h"
#include "platform/BusyOverlay.h"
#include "platform/Clock.h"
#include "platform/StoreTrouble.h"

#include <QLabel>
#include <QPointingDevice>
#include <QPushButton>
#include <QTabletEvent>
#include <QTest>

using clinical::CanvasView;

namespace {

// Counts pixels with any alpha, that is, any ink. A null image, never drawn or after reset, counts
// zero.
int inkPixels(const CanvasView *canvas)
{
    if (canvas->drawingImage.isNull())
        return 0;
    int n = 0;
    for (int y = 0; y < canvas->drawingImage.height(); ++y)
        for (int x = 0; x < canvas->drawingImage.width(); ++x)
            n += qAlpha(canvas->drawingImage.pixel(x, y)) != 0;
    return n;
}

void pen(CanvasView *canvas, QEvent::Type type, QPointF at)
{
    // One stylus shared by all calls, static so it outlives every event sent with it. It reports
    // pressure, so the 0.8 below reaches the canvas.
    static QPointingDevice stylus(
        QStringLiteral("test pen"), 7001, QInputDevice::DeviceType::Stylus,
        QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    // A release carries pressure 0 and no buttons; press and move carry 0.8 with the left button.
    const bool down = type != QEvent::TabletRelease;
    QTabletEvent event(type, &stylus, at, canvas->mapToGlobal(at), down ? 0.8 : 0, 0, 0, 0, 0, 0,
                       Qt::NoModifier, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton);
    QCoreApplication::sendEvent(canvas, &event);
}

void penStroke(CanvasView *canvas, QPointF from, QPointF to)
{
    pen(canvas, QEvent::TabletPress, from);
    // Ten moves, each a tenth further along; from (20,60) to (300,60) this steps 28 px: 48, 76, …
    // 300.
    for (int i = 1; i <= 10; ++i)
        pen(canvas, QEvent::TabletMove, from + (to - from) * (i / 10.0));
    pen(canvas, QEvent::TabletRelease, to);
}

} // namespace

class ConsentForm : public RecordFixture
{
protected:
    clinical::consentFormViewController *openForm(const model::AppointmentPtr &record)
    {
        auto *form =
            qobject_cast<clinical::consentFormViewController *>(open("consentform", record));
        if (form) {
            // Presses the signature button so the canvas is shown before the test uses it.
            form->btn_get_signature->click();
            platform::testing::drainEvents();
        }
        return form;
    }
};

TEST_F(ConsentForm, CanvasStrokes)
{
    auto *form = openForm(storeAppointment("a", appointment()));
    ASSERT_NE(form, nullptr);
    CanvasView *canvas = form->img_signature;
    ASSERT_TRUE(canvas->isVisible());
    // Wide enough for the strokes from x 20 to x 300 below.
    ASSERT_GT(canvas->width(), 300);

    // A tap without movement draws nothing.
    pen(canvas, QEvent::TabletPress, {50, 50});
    pen(canvas, QEvent::TabletRelease, {50, 50});
    EXPECT_TRUE(canvas->isEmpty());

    // A finger on an empty canvas leaves it empty.
    QPointingDevice *touchScreen = QTest::createTouchDevice();
    // Touches go through the window handle in window coordinates, so each point is mapped from the
    // canvas.
    QTest::touchEvent(canvas->window()->windowHandle(), touchScreen)
        .press(0, canvas->mapTo(canvas->window(), QPoint(40, 100)));
    QTest::touchEvent(canvas->window()->windowHandle(), touchScreen)
        .move(0, canvas->mapTo(canvas->window(), QPoint(260, 100)));
    QTest::touchEvent(canvas->window()->windowHandle(), touchScreen)
        .release(0, canvas->mapTo(canvas->window(), QPoint(260, 100)));
    platform::testing::drainEvents();
    EXPECT_TRUE(canvas->isEmpty());

    // The pen paints black, about two points wide.
    penStroke(canvas, {20, 60}, {300, 60});
    const int painted = inkPixels(canvas);
    EXPECT_FALSE(canvas->isEmpty());
    EXPECT_GT(painted, 200);
    // A 280 px line about two pixels wide inks between 200 and 1120 pixels (280 × 4).
    EXPECT_LT(painted, 280 * 4);
    // A red value of 0 at the stroke's middle means black ink.
    EXPECT_EQ(qRed(canvas->drawingImage.pixel(150, 60)), 0);

    // A finger across the stroke erases where it passes, and only there.
    canvas->beginStroke({150, 20});
    canvas->moveStroke({150, 100}, CanvasView::Tool::Finger, 40);
    canvas->endStroke();
    EXPECT_EQ(qAlpha(canvas->drawingImage.pixel(150, 60)), 0);
    // x 40 is on the line but outside the eraser's path, so its ink remains.
    EXPECT_NE(qAlpha(canvas->drawingImage.pixel(40, 60)), 0);
    EXPECT_LT(inkPixels(canvas), painted);

    // The mouse paints like the pen, since a desk has none.
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(20, 150));
    QTest::mouseMove(canvas, QPoint(200, 150));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_NE(qAlpha(canvas->drawingImage.pixel(100, 150)), 0);

    form->btn_reset->click();
    platform::testing::drainEvents();
    EXPECT_TRUE(canvas->isEmpty());
    // Reset drops the image itself, not just its pixels.
    EXPECT_TRUE(canvas->drawingImage.isNull());
}

TEST_F(ConsentForm, EmptyCanvasIsRefused)
{
    // An empty consent_form means the form has not yet been signed.
    auto record = storeAppointment("a", cloud::Data{{"consent_form", ""}});
    auto *form = openForm(record);
    // An untouched canvas first, then one drawn on and reset; both must be refused alike.
    for (bool drawnThenReset : {false, true}) {
        if (drawnThenReset) {
            penStroke(form->img_signature, {20, 60}, {300, 60});
            form->btn_reset->click();
        }
        form->btn_submit->click();
        auto *alert = waitForAlert();
        ASSERT_NE(alert, nullptr) << drawnThenReset;
        EXPECT_EQ(alert->alertTitle(), "Consent Form");
        alert->triggerAction("OK");
        platform::testing::drainEvents();
        EXPECT_EQ(root->presentedViewController(), form) << "the form stays";
        EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
    }
    // Neither the stored field nor the record in memory changed.
    EXPECT_EQ(fetch("appointments", "a").data().value("consent_form"), cloud::Value(""));
    EXPECT_EQ(record->consentform, "");
}

// Submitting closes the form or keeps it with an alert, with transitions off and on.
class ConsentFlow : public ConsentForm, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        ConsentForm::SetUp();
        // The parameter turns animated transitions off (false) or on (true).
        setAnimated(GetParam());
    }
};

TEST_P(ConsentFlow, SignedSubmitStoresAJpegOnWhiteAndWritesTheAddress)
{
    // A fixed clock makes the date label predictable.
    platform::Clock::setForTesting(QDateTime(QDate(2026, 3, 7), QTime(10, 0)));
    auto record = storeAppointment("a", cloud::Data{{"consent_form", ""}, {"patient_id", "p-9"}});
    auto *form = openForm(record);
    EXPECT_EQ(form->lbl_date->text(), QLocale().toString(QDate(2026, 3, 7), "d MMM, yyyy"));
    EXPECT_EQ(form->lbl_patient_id->text(), "p-9");
    penStroke(form->img_signature, {20, 60}, {300, 60});
    form->btn_submit->click();
    // Checked right after the click, before the event loop runs, so the overlay is up while the
    // upload is pending.
    EXPECT_TRUE(platform::BusyOverlay::isShown(window())) << "stays until the outcome is known";
    EXPECT_EQ(root->presentedViewController(), form);
    ASSERT_TRUE(waitUntil([&] { return root->presentedViewController() == nullptr; }));
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));

    const cloud::Data stored = fetch("appointments", "a").data();
    const QString address = stored.value("consent_form").toString();
    EXPECT_TRUE(address.startsWith("velmora-object:")) << address.toStdString();
    EXPECT_EQ(record->consentform, address);
    // The stored document had two keys, consent_form and patient_id; still two means none was
    // added.
    EXPECT_EQ(stored.size(), 2) << "only consent_form changed";

    QByteArray bytes;
    QString contentType, error;
    // Resolves the stored address back to the uploaded bytes and their content type.
    ASSERT_TRUE(cloud::Storage::storage().resolve(QUrl(address), &bytes, &contentType, &error))
        << error.toStdString();
    EXPECT_EQ(contentType, "image/jpeg");
    QImage jpeg;
    ASSERT_TRUE(jpeg.loadFromData(bytes, "JPEG"));
    // Pixel (5,5) lies away from the stroke; near-white there means the unpainted areas were
    // flattened onto white.
    EXPECT_GT(qGray(jpeg.pixel(5, 5)), 240) << "white, not black, where nothing was drawn";
    EXPECT_LT(qGray(jpeg.pixel(150, 60)), 100) << "the stroke";
}

TEST_P(ConsentFlow, FailedWriteKeepsTheFormAndSaysSo)
{
    auto record = storeAppointment("a", cloud::Data{{"consent_form", ""}});
    // The record now points at a document id that was never stored, so the write fails.
    record->appointmentId = "gone";
    auto *form = openForm(record);
    penStroke(form->img_signature, {20, 60}, {300, 60});
    form->btn_submit->click();
    auto *alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->message().startsWith("The consent form was not saved"));
    alert->triggerAction("OK");
    platform::testing::drainEvents();
    EXPECT_EQ(root->presentedViewController(), form);
    // Exactly one failed write is recorded.
    EXPECT_EQ(form->trouble->failedWrites(), 1);
    EXPECT_EQ(record->consentform, "") << "the day board still offers the form";
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
}

// Runs each ConsentFlow test twice, with false and with true, named through transitionsName.
INSTANTIATE_TEST_SUITE_P(Transitions, ConsentFlow, ::testing::Bool(), transitionsName);
