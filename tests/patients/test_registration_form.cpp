// The registration and booking form against a real store: what it shows for a new and an
// existing patient, the documents each of the four kinds of submit writes, and the faults it
// mends (retry, complaint text, id clash, double submit, failed photo).

#include "AppFixture.h"

#include "app/ClinicalPhotoStrip.h"
#include "app/previsitTableViewCell.h"
#include "cloud/Storage.h"
#include "model/AppointmentFields.h"
#include "model/AppointmentRules.h"
#include "model/PatientFields.h"
#include "patients/patientRegistrationTableViewController.h"
#include "platform/AlertController.h"
#include "platform/BusyOverlay.h"
#include "platform/Clock.h"
#include "platform/ImagePicker.h"
#include "platform/StoreTrouble.h"
#include "platform/Storyboard.h"
#include "platform/TableView.h"

#include <QCalendarWidget>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <sqlite3.h>

using namespace patients;
using cloud::Value;

namespace {

using Type = Value::Type;

// Each test opens a real form over the store the fixture provides; the clock and zone are fixed so
// the timestamps a submit writes can be compared exactly.
class RegistrationFormTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Kept so that expected timestamps are built in the same zone the form uses.
        zone = QTimeZone(QByteArrayLiteral("Asia/Kolkata"));
        platform::Clock::setTimeZoneForTesting(zone);
        // Fixed at seven in the morning on the day before the day open() hands the form.
        platform::Clock::setForTesting(QDateTime(QDate(2026, 3, 11), QTime(7, 0), zone));
        auto root = std::make_unique<platform::ViewController>();
        base = root.get();
        window()->setRootViewController(std::move(root));
    }

    void TearDown() override
    {
        // Clears the picker's process-wide hooks before the base teardown.
        platform::ImagePicker::setCameraForTesting(nullptr);
        platform::ImagePicker::setNextImageFileForTesting(std::nullopt);
        AppFixture::TearDown();
    }

    // Builds the form from the storyboard and fills in what a calling screen would hand over: the
    // chosen day and slot, whether the patient exists, the mobile number (the patient's own, or a
    // fixed one for a new patient) and the patient. It is presented without animation, and events
    // are drained so the form has loaded; base owns it, and the returned pointer lasts until the
    // form is closed.
    patientRegistrationTableViewController *open(model::PatientPtr existing = {})
    {
        auto form =
            platform::Storyboard::main().instantiate<patientRegistrationTableViewController>(
                QStringLiteral("patientregister"));
        EXPECT_TRUE(form);
        form->selectDate = QStringLiteral("12/03/2026");
        form->selectTime = QStringLiteral("10:00AM - 10:30AM");
        form->oldPatient = existing != nullptr;
        form->mobilenumber = existing ? existing->patientNumber
                                      : std::optional<QString>(QStringLiteral("9845012345"));
        form->patient = existing;
        patientRegistrationTableViewController *shown = form.get();
        base->present(std::move(form), false);
        platform::testing::drainEvents();
        return shown;
    }

    // A complete existing patient with a lowercase gender and age 0, used for the gender mapping
    // and age checks.
    static model::PatientPtr existingPatient()
    {
        auto p = std::make_shared<model::patientObject>();
        p->patientFirstName = QStringLiteral("Ravi");
        p->patientLastName = QStringLiteral("Kumar");
        p->patientNumber = QStringLiteral("9900011122");
        p->patientMail = QStringLiteral("ravi@example.org");
        p->patientGender = QStringLiteral("male");
        p->patientAddress = QStringLiteral("2 Lane");
        p->patientArea = QStringLiteral("Jayanagar");
        p->patientId = QStringLiteral("pat42");
        p->patientViewableId = QStringLiteral("KD-ABC123");
        p->patientAge = 0;
        return p;
    }

    // The complaint table's cell at row r of section 0, or null if that row holds no such cell.
    previsitTableViewCell *row(patientRegistrationTableViewController *form, int r)
    {
        return qobject_cast<previsitTableViewCell *>(
            form->tbl_complaint->cellForRowAtIndexPath(platform::IndexPath{0, r}));
    }

    // Fills complaint row r as the chooser, a unit tap and typing would.
    void complaint(patientRegistrationTableViewController *form, int r, const QString &symptom,
                   const QString &region, QPushButton *previsitTableViewCell::*unit,
                   const QString &duration)
    {
        // selectComplaint applies to the row named by selectedIndex, so that is set first.
        form->selectedIndex = r;
        form->selectComplaint(symptom, region);
        previsitTableViewCell *cell = row(form, r);
        ASSERT_TRUE(cell);
        (cell->*unit)->click();
        // The row is looked up again after the unit tap, so the duration goes into the row's
        // current cell.
        cell = row(form, r);
        cell->txt_duration->setText(duration);
        // setText does not emit editingFinished, so the signal is sent by hand, as leaving the
        // field would send it.
        emit cell->txt_duration->editingFinished();
    }

    void severity(patientRegistrationTableViewController *form, int value)
    {
        // Drains events so that whatever the value change updates has run before the test reads
        // it.
        form->slider->setValue(value);
        platform::testing::drainEvents();
    }

    void newPatientDetails(patientRegistrationTableViewController *form)
    {
        // The spaces around the first name are kept in what is stored.
        form->txt_first_name->setText(QStringLiteral(" Ann "));
        form->txt_last_name->setText(QStringLiteral("Rao"));
        form->txt_email->setText(QStringLiteral("ann@example.org"));
        form->txt_area->setText(QStringLiteral("Hebbal"));
        form->txt_address->setPlainText(QStringLiteral("1 Road"));
        // The birth date is chosen the way a user would do it: open the panel, pick a date,
        // confirm.
        form->btn_dob->click();
        form->dob_picker_view->setSelectedDate(QDate(1990, 2, 1));
        form->btn_dob_done->click();
    }

    // One complaint row, severity 7 and, for a new patient, the personal details: enough to pass
    // every check.
    void readyToSubmit(patientRegistrationTableViewController *form, bool isNew)
    {
        complaint(form, 0, QStringLiteral("Pain"), QStringLiteral("Knee"),
                  &previsitTableViewCell::btn_week, QStringLiteral("2"));
        severity(form, 7);
        if (isNew)
            newPatientDetails(form);
    }

    // Reads a whole collection and waits for the answer; a failed read gives an empty list.
    QList<cloud::DocumentSnapshot> all(const QString &collection)
    {
        QList<cloud::DocumentSnapshot> docs;
        bool done = false;
        db().collection(collection)
            .getDocuments([&](const cloud::QuerySnapshot *s, const cloud::Error *) {
                if (s)
                    docs = s->documents();
                done = true;
            });
        waitUntil([&] { return done; });
        return docs;
    }

    // Saves a solid-colour picture into a ".photos" folder beside the store, creating the folder
    // first; the suffix of name picks the format.
    QString photoFile(const QString &name, int w = 40, int h = 30)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(200, 80, 40));
        const QString path = QDir(storePath() + QStringLiteral(".photos")).filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // The clinical photos in the objects folder beside the store.
    QStringList storedPhotos() const
    {
        // Files sorted by name; the list is empty when nothing is stored or the folder does not
        // exist.
        return QDir(storePath() + QStringLiteral(".objects/clinical_report"))
            .entryList(QDir::Files, QDir::Name);
    }

    // Runs one statement on the store file from a second connection.
    void sql(const char *statement)
    {
        // Opens a second connection of its own, so triggers can be added and dropped while the
        // form's store stays open.
        sqlite3 *handle = nullptr;
        ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &handle), SQLITE_OK);
        // The desk may be writing (a photo being taken back) at that moment.
        sqlite3_busy_timeout(handle, 5000);
        char *error = nullptr;
        const int rc = sqlite3_exec(handle, statement, nullptr, nullptr, &error);
        // The message is copied before sqlite3_free releases it.
        const std::string message = error ? error : "";
        sqlite3_free(error);
        // The handle is closed before the assertion, because a failing ASSERT returns from this
        // function.
        sqlite3_close(handle);
        ASSERT_EQ(rc, SQLITE_OK) << message;
    }

    bool submitEnded(patientRegistrationTableViewController *form)
    {
        // Waits until the form leaves its submitting state, whether the submit succeeded or
        // failed.
        return waitUntil([&] { return !form->isSubmitting(); });
    }

    QTimeZone zone;
    platform::ViewController *base = nullptr;
};

