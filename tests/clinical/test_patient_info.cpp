// The patient information sheet: the complaint text rule, the address-or-area rule, the sheet's
// defaults and its refresh after a note, and the hand-offs it opens.

#include "support/RecordFixture.h"

#include "clinical/PreVisitTableViewController.h"
#include "clinical/RecordText.h"
#include "clinical/patientDetailTVCell.h"
#include "clinical/patientInfoTVC.h"
#include "platform/StoreText.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <cmath>

using clinical::complaintText;
using model::symptoms;

namespace {
// Checks two text rules through tables of cases, then opens the patient sheet from records the
// fixture writes to the store and checks what it shows. The sheet tests cover the name line, the
// severity and time labels, the sections it hides, and stored strings kept as plain text. They
// also cover the screens its edit, timeline and preference buttons present, and how the time
// backdrop and preference buttons are rounded. `none` stands for an absent optional field in every
// case table. After each case, the defaults loop goes back and drains events before it opens the
// next sheet.
const std::optional<QString> none;
}

TEST(ComplaintText, Rule)
{
    // One complaint-text case: `name` labels a failure, an absent `complaints` differs from an
    // empty list, and `expected` is matched character for character, spaces included.
    struct Case
    {
        const char *name;
        std::optional<QList<symptoms>> complaints;
        QString expected;
    };
    // The table pins the format. Each entry ends in a space, and entries are joined by a comma, as
    // in "A( 3 Weeks ) ,B( 1 Day) ". A whole count above one adds an s and closes with " ) ", and
    // so does any entry without a type. Other entries close with ") ". An absent duration reads as
    // 1 but an empty one stays empty, an absent type reads as Day, and ranges, fractions and words
    // are kept as typed.
    const QList<Case> cases = {
        {"absent list", std::nullopt, ""},
        {"empty list", QList<symptoms>{}, ""},
        {"plural and singular", QList<symptoms>{{"A", "3", "Week"}, {"B", "1", "Day"}},
         "A( 3 Weeks ) ,B( 1 Day) "},
        {"one with type", QList<symptoms>{{"K", "1", "Month"}}, "K( 1 Month) "},
        {"plural without type", QList<symptoms>{{"K", "4", none}}, "K( 4 Days ) "},
        {"singular without type", QList<symptoms>{{"K", "1", none}}, "K( 1 Day ) "},
        {"no duration counts as one", QList<symptoms>{{"K", none, "Week"}}, "K( 1 Week) "},
        {"zero", QList<symptoms>{{"K", "0", "Day"}}, "K( 0 Day) "},
        {"exactly two", QList<symptoms>{{"K", "2", "Year"}}, "K( 2 Years ) "},
        {"a range as typed", QList<symptoms>{{"K", "2-3", "Week"}}, "K( 2-3 Week) "},
        {"a fraction as typed", QList<symptoms>{{"K", "1.5", "Month"}}, "K( 1.5 Month) "},
        {"a word as typed", QList<symptoms>{{"K", "many", none}}, "K( many Day ) "},
        {"empty duration", QList<symptoms>{{"K", "", "Day"}}, "K(  Day) "},
        {"no complaint text", QList<symptoms>{{none, "3", "Day"}}, "( 3 Days ) "},
    };
    // Streaming the case name into the check shows which row failed.
    for (const Case &c : cases)
        EXPECT_EQ(complaintText(c.complaints), c.expected) << c.name;
}

