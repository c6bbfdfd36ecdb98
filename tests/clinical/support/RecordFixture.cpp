/*
 * Test fixture for the record screens: each test starts with a root view controller installed in
 * the window, and scenes are presented from it. Appointments are written to the store and read
 * back through the document-to-record conversion. Scenes come from the main storyboard, may be
 * handed a record, are presented without animation, and have events drained before the test
 * touches them.
 */
#include "RecordFixture.h"

#include "app/ScreenHandoffs.h"
#include "platform/Storyboard.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

void RecordFixture::SetUp()
{
    // The base setup runs first so that window() exists before a root is installed in it.
    AppFixture::SetUp();
    auto r = std::make_unique<platform::ViewController>();
    // root is a non-owning pointer; the window takes ownership on the next line.
    root = r.get();
    window()->setRootViewController(std::move(r));
}

model::AppointmentPtr RecordFixture::storeAppointment(const QString &id, const cloud::Data &data)
{
    put(QStringLiteral("appointments"), id, data);
    // Reading back with fetch, rather than building the record from data, means tests see what the
    // store kept.
    return model::appointmentFromDocument(fetch(QStringLiteral("appointments"), id));
}

cloud::Data RecordFixture::appointment()
{
    return cloud::Data{{"patient_first_name", "Asha"},
                       {"patient_last_name", "Rao"},
                       {"appointment_time", "9:00 AM - 9:15 AM"},
                       {"patient_id", "p1"},
                       {"appointment_information", "Knee pain since a fall"}};
}

platform::ViewController *RecordFixture::open(const QString &scene,
                                              const model::AppointmentPtr &record)
{
    std::unique_ptr<platform::ViewController> vc =
        platform::Storyboard::main().instantiateViewController(scene);
    // An unknown scene name yields null, and nothing is presented.
    if (!vc)
        return nullptr;
    if (record)
        ::handAppointment(vc.get(), record);
    // Read before the move, since vc is empty once root owns the controller.
    platform::ViewController *shown = vc.get();
    root->present(std::move(vc), false);
    // Lets the scene finish loading before the caller inspects it.
    platform::testing::drainEvents();
    return shown;
}

QString RecordFixture::picture(const QString &name, const QColor &colour)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(colour);
    // Places the file in the store file's folder; for example, a store at /tmp/x/db and the name
    // a.png give /tmp/x/a.png.
    const QString path = QFileInfo(storePath()).dir().filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
}