TEST_F(RegistrationFormTest, NewAndExistingPatientOnLoad)
{
    patientRegistrationTableViewController *form = open();
    // A new patient starts as Male, with the male button shown as active.
    EXPECT_EQ(form->gender, QStringLiteral("Male"));
    EXPECT_EQ(form->btn_male->property("imageName"), QStringLiteral("active"));
    EXPECT_EQ(form->txt_mobilenumber->text(), QStringLiteral("9845012345"));
    EXPECT_EQ(form->btn_choose_date->text(), QStringLiteral("12/03/2026"));
    // The slot title is shown with one leading space, and so is the birth-date placeholder.
    EXPECT_EQ(form->btn_choose_time->text(), QStringLiteral(" 10:00AM - 10:30AM"));
    EXPECT_EQ(form->btn_dob->text(), QStringLiteral(" Date of birth"));
    // The latest birth date allowed is ten years before the fixed today.
    EXPECT_EQ(form->dob_picker_view->maximumDate(), QDate(2016, 3, 11));
    EXPECT_TRUE(form->dobView->isHidden());
    EXPECT_FALSE(form->lbl_description->isVisible());
    form->btn_female->click();
    EXPECT_EQ(form->gender, QStringLiteral("Female"));

    // Complaint rows: the first has no close button; row 2 grows with them.
    ASSERT_EQ(form->complaintArray.size(), 1);
    // One complaint row makes the form's third row 280 high; three rows make it 580, which is 300
    // more.
    EXPECT_EQ(form->formRowHeight(2), 280);
    EXPECT_TRUE(row(form, 0)->btn_close->isHidden());
    form->btn_add->click();
    form->btn_add->click();
    EXPECT_EQ(form->formRowHeight(2), 580);
    EXPECT_FALSE(row(form, 1)->btn_close->isHidden());
    complaint(form, 2, QStringLiteral("Ache"), QStringLiteral("Back"),
              &previsitTableViewCell::btn_month, QStringLiteral("4"));
    // Closing the middle row moves the third row, with its symptom and active unit, up to index 1.
    row(form, 1)->btn_close->click();
    ASSERT_EQ(form->complaintArray.size(), 2);
    EXPECT_EQ(form->complaintArray.at(1)->symptom, QStringLiteral("Ache"));
    EXPECT_EQ(row(form, 1)->btn_complaint->text(), QStringLiteral("Ache"));
    EXPECT_EQ(row(form, 1)->activeUnit(), QStringLiteral("Month"));

    // A picked date cancelled leaves the date of birth alone.
    form->btn_dob->click();
    form->dob_picker_view->setSelectedDate(QDate(2000, 1, 1));
    // Cancel discards the picked date: dob stays unset and the placeholder remains.
    form->btn_dob_cancel->click();
    EXPECT_FALSE(form->dob);
    EXPECT_EQ(form->btn_dob->text(), QStringLiteral(" Date of birth"));
    severity(form, 0);
    // Moving to 1 and back to 0 leaves the label showing zero.
    form->slider->setValue(1);
    form->slider->setValue(0);
    platform::testing::drainEvents();
    EXPECT_EQ(form->lbl_severity_level->text(), QStringLiteral("0 "));
    // back closes the form, so the next open presents on base again.
    form->back();
    platform::testing::drainEvents();

    // An existing patient stored as "male" shows and books as Male; nothing can be edited.
    model::PatientPtr p = existingPatient();
    form = open(p);
    EXPECT_EQ(form->gender, QStringLiteral("Male"));
    EXPECT_EQ(form->btn_male->property("imageName"), QStringLiteral("active"));
    EXPECT_EQ(form->txt_first_name->text(), QStringLiteral("Ravi"));
    EXPECT_EQ(form->txt_address->toPlainText(), QStringLiteral("2 Lane"));
    // With no birth date stored, the date button shows the fixed today and dob stays unset.
    EXPECT_EQ(form->btn_dob->text(), QStringLiteral("11/03/2026")) << "no date of birth: today";
    EXPECT_FALSE(form->dob);
    // Every personal field and both gender buttons are disabled for an existing patient.
    for (QWidget *locked : std::initializer_list<QWidget *>{
             form->txt_first_name, form->txt_last_name, form->txt_mobilenumber, form->txt_email,
             form->txt_area, form->txt_address, form->btn_dob, form->btn_male, form->btn_female})
        EXPECT_FALSE(locked->isEnabled()) << locked->objectName().toStdString();
}