TEST(AddressOrArea, Rule)
{
    // One address case: the address and area as stored, each possibly absent, and the text the
    // rule must return.
    struct Case
    {
        std::optional<QString> address, area;
        QString expected;
    };
    // A non-empty address wins, an empty address falls back to the area, and an absent address
    // gives an empty result even when an area exists.
    const QList<Case> cases = {
        {"12 Lake Rd", "Adyar", "12 Lake Rd"},
        {"", "Adyar", "Adyar"},
        {"", none, ""},
        {none, "Adyar", ""},
        {none, none, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clinical::addressOrArea(c.address, c.area), c.expected)
            << c.address.value_or("<absent>").toStdString();
}

class PatientInfo : public RecordFixture
{
protected:
    // Opens the "patientSelected" screen for the record. qobject_cast gives null when the screen
    // opened is not a patientInfoTVC, which the tests assert against.
    clinical::patientInfoTVC *openSheet(const model::AppointmentPtr &record)
    {
        return qobject_cast<clinical::patientInfoTVC *>(open("patientSelected", record));
    }
};

TEST_F(PatientInfo, DefaultsAndHiddenSections)
{
    // `extra` fields are laid over the fixture's base appointment. The rest is what the sheet must
    // show: the name line, the severity text, and whether the complaints and note labels are
    // visible.
    struct Case
    {
        const char *name;
        cloud::Data extra;
        QString nameLine, severity;
        bool complaintsShown, descriptionShown;
    };
    // The expected name line is the name wrapped by `platform::isolated`, then " (" with the
    // gender initial and the age, then ")".
    const QString fsi = platform::isolated("Asha Rao");
    // With no age or gender, the sheet shows M and 0, severity 1, and no complaints. A Female of
    // 34 shows F and 34, and a symptoms list shows the complaints. An empty note hides the
    // description.
    const QList<Case> cases = {
        {"reader defaults", {}, fsi + " (M) 0", "1", false, true},
        {"female of 34, severity 3",
         {{"patient_gender", "Female"},
          {"patient_age", 34},
          {"severity", 3},
          {"patient_symptoms",
           cloud::List{cloud::Map{{"symptoms", "Neck"}, {"duration", "2"}, {"type", "Week"}}}}},
         fsi + " (F) 34",
         "3",
         true,
         true},
        {"empty note hides its title",
         {{"appointment_information", ""}},
         fsi + " (M) 0",
         "1",
         false,
         false},
    };
    for (const Case &c : cases) {
        cloud::Data data = appointment();
        // `insert` replaces any key already in the base appointment, so the case's values win.
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            data.insert(it.key(), it.value());
        auto *sheet = openSheet(storeAppointment("a", data));
        ASSERT_NE(sheet, nullptr) << c.name;
        EXPECT_EQ(sheet->lbl_patient_name->text(), c.nameLine) << c.name;
        EXPECT_EQ(sheet->lbl_severity->text(), c.severity) << c.name;
        // isVisibleTo(sheet) asks whether the label would show once the sheet itself is shown, so
        // the result does not depend on the window being on screen.
        EXPECT_EQ(sheet->lbl_symptoms->isVisibleTo(sheet), c.complaintsShown) << c.name;
        EXPECT_EQ(sheet->lbl_description->isVisibleTo(sheet), c.descriptionShown) << c.name;
        // The time comes from the base appointment, so it is the same in every case.
        EXPECT_EQ(sheet->lbl_appointment_time->text(), "9:00 AM - 9:15 AM");
        // Going back and draining events dismisses this sheet before the next case opens another.
        sheet->back();
        platform::testing::drainEvents();
    }

    // A record built without the reader: age and gender absent show 26 and M.
    auto bare = std::make_shared<model::FirebaseAppointmentObject>();
    // Only the first name is set. The expected "Ravi " keeps the space that joins it to the absent
    // last name.
    bare->patientFirstName = "Ravi";
    auto *sheet = openSheet(bare);
    EXPECT_EQ(sheet->lbl_patient_name->text(), platform::isolated("Ravi ") + " (M) 26");
    EXPECT_EQ(sheet->lbl_severity->text(), "1");
    EXPECT_TRUE(sheet->lbl_description->isVisibleTo(sheet)) << "an absent note hides nothing";
}

TEST_F(PatientInfo, StoreTextStaysPlainAndAddressesAreChecked)
{
    cloud::Data data = appointment();
    // Store strings with markup and with addresses that must not be loaded.
    data.insert("patient_address", "<b>12</b> Lake Rd");
    data.insert("appointment_information", "<img src=x>");
    data.insert("clinical_report", cloud::List{"javascript:alert(1)", "file:///etc/passwd"});
    // A name and a gender that leave a direction open: the rest of the line stays after them.
    data.insert("patient_first_name", QString(QChar(0x202E)) + "Asha" + QChar(0x2067));
    data.insert("patient_gender", QString(QChar(0x2067)) + "F");
    auto *sheet = openSheet(storeAppointment("a", data));
    const QString nameLine = sheet->lbl_patient_name->text();
    // With no age stored, the line still ends ") 0" despite the marks left open in the name and
    // gender.
    EXPECT_TRUE(nameLine.endsWith(") 0")) << nameLine.toStdString();
    // Checks that the part from "(" onward is drawn after the name, so the directional marks do
    // not move the gender and age in front of it.
    EXPECT_TRUE(platform::testing::drawnAfter(nameLine, nameLine.lastIndexOf(" (") + 1,
                                              sheet->lbl_patient_name->font()));
    // Plain-text format makes the labels show markup as its characters, which the next check
    // confirms for the note.
    EXPECT_EQ(sheet->lbl_address->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet->lbl_description->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet->lbl_description->text(), "<img src=x>");
    // Two cells, each with its placeholder: neither address is loaded.
    ASSERT_EQ(sheet->clinical_image_collectionview->cells().size(), 2);
    // The reports section is shown, but the sheet offers no button to add a photo.
    EXPECT_TRUE(sheet->lbl_report->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->clinical_image_collectionview->btn_add_report->isVisibleTo(sheet));
}

TEST_F(PatientInfo, OneEmptyAddressShowsOnePlaceholderAndTheOpenersWork)
{
    cloud::Data data = appointment();
    // Without the "clinical_report" key, the record reads its reports as a list with one empty
    // address.
    data.remove("clinical_report");
    auto record = storeAppointment("a", data);
    ASSERT_EQ(record->clinicalReports, QStringList{""});
    auto *sheet = openSheet(record);
    // That one empty address still gets one placeholder cell.
    EXPECT_EQ(sheet->clinical_image_collectionview->cells().size(), 1);
    EXPECT_TRUE(sheet->lbl_report->isVisibleTo(sheet));

    // Edit presents the pre-visit note, which must hold the same record pointer as the sheet.
    sheet->btn_edit->click();
    platform::testing::drainEvents();
    auto *note =
        qobject_cast<clinical::PreVisitTableViewController *>(sheet->presentedViewController());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->patientData, record) << "the shared record, not a copy";
    // A note saved meanwhile shows when the sheet comes back.
    record->appointmentInformation = "Swelling gone";
    // Going back from the note makes the sheet reread the shared record, so the note set above
    // appears.
    note->back();
    platform::testing::drainEvents();
    EXPECT_EQ(sheet->lbl_description->text(), "Swelling gone");

    // Timeline presents a screen named "timeline". It is dismissed before the preference button is
    // tried, so only one screen is presented at a time.
    sheet->btn_timeline->click();
    platform::testing::drainEvents();
    ASSERT_NE(sheet->presentedViewController(), nullptr);
    EXPECT_EQ(sheet->presentedViewController()->objectName(), "timeline");
    sheet->presentedViewController()->dismiss(false);
    platform::testing::drainEvents();

    // Preference presents a 200 by 200 popover with an empty set of permitted arrow directions.
    sheet->btn_preference->click();
    platform::testing::drainEvents();
    platform::ViewController *popover = sheet->presentedViewController();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->modalPresentationStyle(), platform::ModalPresentationStyle::Popover);
    EXPECT_EQ(popover->preferredContentSize(), QSize(200, 200));
    EXPECT_EQ(popover->popoverPresentationController()->permittedArrowDirections(),
              platform::PopoverArrowDirections{});
}

