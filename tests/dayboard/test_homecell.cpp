// What a day-board row shows for a record.

#include "dayboard/homeTVCell.h"
#include "platform/Contrast.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPushButton>
#include <QToolTip>
#include <gtest/gtest.h>

using dayboard::homeTVCell;
using Field = homeTVCell::Field;

namespace {

// Tests what one day-board row, homeTVCell, shows for an appointment record: the text of each
// field, the status and flag images, text colours against white, reuse of one cell for another
// record, and eliding of long text while tooltips and the accessible name keep it whole. record
// reads an empty document under identifier a1 and then lets a case set fields directly, so any
// field a case leaves alone holds the reader's default. Results are read back through shownText,
// drawnText, shownRect and imageNameOf after configure has run.
model::AppointmentPtr record(std::function<void(model::FirebaseAppointmentObject &)> fill)
{
    auto r = model::appointmentFromDocument(
        cloud::DocumentSnapshot(QStringLiteral("a1"), cloud::Data{}));
    fill(*r);
    return r;
}

// Each case configures a new cell with one record. The name field wraps first and last name in
// isolate marks and adds the first character of the gender in brackets, keeping its case, with M
// when the gender is absent; area falls back to the address only when the area is the empty
// string.
TEST(HomeCell, ShowsTheRecord)
{
    struct Case
    {
        const char *name;
        std::function<void(model::FirebaseAppointmentObject &)> fill;
        std::function<void(const homeTVCell &)> check;
    };
    const std::vector<Case> cases = {
        {"name line with gender initial",
         [](auto &r) {
             r.patientFirstName = "A";
             r.patientLastName = "B";
             r.patientGender = "Female";
         },
         [](auto &c) { EXPECT_EQ(c.shownText(Field::Name), "\u2068A B\u2069 (F)"); }},
        {"lower-case gender keeps its case",
         [](auto &r) {
             r.patientFirstName = "A";
             r.patientLastName = "B";
             r.patientGender = "female";
         },
         [](auto &c) { EXPECT_EQ(c.shownText(Field::Name), "\u2068A B\u2069 (f)"); }},
        {"empty or absent gender shows M",
         [](auto &r) {
             r.patientFirstName = "A";
             r.patientLastName = "B";
             r.patientGender.reset();
         },
         [](auto &c) { EXPECT_EQ(c.shownText(Field::Name), "\u2068A B\u2069 (M)"); }},
        {"a gender starting with a direction control closes it before the bracket",
         [](auto &r) {
             r.patientFirstName = "A";
             r.patientLastName = "B";
             // The gender's first character is a right-to-left override, so the cell adds a
             // closing direction mark after it and the override ends inside the brackets.
             r.patientGender = "\u202Eemale";
         },
         [](auto &c) { EXPECT_EQ(c.shownText(Field::Name), "\u2068A B\u2069 (\u202E\u202C)"); }},
        {"empty area shows the address",
         [](auto &r) {
             r.patientArea = "";
             r.patientAddress = "12 Lake Road";
         },
         [](auto &c) { EXPECT_EQ(c.shownText(Field::Area), "12 Lake Road"); }},
        {"an area of one space is shown, not the address",
         [](auto &r) {
             // A single space is not empty, so the area itself is shown and the address is not
             // used.
             r.patientArea = " ";
             r.patientAddress = "12 Lake Road";
         },
         [](auto &c) { EXPECT_EQ(c.shownText(Field::Area), " "); }},
        {"age, time, room, identifier and complaint",
         [](auto &r) {
             r.patientAge = 34;
             r.appointmentTime = "10:30 AM";
             r.room = "2";
             r.patientViewableId = "VLX-0012";
             r.complaint = "Neck,Shoulder";
         },
         [](auto &c) {
             // Age is a number turned into text; the other four fields are shown exactly as
             // stored, the comma in the complaint included.
             EXPECT_EQ(c.shownText(Field::Age), "34");
             EXPECT_EQ(c.shownText(Field::Time), "10:30 AM");
             EXPECT_EQ(c.shownText(Field::Room), "2");
             EXPECT_EQ(c.shownText(Field::PatientId), "VLX-0012");
             EXPECT_EQ(c.shownText(Field::Complaint), "Neck,Shoulder");
         }},
        {"absent age shows 0", [](auto &r) { r.patientAge.reset(); },
         [](auto &c) { EXPECT_EQ(c.shownText(Field::Age), "0"); }},
        {"flagged", [](auto &r) { r.isFlagged = true; },
         [](auto &c) { EXPECT_EQ(homeTVCell::imageNameOf(c.btn_flag), "flag1"); }},
        {"flag absent", [](auto &r) { r.isFlagged.reset(); },
         [](auto &c) { EXPECT_EQ(homeTVCell::imageNameOf(c.btn_flag), "flag0"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        homeTVCell cell;
        cell.configure(record(c.fill));
        c.check(cell);
    }
}

// Each listed field's colour must reach a contrast ratio of at least 4.5 against white, the WCAG
// AA level for normal-size text; the field's integer value is streamed into the message so a
// failing field is named.
TEST(HomeCell, EveryTextReadableOnTheCard)
{
    using Field = homeTVCell::Field;
    for (Field field : {Field::Name, Field::PatientId, Field::Age, Field::Area, Field::Complaint,
                        Field::Time, Field::RoomCaption, Field::Room, Field::Status})
        EXPECT_GE(platform::contrastRatio(homeTVCell::shownColour(field), Qt::white), 4.5)
            << int(field);
}

// Statuses 0 to 4 each have their own image, and 5, 9, -1 and no status at all show no_show.
// Clearing the status by hand is not the same as a document without the field: the reader turns
// the missing field into 0, so that record shows booked.
TEST(HomeCell, StatusImages)
{
    const std::vector<std::pair<std::optional<qint64>, QString>> cases = {
        {0, "booked"},     {1, "confirmed"},          {2, "checkedin"},
        {3, "consulting"}, {4, "checkedout"},         {5, "no_show"},
        {9, "no_show"},    {std::nullopt, "no_show"}, {-1, "no_show"}};
    homeTVCell cell; // one cell reused for every record, as the table does
    for (const auto &[status, image] : cases) {
        SCOPED_TRACE(image.toStdString());
        // status is copied into the lambda by name because a structured binding cannot be captured
        // directly before C++20.
        cell.configure(record([status = status](auto &r) { r.appointmentStatus = status; }));
        EXPECT_EQ(cell.shownText(Field::StatusImage), image);
    }
    // A document without a status reads as booked.
    cell.configure(model::appointmentFromDocument(cloud::DocumentSnapshot("x", cloud::Data{})));
    EXPECT_EQ(cell.shownText(Field::StatusImage), "booked");
}

// The second record sets only a first name on the same cell, so configure has to undo what the
// first record set: the flag image returns to flag0 and the consent and paid icons get empty
// rects.
TEST(HomeCell, ReuseLeavesNothingOfThePreviousRecord)
{
    homeTVCell cell;
    cell.configure(record([](auto &r) {
        r.patientFirstName = "Asha";
        r.isFlagged = true;
        r.consentform = "velmora-object://consent_form/form_1.jpg?token=t";
        r.consultation = {model::consultation{"500", "x", "cash"}};
    }));
    // A non-empty consent form and one consultation entry are what give the first record these two
    // icons.
    EXPECT_EQ(cell.shownText(Field::ConsentIcon), "consentform");
    EXPECT_EQ(cell.shownText(Field::PaidIcon), "paymentIcon");
    EXPECT_FALSE(cell.shownRect(Field::ConsentIcon).isEmpty());
    EXPECT_FALSE(cell.shownRect(Field::PaidIcon).isEmpty());
    cell.configure(record([](auto &r) { r.patientFirstName = "Ravi"; }));
    EXPECT_TRUE(cell.shownText(Field::Name).startsWith("\u2068Ravi "));
    EXPECT_EQ(homeTVCell::imageNameOf(cell.btn_flag), "flag0");
    EXPECT_TRUE(cell.shownRect(Field::ConsentIcon).isEmpty());
    EXPECT_TRUE(cell.shownRect(Field::PaidIcon).isEmpty());
}

// A 1024-pixel row holding a 300-character right-to-left name and a long area makes both texts too
// wide, so the cell draws them cut with an ellipsis while the time stays whole. The same row is
// then widened and given a short area to check that the cut is worked out again.
TEST(HomeCell, TextLongerThanItsRoomIsElidedAndStaysWholeForScreenReaders)
{
    const QString longName = QString(300, QChar(0x0645)); // a right-to-left name
    // Forty copies of a 13-character word give 520 characters, more than the 500 that the area
    // tooltip below keeps.
    const QString longArea = QStringLiteral("Basavanagudi ").repeated(40);
    homeTVCell cell;
    cell.resize(1024, homeTVCell::kRowHeight);
    cell.show(); // as the table shows its rows: a hidden widget hears of a resize when shown
    cell.configure(record([&](auto &r) {
        r.patientFirstName = longName;
        r.patientLastName = "B";
        r.patientGender = "Female";
        r.patientArea = longArea;
        r.appointmentTime = "10:30 AM";
        r.appointmentStatus = 2;
        r.consentform = "velmora-object://consent_form/form_1.jpg?token=t";
    }));
    for (Field field : {Field::Name, Field::Area}) {
        SCOPED_TRACE(int(field));
        const QString drawn = cell.drawnText(field);
        EXPECT_TRUE(drawn.contains(QChar(0x2026))) << "elided with an ellipsis";
        // The cut text is measured in the field's own font, so the ellipsis and the kept
        // characters must fit the field's rect in pixels.
        EXPECT_LE(QFontMetrics(cell.shownFont(field)).horizontalAdvance(drawn),
                  cell.shownRect(field).width());
    }
    // The gender initial is kept after the cut name, outside its isolate.
    EXPECT_TRUE(cell.drawnText(Field::Name).endsWith("\u2069 (F)"));
    EXPECT_TRUE(cell.drawnText(Field::Name).startsWith(QChar(0x2068)));
    // The consent icon follows the name inside the row.
    EXPECT_GE(cell.shownRect(Field::ConsentIcon).left(), cell.shownRect(Field::Name).right());
    EXPECT_LE(cell.shownRect(Field::ConsentIcon).right(), cell.shownRect(Field::Time).left());
    // Short texts are drawn whole.
    EXPECT_EQ(cell.drawnText(Field::Time), "10:30 AM");
    // A screen reader hears the row whole.
    const QString said = cell.accessibleName();
    // The accessible name carries the shown name, not the drawn cut one, with the full area, the
    // time, a phrase for status 2 and one for the consent form.
    for (const QString &part : {cell.shownText(Field::Name), longArea, QString("10:30 AM"),
                                QString("Checked in"), QString("Consent form on file")})
        EXPECT_TRUE(said.contains(part)) << part.left(40).toStdString();

    // Pointing at the icon says what it means; at a cut text, shows it whole.
    const auto tipAt = [&](Field field) {
        // Sends a tooltip help event at the centre of the field's rect, with local and global
        // positions, and reads back the visible tooltip text; an empty string means no tooltip
        // appeared.
        QHelpEvent help(QEvent::ToolTip, cell.shownRect(field).center(),
                        cell.mapToGlobal(cell.shownRect(field).center()));
        QApplication::sendEvent(&cell, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(Field::ConsentIcon), "Consent form on file");
    EXPECT_EQ(tipAt(Field::Area), longArea.left(500));
    // Age is not cut, so its tooltip says what the field is rather than repeating the value.
    EXPECT_EQ(tipAt(Field::Age), "Age");
    // Hides the tooltip before the cell is resized and reconfigured.
    QToolTip::hideText();

    // Wider, the same row keeps more of the area; a short one again shows whole.
    cell.resize(1920, homeTVCell::kRowHeight);
    // Only a resize happens here, without configure, so the cell recomputes the cut text when its
    // width changes; at 1920 pixels more than 20 characters of the area remain.
    EXPECT_GT(cell.drawnText(Field::Area).size(), 20);
    cell.configure(record([](auto &r) { r.patientArea = "Hebbal"; }));
    // A short area after a long one is drawn whole, so configure does not keep the earlier cut.
    EXPECT_EQ(cell.drawnText(Field::Area), "Hebbal");
}

} // namespace