TEST_F(RegistrationFormTest, TheFourKindsOfSubmitWriteTheirDocuments)
{
    struct Case
    {
        const char *name;
        bool isNew;
        int photos;
        const char *slot; // three bookings fill a slot
    };
    // Three bookings fill a slot, and the first three cases all book 10:00, so the fourth case
    // moves to the next slot to avoid being refused.
    const Case cases[] = {{"existing, no photos", false, 0, "10:00AM - 10:30AM"},
                          {"new, no photos", true, 0, "10:00AM - 10:30AM"},
                          {"existing, two photos", false, 2, "10:00AM - 10:30AM"},
                          {"new, three photos", true, 3, "10:30AM - 11:00AM"}};
    // The exact keys and value types a new patient document must have; the size check below also
    // rejects any extra key.
    const QMap<QString, Type> patientKeys{{QStringLiteral("dob"), Type::Timestamp},
                                          {QStringLiteral("email"), Type::String},
                                          {QStringLiteral("first_name"), Type::String},
                                          {QStringLiteral("last_name"), Type::String},
                                          {QStringLiteral("gender"), Type::String},
                                          {QStringLiteral("image"), Type::String},
                                          {QStringLiteral("mobile"), Type::String},
                                          {QStringLiteral("signup_datetime"), Type::Timestamp},
                                          {QStringLiteral("address"), Type::String},
                                          {QStringLiteral("area"), Type::String},
                                          {QStringLiteral("reception_desk_user"), Type::Bool},
                                          {QStringLiteral("patient_id"), Type::String}};
    // The same for every appointment, whichever kind of submit wrote it.
    const QMap<QString, Type> appointmentKeys{
        {QStringLiteral("appointment_date"), Type::Timestamp},
        {QStringLiteral("appointment_information"), Type::String},
        {QStringLiteral("appointment_time"), Type::String},
        {QStringLiteral("appointment_status"), Type::Int},
        {QStringLiteral("booking_date"), Type::Timestamp},
        {QStringLiteral("clinical_report"), Type::List},
        {QStringLiteral("patient_address"), Type::String},
        {QStringLiteral("patient_area"), Type::String},
        {QStringLiteral("patient_age"), Type::Int},
        {QStringLiteral("patient_email"), Type::String},
        {QStringLiteral("patient_gender"), Type::String},
        {QStringLiteral("patient_id"), Type::String},
        {QStringLiteral("patient_first_name"), Type::String},
        {QStringLiteral("patient_last_name"), Type::String},
        {QStringLiteral("patient_number"), Type::String},
        {QStringLiteral("severity"), Type::Int},
        {QStringLiteral("patient_symptoms"), Type::List},
        {QStringLiteral("complaint"), Type::String},
        {QStringLiteral("patient_viewable_id"), Type::String}};
    const QDateTime now = platform::Clock::now();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Captures console output for this case only, so the order of the logged lines can be
        // checked.
        platform::testing::ConsoleCapture console;
        const qsizetype patientsBefore = all(model::kPatientsCollection).size();
        const qsizetype bookingsBefore = all(model::kAppointmentsCollection).size();
        // Counts are taken first so each case checks only what it added, because documents from
        // earlier cases stay in the store.
        patientRegistrationTableViewController *form = open(c.isNew ? nullptr : existingPatient());
        form->selectTime = QString::fromLatin1(c.slot);
        readyToSubmit(form, c.isNew);
        form->txt_description->setPlainText(QStringLiteral("Walks with a limp"));
        QList<clinical_report_image> photos;
        for (int i = 0; i < c.photos; ++i)
            photos.append({photoFile(QStringLiteral("p%1.png").arg(i)), false});
        // The photos are handed to the strip directly instead of going through the chooser.
        form->clinical_image_collectionview->setPhotos(photos);
        QString booked;
        QObject::connect(form, &patientRegistrationTableViewController::booked,
                         [&](const QString &id) { booked = id; });
        form->btn_submit->click();
        // The busy overlay shows at once only when a patient must be written or photos uploaded; a
        // plain booking for an existing patient shows none.
        EXPECT_EQ(platform::BusyOverlay::isShown(window()), c.isNew || c.photos > 0);
        ASSERT_TRUE(waitUntil([&] { return !booked.isEmpty(); }));
        EXPECT_FALSE(platform::BusyOverlay::isShown(window()));

        const cloud::DocumentSnapshot appt = fetch(model::kAppointmentsCollection, booked);
        ASSERT_TRUE(appt.exists());
        EXPECT_EQ(appt.data().size(), appointmentKeys.size());
        for (auto it = appointmentKeys.begin(); it != appointmentKeys.end(); ++it)
            EXPECT_EQ(appt.get(it.key()).type(), it.value()) << it.key().toStdString();
        EXPECT_EQ(appt.get(QStringLiteral("appointment_status")).toInt(), 0);
        // Stored as midnight of the chosen day in the fixed zone.
        EXPECT_EQ(appt.get(QStringLiteral("appointment_date")).toTimestamp().toDateTime(),
                  QDateTime(QDate(2026, 3, 12), QTime(0, 0), zone));
        EXPECT_EQ(appt.get(QStringLiteral("appointment_time")).toString(),
                  QString::fromLatin1(c.slot));
        EXPECT_EQ(appt.get(QStringLiteral("severity")).toInt(), 7);
        // The complaint field holds the region picked with the symptom, not the symptom itself.
        EXPECT_EQ(appt.get(QStringLiteral("complaint")).toString(), QStringLiteral("Knee"));
        EXPECT_EQ(appt.get(QStringLiteral("appointment_information")).toString(),
                  QStringLiteral("Walks with a limp"));
        const cloud::List symptoms = appt.get(QStringLiteral("patient_symptoms")).toList();
        ASSERT_EQ(symptoms.size(), 1);
        const cloud::Map entry = symptoms.at(0).toMap();
        EXPECT_EQ(entry.value(QStringLiteral("symptoms")).toString(), QStringLiteral("Pain"));
        EXPECT_EQ(entry.value(QStringLiteral("type")).toString(), QStringLiteral("Week"));
        EXPECT_EQ(entry.value(QStringLiteral("duration")).toString(), QStringLiteral("2"));
        const cloud::List reports = appt.get(QStringLiteral("clinical_report")).toList();
        ASSERT_EQ(reports.size(), c.photos);
        // Each report address must resolve to JPEG bytes, which begin with the FF D8
        // start-of-image marker.
        for (const Value &address : reports) {
            QByteArray bytes;
            QString type, error;
            ASSERT_TRUE(
                cloud::Storage::storage().resolve(QUrl(address.toString()), &bytes, &type, &error))
                << error.toStdString();
            EXPECT_EQ(type, QStringLiteral("image/jpeg"));
            EXPECT_TRUE(bytes.startsWith("\xFF\xD8"));
        }
        const QDateTime bookingDate =
            appt.get(QStringLiteral("booking_date")).toTimestamp().toDateTime();
        // A new patient with photos is booked at the start of today; every other kind keeps the
        // exact fixed now.
        EXPECT_EQ(bookingDate, c.isNew && c.photos > 0 ? platform::Clock::startOfDay(now) : now);

        EXPECT_EQ(all(model::kAppointmentsCollection).size(), bookingsBefore + 1);
        if (!c.isNew) {
            EXPECT_EQ(all(model::kPatientsCollection).size(), patientsBefore);
            EXPECT_EQ(appt.get(QStringLiteral("patient_id")).toString(), QStringLiteral("pat42"));
            EXPECT_EQ(appt.get(QStringLiteral("patient_viewable_id")).toString(),
                      QStringLiteral("KD-ABC123"));
            EXPECT_EQ(appt.get(QStringLiteral("patient_gender")).toString(),
                      QStringLiteral("Male"));
            EXPECT_EQ(appt.get(QStringLiteral("patient_age")).toInt(), 0);
        } else {
            // Only a new patient adds a patient document, and the appointment points to it through
            // patient_id.
            ASSERT_EQ(all(model::kPatientsCollection).size(), patientsBefore + 1);
            const QString patientId = appt.get(QStringLiteral("patient_id")).toString();
            const cloud::DocumentSnapshot patient = fetch(model::kPatientsCollection, patientId);
            ASSERT_TRUE(patient.exists());
            EXPECT_EQ(patient.data().size(), patientKeys.size());
            for (auto it = patientKeys.begin(); it != patientKeys.end(); ++it)
                EXPECT_EQ(patient.get(it.key()).type(), it.value()) << it.key().toStdString();
            EXPECT_EQ(patient.get(QStringLiteral("first_name")).toString(),
                      QStringLiteral(" Ann "));
            EXPECT_EQ(patient.get(QStringLiteral("image")).toString(), QString());
            EXPECT_TRUE(patient.get(QStringLiteral("reception_desk_user")).toBool());
            // The patient document's patient_id field holds the viewable id: "KD-" plus six more
            // characters, nine in all, and the appointment copies it.
            const QString viewable = patient.get(QStringLiteral("patient_id")).toString();
            EXPECT_TRUE(viewable.startsWith(QStringLiteral("KD-")));
            EXPECT_EQ(viewable.size(), 9);
            EXPECT_EQ(appt.get(QStringLiteral("patient_viewable_id")).toString(), viewable);
            // The age comes from the birth date set in newPatientDetails against the fixed today;
            // an existing patient keeps its stored 0.
            EXPECT_EQ(appt.get(QStringLiteral("patient_age")).toInt(), 36);
            EXPECT_EQ(appt.get(QStringLiteral("patient_first_name")).toString(),
                      QStringLiteral(" Ann "));
        }
        // The console tells each added document, the patient's followed by "It's success".
        QStringList told;
        // Only these lines are compared; any other console output is ignored.
        for (const QString &line : console.lines())
            if (line.startsWith(QStringLiteral("Document added")) ||
                line == QStringLiteral("It's success") || line == QStringLiteral("it's touched"))
                told.append(line);
        QStringList expected;
        if (c.isNew)
            expected << QStringLiteral("it's touched")
                     << QStringLiteral("Document added with ID: ") +
                            appt.get(QStringLiteral("patient_id")).toString()
                     << QStringLiteral("It's success");
        expected << QStringLiteral("Document added with ID: ") + booked;
        EXPECT_EQ(told, expected);
        // Fewer than three screens under the form: nothing is closed.
        EXPECT_EQ(base->presentedViewController(), form);
        // Closes this form so the next case opens a fresh one.
        form->back();
        platform::testing::drainEvents();
    }
}

