// What a day-board row shows for a record.

#include "dayboard/homeTVCell.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using dayboard::homeTVCell;

namespace {

model::AppointmentPtr record(std::function<void(model::FirebaseAppointmentObject &)> fill)
{
    auto r = model::appointmentFromDocument(
        cloud::DocumentSnapshot(QStringLiteral("a1"), cloud::Data{}));
    fill(*r);
    return r;
}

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
         [](auto &c) { EXPECT_EQ(c.userName->text(), "\u2068A B\u2069 (F)"); }},
        {"lower-case gender keeps its case",
         [](auto &r) {
             r.patientFirstName = "A";
             r.patientLastName = "B";
             r.patientGender = "female";
         },
         [](auto &c) { EXPECT_EQ(c.userName->text(), "\u2068A B\u2069 (f)"); }},
        {"empty or absent gender shows M",
         [](auto &r) {
             r.patientFirstName = "A";
             r.patientLastName = "B";
             r.patientGender.reset();
         },
         [](auto &c) { EXPECT_EQ(c.userName->text(), "\u2068A B\u2069 (M)"); }},
        {"empty area shows the address",
         [](auto &r) {
             r.patientArea = "";
             r.patientAddress = "12 Lake Road";
         },
         [](auto &c) { EXPECT_EQ(c.address->text(), "12 Lake Road"); }},
        {"an area of one space is shown, not the address",
         [](auto &r) {
             r.patientArea = " ";
             r.patientAddress = "12 Lake Road";
         },
         [](auto &c) { EXPECT_EQ(c.address->text(), " "); }},
        {"age, time, room, identifier and complaint",
         [](auto &r) {
             r.patientAge = 34;
             r.appointmentTime = "10:30 AM";
             r.room = "2";
             r.patientViewableId = "VLX-0012";
             r.complaint = "Neck,Shoulder";
         },
         [](auto &c) {
             EXPECT_EQ(c.age->text(), "34");
             EXPECT_EQ(c.timing->text(), "10:30 AM");
             EXPECT_EQ(c.roomNumber->text(), "2");
             EXPECT_EQ(c.patientId->text(), "VLX-0012");
             EXPECT_EQ(c.complaint->text(), "Neck,Shoulder");
         }},
        {"absent age shows 0", [](auto &r) { r.patientAge.reset(); },
         [](auto &c) { EXPECT_EQ(c.age->text(), "0"); }},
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

TEST(HomeCell, StatusImages)
{
    const std::vector<std::pair<std::optional<qint64>, QString>> cases = {
        {0, "booked"},     {1, "confirmed"},          {2, "checkedin"},
        {3, "consulting"}, {4, "checkedout"},         {5, "no_show"},
        {9, "no_show"},    {std::nullopt, "no_show"}, {-1, "no_show"}};
    homeTVCell cell; // one cell reused for every record, as the table does
    for (const auto &[status, image] : cases) {
        SCOPED_TRACE(image.toStdString());
        cell.configure(record([status = status](auto &r) { r.appointmentStatus = status; }));
        EXPECT_EQ(homeTVCell::imageNameOf(cell.btn_status), image);
    }
    // A document without a status reads as booked.
    cell.configure(model::appointmentFromDocument(cloud::DocumentSnapshot("x", cloud::Data{})));
    EXPECT_EQ(homeTVCell::imageNameOf(cell.btn_status), "booked");
}

TEST(HomeCell, ReuseLeavesNothingOfThePreviousRecord)
{
    homeTVCell cell;
    cell.configure(record([](auto &r) {
        r.patientFirstName = "Asha";
        r.isFlagged = true;
        r.consentform = "velmora-object://consent_form/form_1.jpg?token=t";
        r.consultation = {model::consultation{"500", "x", "cash"}};
    }));
    EXPECT_FALSE(cell.img_icon1->isHidden());
    EXPECT_FALSE(cell.img_icon2->isHidden());
    cell.configure(record([](auto &r) { r.patientFirstName = "Ravi"; }));
    EXPECT_TRUE(cell.userName->text().startsWith("\u2068Ravi "));
    EXPECT_EQ(homeTVCell::imageNameOf(cell.btn_flag), "flag0");
    EXPECT_TRUE(cell.img_icon1->isHidden());
    EXPECT_TRUE(cell.img_icon2->isHidden());
}

} // namespace