// The sheet and its row cell round their time backdrop and preference button the same way, at
// whatever height they are given: the corners follow half the height.
TEST_F(PatientInfo, SheetAndRowCellRoundTheTimeAndThePreferenceButtonAlike)
{
    auto *sheet = openSheet(storeAppointment("a", appointment()));
    ASSERT_NE(sheet, nullptr);
    // A standalone cell, not placed in any table.
    clinical::patientDetailTVCell cell;
    struct Case
    {
        const char *name;
        QWidget *widget;
    };
    const std::vector<Case> cases = {
        {"sheet time", sheet->timingBackgroundView},
        {"sheet preference", sheet->btn_preference},
        {"row time", cell.timingBackgroundView},
        {"row preference", cell.btn_msg_preferance},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Two heights show that the rounding follows the height and is not fixed.
        for (int height : {44, 80}) {
            // The width is fixed at 260, so the rightmost column is 259.
            c.widget->setFixedSize(260, height);
            // The widget alone, over nothing: what it leaves unpainted stays transparent.
            QImage image(c.widget->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            // Only DrawChildren is passed, so no window background is filled: any transparent
            // pixel is one the widget did not paint.
            c.widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            ASSERT_EQ(image.height(), height);
            // r is the corner radius. It is 22 for height 44 and 40 for height 80.
            const int r = height / 2;
            // Just inside the round end on the middle line, and just outside it near the corner.
            EXPECT_EQ(qAlpha(image.pixel(2, r)), 255) << height;
            // The rounded edge crosses the diagonal r - r/√2 pixels from the corner. Three more
            // pixels toward the corner is surely outside: 44 gives int(6.44) - 3 = 3, and 80 gives
            // int(11.72) - 3 = 8.
            const int out = int(r - r / std::sqrt(2.0)) - 3;
            EXPECT_EQ(qAlpha(image.pixel(out, out)), 0) << height;
            // The same point mirrored into the bottom-right corner.
            EXPECT_EQ(qAlpha(image.pixel(259 - out, height - 1 - out)), 0) << height;
        }
    }
    // The image sits at the right end of both buttons.
    EXPECT_EQ(sheet->btn_preference->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(cell.btn_msg_preferance->layoutDirection(), Qt::RightToLeft);
    // The row cell's preference button has an icon to place on the right.
    EXPECT_FALSE(cell.btn_msg_preferance->icon().isNull());
}