TEST_F(RegistrationFormTest, ATapOnTheSeverityTrackSetsTheValueUnderTheFinger)
{
    patientRegistrationTableViewController *form = open();
    // The slider must be shown before the style can lay out its handle.
    window()->show();
    QSlider *slider = form->slider;
    ASSERT_TRUE(platform::testing::waitUntil([&] { return slider->isVisible(); }));
    // The option mirrors the slider, so subControlRect places the handle where the style draws it.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    // Where value v's thumb centre is drawn: a tap there must give v, from any start.
    const auto centreOf = [&](int v) {
        option.sliderPosition = option.sliderValue = v;
        return slider->style()
            ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider)
            .center();
    };
    // Starting from both ends shows that a tap sets the value under the finger, rather than moving
    // the slider a step toward it.
    for (int from : {0, 10})
        for (int value : {0, 2, 6, 9, 10}) {
            slider->setValue(from);
            const QPoint at = centreOf(value);
            QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, at);
            platform::testing::drainEvents();
            EXPECT_EQ(slider->value(), value) << "from " << from << " tapped at " << at.x();
            // The label shows the value followed by one space.
            EXPECT_EQ(form->lbl_severity_level->text(), QString::number(value) + QLatin1Char(' '));
        }

    // The finger keeps dragging after the tap.
    slider->setValue(0);
    // Presses where the handle for 3 is drawn, then moves to where the handle for 8 is drawn with
    // the left button held.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, centreOf(3));
    // The move is built by hand so that it carries the left button as held.
    QMouseEvent move(QEvent::MouseMove, QPointF(centreOf(8)), slider->mapToGlobal(centreOf(8)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &move);
    EXPECT_EQ(slider->value(), 8);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, centreOf(8));
    EXPECT_EQ(slider->value(), 8);
    // The release ends the drag at 8.
    EXPECT_FALSE(slider->isSliderDown());
}

