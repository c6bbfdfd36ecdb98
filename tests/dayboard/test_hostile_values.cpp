// Odd but possible stored values through the day board: markup shows as the characters it is
// made of, a right-to-left name keeps "(F)" after it, nothing huge or hidden stalls a row, and a
// stored picture address outside the object storage and http(s) loads nothing.

#include "support/DayboardFixture.h"

#include "dayboard/addNotesViewController.h"
#include "dayboard/homeTVCell.h"
#include "dayboard/roomAllocationPopupViewController.h"
#include "dayboard/roomSelectionPopUpViewController.h"

#include "model/AppointmentFields.h"
#include "platform/ImageLoader.h"
#include "platform/StoreText.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QThreadPool>

using namespace model;
using platform::SwipeEdge;

namespace {

// One stored value to push through the board: name labels the trace, text goes into every text
// field of an appointment, and image is stored as its picture address.
struct Hostile
{
    const char *name;
    QString text;
    QString image;
};

// Built once as a function-local static, so seed() and both tests walk the same values in the same
// order; an entry's index is its id suffix, so entry 3 is stored as "h3" at 9:03.
const std::vector<Hostile> &hostileValues()
{
    // The two direction entries leave isolates and overrides unbalanced: U+202E and U+2067 are
    // opened and never closed, while U+2069 and U+202C close something that was never opened.
    static const std::vector<Hostile> values = {
        {"markup", QStringLiteral("<b>Bold</b><img src=x>"), QStringLiteral("file:///dev/zero")},
        {"image markup", QStringLiteral("<img src=\"/dev/zero\">"),
         QStringLiteral("file:///etc/passwd")},
        {"table markup", QStringLiteral("<table><tr><td>cell</td></tr></table>"),
         QStringLiteral("data:image/png;base64,iVBORw0KGgo=")},
        {"right to left", QStringLiteral("\u0645\u0631\u064A\u0645"),
         QStringLiteral("javascript:alert(1)")},
        {"very long", QString(20000, QLatin1Char('W')), QStringLiteral("qrc:/images/flag1.svg")},
        {"nul inside", QStringLiteral("Ab") + QChar(0) + QStringLiteral("cd"),
         QStringLiteral("<img src=\"/dev/zero\">")},
        {"direction left open", QChar(0x202E) + QStringLiteral("Asha") + QChar(0x2067),
         QStringLiteral("file:///dev/zero")},
        {"stray direction closers", QChar(0x2069) + QStringLiteral("Asha") + QChar(0x202C),
         QStringLiteral("file:///dev/zero")},
    };
    return values;
}

class HostileValues : public DayboardFixture
{
protected:
    // Stores one appointment per hostile value, with its text in both name parts and in each text
    // field a row shows, including appointmentTime, so every row can only draw stored text.
    void seed()
    {
        // Shared counter for id and minute; the tests rebuild both ids with their own counter in
        // the same order.
        int i = 0;
        for (const Hostile &h : hostileValues()) {
            cloud::Data d = appointment(h.text, h.text, 2, today(QTime(9, i)));
            for (const QString &key : {AppointmentKey::patientArea, AppointmentKey::complaint,
                                       AppointmentKey::room, AppointmentKey::patientViewableId,
                                       AppointmentKey::notes, AppointmentKey::appointmentTime})
                d.insert(key, h.text);
            // The picture address is stored as it is, so any image load the board starts for it
            // reaches ImageLoader where the spy can see it.
            d.insert(AppointmentKey::patientImage, h.image);
            // i++ is read before it increments, so the first id is "h0" and the last is "h7".
            put(QStringLiteral("h%1").arg(i++), d);
        }
    }
    // Looks the row up by id on each call, because the table reuses cells as it scrolls; the
    // static_cast takes every row in section 0 to be a homeTVCell, and callers scroll to the row
    // first.
    dayboard::homeTVCell *cellOf(const QString &id) const
    {
        return static_cast<dayboard::homeTVCell *>(
            board()->homeTableView->cellForRowAtIndexPath(platform::IndexPath{0, rowOf(id)}));
    }
};

// What a label shows for stored text: itself, NULs dropped, cut to the longest shown text.
void expectPlainStoreText(const QLabel *label, const QString &contains)
{
    ASSERT_NE(label, nullptr);
    // A label in plain-text format shows "<b>" as its characters instead of parsing it; the
    // objectName in the message tells which label failed.
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_FALSE(label->text().contains(QChar(0)));
    // Bounds the shown length, so the 20000-character entry cannot pass through whole.
    EXPECT_LE(label->text().size(), platform::kMaxStoreTextLength * 2 + 32);
    EXPECT_TRUE(label->text().contains(contains))
        << label->objectName().toStdString() << ": " << label->text().left(80).toStdString();
}

// The room confirmation paints its runs itself: no markup is parsed on the way.
void expectPlainStoreText(const dayboard::RunsLabel *label, const QString &contains)
{
    ASSERT_NE(label, nullptr);
    // RunsLabel has no text format to check, so only its text is tested, with a looser length
    // margin than the two other overloads.
    const QString text = label->text();
    EXPECT_FALSE(text.contains(QChar(0)));
    EXPECT_LE(text.size(), platform::kMaxStoreTextLength * 2 + 64);
    EXPECT_TRUE(text.contains(contains)) << text.left(80).toStdString();
}

// What a row shows for stored text: itself, NULs dropped, cut to the longest shown text, and
// drawn (elided where it is longer than its room) as plain text.
void expectPlainStoreText(const dayboard::homeTVCell *cell, dayboard::homeTVCell::Field field,
                          const QString &contains)
{
    // shownText is the string the cell holds for a field; drawnText is what it actually paints,
    // which can be elided.
    const QString text = cell->shownText(field);
    EXPECT_FALSE(text.contains(QChar(0)));
    EXPECT_LE(text.size(), platform::kMaxStoreTextLength * 2 + 32);
    EXPECT_TRUE(text.contains(contains)) << int(field) << ": " << text.left(80).toStdString();
    const QString drawn = cell->drawnText(field);
    EXPECT_FALSE(drawn.contains(QChar(0)));
    // The painted width must fit the field's rect, with one pixel for rounding; this is what shows
    // the very long value is elided and not spilling past its room.
    EXPECT_LE(QFontMetrics(cell->shownFont(field)).horizontalAdvance(drawn),
              cell->shownRect(field).width() + 1)
        << int(field);
}

TEST_F(HostileValues, RowsShowStoreTextAsPlainTextAndLoadNoStrayPicture)
{
    // The spy is made before seeding and opening, so a load started while the board opens is
    // counted too.
    QSignalSpy loads(&platform::ImageLoader::shared(), &platform::ImageLoader::loadFinished);
    seed();
    openBoard();
    // One row per hostile value, so none was dropped while loading.
    ASSERT_EQ(board()->FirebaseAppointmentArray.size(), qsizetype(hostileValues().size()));
    int i = 0;
    for (const Hostile &h : hostileValues()) {
        SCOPED_TRACE(h.name);
        const QString id = QStringLiteral("h%1").arg(i++);
        // Scrolling and then draining events lets the row's cell be made and filled before it is
        // read.
        board()->homeTableView->scrollToRow(platform::IndexPath{0, rowOf(id)});
        platform::testing::drainEvents();
        dayboard::homeTVCell *cell = cellOf(id);
        ASSERT_NE(cell, nullptr);
        // Only the first 200 displayable characters are looked for, so the very long entry is
        // compared by a prefix of 200 'W's that any correct shown text must contain.
        const QString shown = platform::displayableStoreText(h.text).left(200);
        using Field = dayboard::homeTVCell::Field;
        for (Field field : {Field::Name, Field::Time, Field::Complaint, Field::Area,
                            Field::PatientId, Field::Room})
            expectPlainStoreText(cell, field, shown);
        // The name stays one run, with "(F)" after it whatever its direction, also as drawn.
        for (const QString &name : {cell->shownText(Field::Name), cell->drawnText(Field::Name)}) {
            // The name is wrapped in U+2068 and U+2069 isolates, so an unbalanced control inside
            // it cannot carry " (F)" into its run.
            EXPECT_TRUE(name.endsWith(QStringLiteral("\u2069 (F)")));
            EXPECT_TRUE(name.startsWith(QChar(0x2068)));
            // name.size() - 3 is the index of "(" in the trailing "(F)"; drawnAfter checks that it
            // is painted after the whole name.
            EXPECT_TRUE(
                platform::testing::drawnAfter(name, name.size() - 3, cell->shownFont(Field::Name)))
                << "\"(F)\" is drawn inside or before the name";
        }
    }
    // Waiting for the global pool and draining events lets a load that finished late still reach
    // the spy before it is checked.
    QThreadPool::globalInstance()->waitForDone();
    platform::testing::drainEvents();
    EXPECT_TRUE(loads.isEmpty()) << "a stored address outside the store or http(s) was read";
}

TEST_F(HostileValues, RoomAndNotesPopupsShowStoreTextAsPlainText)
{
    seed();
    openBoard();
    int i = 0;
    for (const Hostile &h : hostileValues()) {
        SCOPED_TRACE(h.name);
        const QString id = QStringLiteral("h%1").arg(i++);
        const QString shown = platform::displayableStoreText(h.text).left(200);

        // A trailing swipe with "Engage" on the row opens the room allocation popup for that
        // appointment.
        ASSERT_TRUE(swipe(id, SwipeEdge::Trailing, "Engage"));
        auto *rooms = presented<dayboard::roomAllocationPopupViewController>();
        ASSERT_NE(rooms, nullptr);
        expectPlainStoreText(rooms->findChild<QLabel *>(QStringLiteral("lbl_patient")), shown);
        // The confirmation is presented after allocate returns, so its presence is polled.
        rooms->allocate();
        dayboard::roomSelectionPopUpViewController *allocated = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            allocated = presented<dayboard::roomSelectionPopUpViewController>();
            return allocated != nullptr;
        }));
        expectPlainStoreText(allocated->lbl_success_message, shown);
        // Closed without animation and drained, so the next swipe finds nothing presented over the
        // board.
        allocated->dismiss(false);
        platform::testing::drainEvents();

        board()->homeTableView->scrollToRow(platform::IndexPath{0, rowOf(id)});
        platform::testing::drainEvents();
        // The row's own notes button is passed as the sender, and the row is scrolled into view
        // first so that cellOf finds it.
        board()->addnotes(cellOf(id)->btn_notes);
        auto *notes = presented<dayboard::addNotesViewController>();
        ASSERT_NE(notes, nullptr);
        // Only two characters are compared; for "nul inside" that is "Ab", which stops before the
        // NUL.
        EXPECT_TRUE(notes->txt_notes->toPlainText().startsWith(h.text.left(2)));
        notes->dismiss(false);
        platform::testing::drainEvents();
    }
}

} // namespace