TEST_F(RegistrationFormTest, ARetryAfterAFailedBookingReusesTheWrittenPatient)
{
    patientRegistrationTableViewController *form = open();
    readyToSubmit(form, true);
    // The trigger makes every insert of an appointment row fail, as a full disk would, while
    // patient rows still go in.
    sql("CREATE TRIGGER no_bookings BEFORE INSERT ON docs WHEN NEW.collection = 'appointments' "
        "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    form->btn_submit->click();
    ASSERT_TRUE(submitEnded(form));
    // The patient was written before the booking failed.
    EXPECT_EQ(all(model::kPatientsCollection).size(), 1);
    EXPECT_EQ(all(model::kAppointmentsCollection).size(), 0);
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
    EXPECT_TRUE(form->btn_submit->isEnabled());
    // The failure is counted by the form's trouble view, which is now shown.
    EXPECT_GE(form->trouble->failedWrites(), 1);
    EXPECT_TRUE(form->trouble->isVisible());
    // The form remembers the written patient's id for the retry.
    ASSERT_TRUE(form->writtenPatientId());

    sql("DROP TRIGGER no_bookings");
    // The retry, made after the trigger is dropped, reuses that id instead of writing a second
    // patient.
    form->btn_submit->click();
    ASSERT_TRUE(waitUntil([&] { return all(model::kAppointmentsCollection).size() == 1; }));
    EXPECT_EQ(all(model::kPatientsCollection).size(), 1) << "no second patient";
    EXPECT_EQ(
        all(model::kAppointmentsCollection).first().get(QStringLiteral("patient_id")).toString(),
        *form->writtenPatientId());
}

// The slot is counted in the store for the booked day, three at most, whatever screen or week
// the booking came from; a refused booking keeps everything typed.
TEST_F(RegistrationFormTest, AFullSlotRefusesTheBookingAndKeepsTheForm)
{
    // Puts a minimal booking straight into the store: its day at midnight, its slot and status 0.
    const auto booking = [&](const QString &id, int day, const QString &slot) {
        put(model::kAppointmentsCollection, id,
            {{model::AppointmentKey::appointmentDate,
              cloud::Timestamp::fromDateTime(QDateTime(QDate(2026, 3, day), QTime(0, 0), zone))},
             {model::AppointmentKey::appointmentTime, slot},
             {model::AppointmentKey::appointmentStatus, cloud::Value(qint64(0))}});
    };
    const QString slot = QStringLiteral("10:00AM - 10:30AM");
    // Neither the next day's nor another slot's bookings count.
    booking(QStringLiteral("a"), 12, slot);
    // Two bookings on the form's day in its slot, so a third still fits.
    booking(QStringLiteral("b"), 12, slot);
    // The same slot on the next day and another slot on the same day; neither is counted.
    booking(QStringLiteral("next-day"), 13, slot);
    booking(QStringLiteral("other-slot"), 12, QStringLiteral("10:30AM - 11:00AM"));
    struct Case
    {
        const char *name;
        bool booked;
    };
    // The cases run in order: the first booking makes three, so the second is refused.
    for (const Case &c : {Case{"a third fits", true}, Case{"a fourth is refused", false}}) {
        SCOPED_TRACE(c.name);
        const qsizetype before = all(model::kAppointmentsCollection).size();
        patientRegistrationTableViewController *form = open(existingPatient());
        readyToSubmit(form, false);
        form->txt_description->setPlainText(QStringLiteral("Walks with a limp"));
        form->btn_submit->click();
        ASSERT_TRUE(submitEnded(form));
        if (c.booked) {
            EXPECT_TRUE(waitUntil(
                [&] { return all(model::kAppointmentsCollection).size() == before + 1; }));
            // A booked form is closed before the next case opens its own.
            form->back();
            platform::testing::drainEvents();
            continue;
        }
        // The refusal comes as an alert, not as store trouble: nothing is written and the form
        // keeps everything typed.
        platform::AlertController *alert = waitForAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->alertTitle(), QStringLiteral("Hey!"));
        EXPECT_EQ(alert->message(),
                  QStringLiteral(
                      "You already booked maximum number of appointment for the selected slot."));
        EXPECT_EQ(all(model::kAppointmentsCollection).size(), before);
        EXPECT_TRUE(form->btn_submit->isEnabled());
        EXPECT_EQ(form->txt_description->toPlainText(), QStringLiteral("Walks with a limp"));
        EXPECT_EQ(form->complaintArray.size(), 1);
        EXPECT_TRUE(form->trouble->isHidden()) << "a refusal is no store trouble";
    }
}

TEST_F(RegistrationFormTest, ComplaintTextComesFromTheRowsPresentAtSubmit)
{
    patientRegistrationTableViewController *form = open(existingPatient());
    form->btn_add->click();
    form->btn_add->click();
    // Three rows with regions A, B and C, then row 0 is chosen again with A, so regionArray
    // records every choice.
    complaint(form, 0, QStringLiteral("Pain"), QStringLiteral("A"), &previsitTableViewCell::btn_day,
              QStringLiteral("1"));
    complaint(form, 1, QStringLiteral("Ache"), QStringLiteral("B"),
              &previsitTableViewCell::btn_week, QStringLiteral("2"));
    complaint(form, 2, QStringLiteral("Stiff"), QStringLiteral("C"),
              &previsitTableViewCell::btn_year, QStringLiteral("3"));
    complaint(form, 0, QStringLiteral("Pain"), QStringLiteral("A"), &previsitTableViewCell::btn_day,
              QStringLiteral("1"));
    row(form, 1)->btn_close->click(); // region B goes with its row
    complaint(form, 1, QStringLiteral("Numb"), QStringLiteral("D"),
              &previsitTableViewCell::btn_year, QStringLiteral("3")); // C chosen again as D
    EXPECT_EQ(form->regionArray.size(), 5) << "every choice is still recorded";
    severity(form, 4);
    QString booked;
    QObject::connect(form, &patientRegistrationTableViewController::booked,
                     [&](const QString &id) { booked = id; });
    form->btn_submit->click();
    ASSERT_TRUE(waitUntil([&] { return !booked.isEmpty(); }));
    const cloud::DocumentSnapshot appt = fetch(model::kAppointmentsCollection, booked);
    // The text is built from the rows present at submit, row 0's A and the moved row's D, and not
    // from regionArray.
    EXPECT_EQ(appt.get(QStringLiteral("complaint")).toString(), QStringLiteral("A,D"));
    EXPECT_EQ(appt.get(QStringLiteral("patient_symptoms")).toList().size(), 2);
}

TEST_F(RegistrationFormTest, AViewableIdClashDrawsAgain)
{
    // An existing patient already holds the first id the generator draws.
    put(model::kPatientsCollection, QStringLiteral("old"),
        {{model::PatientKey::patientId, QStringLiteral("KD-AAAAAA")}});
    patientRegistrationTableViewController *form = open();
    QStringList draws{QStringLiteral("KD-AAAAAA"), QStringLiteral("KD-AAAAAA"),
                      QStringLiteral("KD-B-C0D9")};
    int drawn = 0;
    // Draws follow the list and then repeat its last entry, because std::min keeps the index
    // inside the list.
    form->setViewableIdGenerator([&] { return draws.at(std::min(drawn++, 2)); });
    readyToSubmit(form, true);
    QString booked;
    QObject::connect(form, &patientRegistrationTableViewController::booked,
                     [&](const QString &id) { booked = id; });
    form->btn_submit->click();
    ASSERT_TRUE(waitUntil([&] { return !booked.isEmpty(); }));
    // Two clashes, so the third draw is used: the form checked each draw against the stored ids.
    EXPECT_EQ(drawn, 3);
    const cloud::DocumentSnapshot appt = fetch(model::kAppointmentsCollection, booked);
    EXPECT_EQ(appt.get(QStringLiteral("patient_viewable_id")).toString(),
              QStringLiteral("KD-B-C0D9"));
    const cloud::DocumentSnapshot patient =
        fetch(model::kPatientsCollection, appt.get(QStringLiteral("patient_id")).toString());
    // The patient document carries the same id.
    EXPECT_EQ(patient.get(QStringLiteral("patient_id")).toString(), QStringLiteral("KD-B-C0D9"));
}

TEST_F(RegistrationFormTest, ASecondTapWhileSubmittingBooksNothingMore)
{
    patientRegistrationTableViewController *form = open(existingPatient());
    readyToSubmit(form, false);
    form->btn_submit->click();
    // The first tap disables the button at once.
    EXPECT_FALSE(form->btn_submit->isEnabled());
    // Called directly, standing for a tap that arrived before the button was disabled; it must not
    // start a second booking.
    form->save_user(); // a tap that reached the form before the button was disabled
    int booked = 0;
    QObject::connect(form, &patientRegistrationTableViewController::booked, [&] { ++booked; });
    // Only one booked signal arrives, and only one appointment exists after events drain.
    ASSERT_TRUE(waitUntil([&] { return booked == 1; }));
    platform::testing::drainEvents();
    EXPECT_EQ(all(model::kAppointmentsCollection).size(), 1);
}

TEST_F(RegistrationFormTest, AnUndecodablePhotoEndsTheSubmitWithAMessage)
{
    patientRegistrationTableViewController *form = open();
    readyToSubmit(form, true);
    // A file with a picture's suffix whose content is plain text.
    const QString broken = QDir(storePath() + QStringLiteral(".photos")).filePath("broken.jpg");
    QDir().mkpath(QFileInfo(broken).path());
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image at all");
    }
    // A good photo next to the broken one, so the failed attempt has something to take back.
    form->clinical_image_collectionview->setPhotos(
        {{photoFile(QStringLiteral("good.png")), false}, {broken, false}});
    QString failure;
    // submitFailed carries the reason, and the wait ends on it.
    QObject::connect(form, &patientRegistrationTableViewController::submitFailed,
                     [&](const QString &why) { failure = why; });
    form->btn_submit->click();
    ASSERT_TRUE(waitUntil([&] { return !failure.isEmpty(); }));
    platform::AlertController *alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), QStringLiteral("Clinical report"));
    // The file name sits inside the message between Unicode directional isolate marks.
    EXPECT_TRUE(alert->message().startsWith(QStringLiteral("The photo \u2068broken.jpg\u2069")))
        << alert->message().toStdString();
    alert->triggerAction(QStringLiteral("OK"));
    // The good photo of that attempt is not left behind.
    EXPECT_TRUE(waitUntil([&] { return storedPhotos().isEmpty(); }))
        << storedPhotos().join(' ').toStdString();
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
    EXPECT_TRUE(form->btn_submit->isEnabled());
    // Neither the patient nor the appointment is written when a photo fails.
    EXPECT_EQ(all(model::kPatientsCollection).size(), 0);
    EXPECT_EQ(all(model::kAppointmentsCollection).size(), 0);

    // The same form completes once the photo is gone, waiting only for its own uploads.
    form->clinical_image_collectionview->remove_image(1);
    QString booked;
    QObject::connect(form, &patientRegistrationTableViewController::booked,
                     [&](const QString &id) { booked = id; });
    // The resubmit, made with only the good photo left, stores a single report address.
    form->btn_submit->click();
    ASSERT_TRUE(waitUntil([&] { return !booked.isEmpty(); }));
    EXPECT_EQ(fetch(model::kAppointmentsCollection, booked)
                  .get(QStringLiteral("clinical_report"))
                  .toList()
                  .size(),
              1);
}

TEST_F(RegistrationFormTest, AFailedBookingTakesBackItsPhotosAndTheRetryStoresEachOnce)
{
    patientRegistrationTableViewController *form = open();
    readyToSubmit(form, true);
    form->clinical_image_collectionview->setPhotos(
        {{photoFile(QStringLiteral("a.png")), false}, {photoFile(QStringLiteral("b.png")), false}});
    // While the trigger stands, every appointment insert fails.
    sql("CREATE TRIGGER no_bookings BEFORE INSERT ON docs WHEN NEW.collection = 'appointments' "
        "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    form->btn_submit->click();
    ASSERT_TRUE(submitEnded(form));
    EXPECT_EQ(all(model::kAppointmentsCollection).size(), 0);
    // The photos uploaded for the failed booking are removed again.
    EXPECT_TRUE(waitUntil([&] { return storedPhotos().isEmpty(); }))
        << storedPhotos().join(' ').toStdString();

    sql("DROP TRIGGER no_bookings");
    QString booked;
    QObject::connect(form, &patientRegistrationTableViewController::booked,
                     [&](const QString &id) { booked = id; });
    form->btn_submit->click();
    ASSERT_TRUE(waitUntil([&] { return !booked.isEmpty(); }));
    const cloud::List photos = fetch(model::kAppointmentsCollection, booked)
                                   .get(QStringLiteral("clinical_report"))
                                   .toList();
    ASSERT_EQ(photos.size(), 2);
    platform::testing::drainEvents();
    // After the retry the folder holds exactly two files: each photo is stored once, and none is
    // left from the failed attempt.
    EXPECT_EQ(storedPhotos().size(), 2);
    for (const cloud::Value &address : photos) {
        QByteArray bytes;
        EXPECT_TRUE(
            cloud::Storage::storage().resolve(QUrl(address.toString()), &bytes, nullptr, nullptr))
            << address.toString().toStdString();
    }
}

// A day the calendar does not show is booked on no path: neither the day handed over as a
// Sunday nor, without one, a today that is a Sunday; nothing is written, not even the patient.
TEST_F(RegistrationFormTest, NoVisitIsBookedOnASunday)
{
    struct Case
    {
        const char *name;
        std::optional<QString> day;
        QDateTime now;
    };
    const QDateTime sundayMorning(QDate(2026, 3, 15), QTime(7, 0), zone);
    // The first case hands a Sunday over as the chosen day while now is a weekday; the second
    // hands no day, so the form falls back to now, which is itself a Sunday.
    for (const Case &c : {Case{"the 15th handed over", QStringLiteral("15/03/2026"),
                               QDateTime(QDate(2026, 3, 11), QTime(7, 0), zone)},
                          Case{"no day, on a Sunday", std::nullopt, sundayMorning}}) {
        for (const bool isNew : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (isNew ? ", new patient" : ", existing patient"));
            // The clock is set for each case before the form opens.
            platform::Clock::setForTesting(c.now);
            patientRegistrationTableViewController *form =
                open(isNew ? model::PatientPtr() : existingPatient());
            form->selectDate = c.day;
            readyToSubmit(form, isNew);
            form->btn_submit->click();
            platform::AlertController *alert = waitForAlert();
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->alertTitle(), QStringLiteral("Hey!"));
            // Compared with the rules' own closed-day message.
            EXPECT_EQ(alert->message(), model::AppointmentRules::closedDayMessage());
            alert->triggerAction(QStringLiteral("OK"));
            EXPECT_TRUE(form->btn_submit->isEnabled());
            // The closed-day check runs before any write, so not even a new patient is stored.
            EXPECT_EQ(all(model::kPatientsCollection).size(), 0);
            EXPECT_EQ(all(model::kAppointmentsCollection).size(), 0);
            form->back();
            platform::testing::drainEvents();
        }
    }
}

TEST_F(RegistrationFormTest, AFailedCheckShowsItsAlertAndWritesNothing)
{
    patientRegistrationTableViewController *form = open();
    complaint(form, 0, QStringLiteral("Pain"), QStringLiteral("Knee"),
              &previsitTableViewCell::btn_week, QStringLiteral("2"));
    severity(form, 5);
    form->txt_first_name->setText(QStringLiteral("   "));
    // A blank first name fails the patient check, and its alert shows.
    form->btn_submit->click();
    platform::AlertController *alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), QStringLiteral("Patient"));
    EXPECT_EQ(alert->message(), QStringLiteral("Please enter patient first name"));
    EXPECT_TRUE(form->btn_submit->isEnabled());
    // A failed check shows no overlay and leaves the button enabled.
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
    EXPECT_EQ(all(model::kPatientsCollection).size(), 0);
}

TEST_F(RegistrationFormTest, TheBirthDatePanelGoesWithItsFieldAndEscapeClosesIt)
{
    // Repeated for each desk screen size the helpers know, with the window resized to the same
    // size every time.
    for (const QSize &size : platform::testing::kDeskScreens) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(platform::testing::moveToScreen(window(), size));
        window()->resize(1366, 1024);
        window()->activateWindow();
        platform::testing::drainEvents();
        platform::testing::ConsoleCapture console;
        patientRegistrationTableViewController *form = open();
        auto *scroll = form->findChild<QScrollArea *>();
        ASSERT_TRUE(scroll);
        // The field's rectangle in form coordinates, the same coordinates the panel's geometry
        // uses.
        const auto field = [&] {
            return QRect(form->btn_dob->mapTo(form, QPoint(0, 0)), form->btn_dob->size());
        };
        const auto panel = [&] { return form->dobView->geometry(); };
        // Next to its field, never over it or past the screen, also as the form scrolls.
        const auto besideItsField = [&] {
            // The panel must lie inside the form without overlapping the field, 7 pixels away from
            // it: either below or above it, or beside it while overlapping it vertically.
            const QRect f = field();
            const QRect p = panel();
            const bool vertically = p.top() == f.bottom() + 7 || p.bottom() == f.top() - 7;
            const bool sideways = (p.left() == f.right() + 7 || p.right() == f.left() - 7) &&
                                  p.top() <= f.bottom() && p.bottom() >= f.top();
            return form->rect().contains(p) && !p.intersects(f) && (vertically || sideways);
        };
        form->btn_dob->click();
        platform::testing::drainEvents();
        ASSERT_TRUE(form->dobView->isVisible());
        EXPECT_TRUE(besideItsField());
        // The form must be able to scroll at least 40 so the loop below actually moves it.
        ASSERT_GT(scroll->verticalScrollBar()->maximum(), 40);
        for (int step = 10; step <= 40; step += 10) {
            scroll->verticalScrollBar()->setValue(step);
            platform::testing::drainEvents();
            ASSERT_TRUE(form->dobView->isVisible());
            EXPECT_TRUE(besideItsField()) << "scrolled " << step;
        }
        // Scrolled out of sight, the field takes its panel along: closed, the date unchanged.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        platform::testing::drainEvents();
        // Whether any part of the field is still inside the viewport; the panel must be shown
        // exactly when it is.
        const bool fieldInSight = scroll->viewport()->rect().intersects(
            QRect(form->btn_dob->mapTo(scroll->viewport(), QPoint(0, 0)), form->btn_dob->size()));
        EXPECT_EQ(form->dobView->isVisible(), fieldInSight);
        EXPECT_EQ(form->btn_dob->text(), QStringLiteral(" Date of birth"));

        // Escape closes it from the first key.
        scroll->verticalScrollBar()->setValue(0);
        form->btn_dob->click();
        platform::testing::drainEvents();
        ASSERT_TRUE(form->dobView->isVisible());
        // The key goes to the window handle, as a real key press would.
        QTest::keyClick(window()->windowHandle(), Qt::Key_Escape);
        platform::testing::drainEvents();
        EXPECT_TRUE(form->dobView->isHidden());
        EXPECT_EQ(form->btn_dob->text(), QStringLiteral(" Date of birth"));
        // Forces a paint so that any QPainter warning reaches the captured console.
        window()->repaint();
        const QStringList painter = console.lines().filter(QStringLiteral("QPainter"));
        EXPECT_TRUE(painter.isEmpty()) << painter.value(0).toStdString();
        // Closes the form before the next screen size.
        base->dismiss(false);
        platform::testing::drainEvents();
    }
}

} // namespace
