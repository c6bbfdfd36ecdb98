// What the receptionist sees of the day board at every window width it may be given: nothing
// clipped, the notes placeholder told apart from written notes, a room confirmation whose name
// stays whole.

#include "support/DayboardFixture.h"

#include "dayboard/addNotesViewController.h"
#include "dayboard/homeTVCell.h"
#include "dayboard/roomSelectionPopUpViewController.h"

#include "model/AppointmentFields.h"
#include "platform/Storyboard.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using namespace dayboard;
namespace K = model::AppointmentKey;

namespace {

// Left and right columns of the dark pixels (text) in a grab of the widget; {-1, -1} for none.
std::pair<int, int> inkColumns(QWidget *widget)
{
    // Scans column by column; a column counts as ink when any pixel in it is mostly opaque with
    // lightness under 160, and the first such column gives left, the last gives right.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Columns are divided by the device pixel ratio, so they are in widget units like the widths
    // they are compared with.
    const qreal ratio = image.devicePixelRatio();
    int left = -1;
    int right = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128 && c.lightness() < 160) {
                if (left < 0)
                    left = x;
                right = x;
                // One dark pixel settles a column, so the rest of it is skipped.
                break;
            }
        }
    return {int(left / ratio), int(right / ratio)};
}

// The darkest colour drawn in the widget: the colour of its text.
QColor inkColour(QWidget *widget)
{
    // Starts from white and keeps any pixel of lower lightness; a widget with nothing darker than
    // white returns white.
    const QImage image = widget->grab().toImage();
    QColor darkest = Qt::white;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.lightness() < darkest.lightness())
                darkest = c;
        }
    return darkest;
}

class BoardLook : public DayboardFixture
{
};

TEST_F(BoardLook, NothingIsClippedFrom1024PixelsUp)
{
    // Long names and areas of the clinic's patients, and counts of two digits in every tab.
    const struct
    {
        const char *first, *last, *area;
    } patients[] = {{"Aishwarya", "Naidu", "Basavanagudi"},
                    {"Venkatesh", "Krishnan", "Malleswaram"},
                    {"Lakshmi", "Raghunathan", "Koramangala"},
                    {"Imran", "Mathew", "HSR Layout"}};
    // Thirty appointments, ten in each of three statuses, a minute apart from 9:00 and cycling
    // through four patients; n names each document and pads its id to two digits, as in
    // KD-E52-5-07.
    int n = 0;
    for (qint64 status : {2, 4, 5})
        for (int i = 0; i < 10; ++i, ++n) {
            const auto &p = patients[n % 4];
            cloud::Data d =
                appointment(p.first, p.last, status, today(QTime(9, 0)).addSecs(n * 60));
            d.insert(K::patientArea, QString::fromLatin1(p.area));
            d.insert(K::patientViewableId, QStringLiteral("KD-E52-5-%1").arg(n, 2, 10, QChar('0')));
            // Every row gets the same long time range and a room, so each field has text to
            // measure.
            d.insert(K::appointmentTime, QStringLiteral("12:00PM - 01:00PM"));
            d.insert(K::room, QStringLiteral("2"));
            put(QStringLiteral("a%1").arg(n), d);
        }
    openBoard();

    struct Tab
    {
        // Each tab pairs the board method that selects it with a member pointer to its button.
        void (homeVC::*choose)();
        QPushButton *homeVC::*button;
    };
    const Tab tabs[] = {{&homeVC::all, &homeVC::allBtn},
                        {&homeVC::checkedIn, &homeVC::checkedInBtn},
                        {&homeVC::noShow, &homeVC::noShowBtn},
                        {&homeVC::completed, &homeVC::completedBtn}};
    // Each width runs every check below, from the narrowest window up to the widest.
    for (int width : {1024, 1100, 1366, 1920}) {
        SCOPED_TRACE(width);
        window()->resize(width, 1024);
        platform::testing::drainEvents();
        for (const Tab &tab : tabs) {
            (board()->*tab.choose)();
            platform::testing::drainEvents();
            QPushButton *button = board()->*tab.button;
            SCOPED_TRACE(button->text().toStdString());
            ASSERT_TRUE(button->isChecked());
            QFont bold = button->font();
            bold.setWeight(QFont::Bold);
            // The expected width is the title's advance in the button's font made bold.
            const int textWidth = QFontMetrics(bold).horizontalAdvance(button->text());
            const auto [left, right] = inkColumns(button);
            ASSERT_GE(left, 0);
            // A clipped title loses whole letters at both ends.
            EXPECT_GE(right - left + 1, textWidth - 6);
            // Ink that starts at column 0 or reaches the last column means the title runs into an
            // edge of the button.
            EXPECT_GT(left, 0);
            EXPECT_LT(right, button->width() - 1);
            // Every tab stays inside the bar.
            const QRect inBar(button->mapTo(window(), QPoint(0, 0)), button->size());
            EXPECT_LE(inBar.right(), width);
        }
        for (const char *name : {"firstColor", "secondColor", "thirdColor", "fourthColor",
                                 "fifthColor", "noShowColor"}) {
            // The legend labels are found by object name; each must be visible, no narrower than
            // its size hint, and end inside the window.
            auto *label = board()->findChild<QLabel *>(QString::fromLatin1(name));
            ASSERT_NE(label, nullptr) << name;
            EXPECT_TRUE(label->isVisible()) << name;
            EXPECT_GE(label->width(), label->sizeHint().width()) << name;
            EXPECT_LE(label->mapTo(window(), QPoint(label->width(), 0)).x(), width) << name;
        }
        board()->all();
        platform::testing::drainEvents();
        // The cell checks run with the all tab chosen, and there must be at least one visible
        // cell.
        const auto cells = board()->homeTableView->visibleCells();
        ASSERT_FALSE(cells.isEmpty());
        using Field = homeTVCell::Field;
        const Field drawn[] = {Field::Name,      Field::PatientId,  Field::Age,         Field::Area,
                               Field::Complaint, Field::Time,       Field::RoomCaption, Field::Room,
                               Field::Status,    Field::StatusImage};
        for (platform::TableViewCell *c : cells) {
            auto *cell = static_cast<homeTVCell *>(c);
            // The card is the cell inset 16 pixels left and right and 6 top and bottom; every
            // drawn field must lie inside it.
            const QRect card = cell->rect().adjusted(16, 6, -16, -6);
            for (Field field : drawn) {
                const QString text = cell->shownText(field);
                SCOPED_TRACE(text.toStdString());
                if (text.isEmpty() && field == Field::Complaint)
                    continue; // these rows have none
                const QRect at = cell->shownRect(field);
                ASSERT_FALSE(at.isEmpty());
                EXPECT_TRUE(card.contains(at));
                if (field != Field::StatusImage) {
                    // Drawn whole: its room holds the text.
                    EXPECT_EQ(cell->drawnText(field), text);
                    // The field's rect must be at least as wide as its text in its own font, so
                    // the drawn text is never cut short.
                    EXPECT_GE(at.width(),
                              QFontMetrics(cell->shownFont(field)).horizontalAdvance(text));
                }
                // Nothing drawn over another text or a button.
                for (Field other : drawn) {
                    if (other != field) {
                        // Each pair of fields is checked both ways round, and no field may overlap
                        // the notes, call or flag buttons or the profile image.
                        EXPECT_FALSE(at.intersects(cell->shownRect(other)));
                    }
                }
                for (QWidget *button : {static_cast<QWidget *>(cell->btn_notes),
                                        static_cast<QWidget *>(cell->btn_call),
                                        static_cast<QWidget *>(cell->btn_flag),
                                        static_cast<QWidget *>(cell->profileImg)})
                    EXPECT_FALSE(at.intersects(button->geometry()));
            }
        }
    }
}

TEST_F(BoardLook, NotesPlaceholderIsDrawnApartFromWrittenNotes)
{
    put("p", appointment("Asha", "Rao", 2, today(QTime(9, 0))));
    openBoard();
    auto popup = platform::Storyboard::main().instantiate<addNotesViewController>("notespopup");
    addNotesViewController *notes = popup.get();
    popup->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
    tabs()->present(std::move(popup), false);
    platform::testing::drainEvents();
    // The box opens holding the placeholder as its text, so only its colour tells it apart from
    // written notes.
    ASSERT_EQ(notes->txt_notes->toPlainText(), addNotesViewController::placeholder());
    // The box has the keyboard from the start: its caret is left out of the measure.
    notes->txt_notes->setCursorWidth(0);
    const QColor placeholder = inkColour(notes->txt_notes->viewport());

    notes->txt_notes->setPlainText(QStringLiteral("Enter the room slowly"));
    platform::testing::drainEvents();
    const QColor written = inkColour(notes->txt_notes->viewport());
    // Written notes must be at least 40 lightness units darker than the placeholder's ink.
    EXPECT_GE(placeholder.lightness() - written.lightness(), 40)
        << placeholder.name().toStdString() << " vs " << written.name().toStdString();

    // Back to the placeholder when emptied: grey again.
    notes->txt_notes->clear();
    // After clearing, the end-of-editing handler puts the placeholder back, and it must be drawn
    // as light as at first.
    notes->textViewDidEndEditing();
    platform::testing::drainEvents();
    EXPECT_EQ(inkColour(notes->txt_notes->viewport()).lightness(), placeholder.lightness());
}

TEST_F(BoardLook, RoomConfirmationSetsRoomAndNameBoldAt21AndTheWordsBetweenAt17)
{
    openBoard();
    struct Case
    {
        const char *name;
        std::optional<QString> room, patient;
        QStringList texts;
    };
    // Runs are room, joining words and name, in that order; a missing room or name leaves its run
    // out instead of showing an empty one.
    const std::vector<Case> cases = {
        {"both",
         QStringLiteral("Room 1"),
         QStringLiteral("Asha Rao"),
         {"Room 1", " is successfully allocated to ", "Asha Rao"}},
        // Markup in a stored name is shown as written, never parsed.
        {"markup",
         QStringLiteral("Room 2"),
         QStringLiteral("<b>Asha</b> <img src=\"/dev/zero\">"),
         {"Room 2", " is successfully allocated to ", "<b>Asha</b> <img src=\"/dev/zero\">"}},
        {"no name",
         QStringLiteral("Room 2"),
         std::nullopt,
         {"Room 2", " is successfully allocated to "}},
        {"no room",
         std::nullopt,
         QStringLiteral("Asha Rao"),
         {" is successfully allocated to ", "Asha Rao"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto popup = platform::Storyboard::main().instantiate<roomSelectionPopUpViewController>(
            "roomselectedpopup");
        roomSelectionPopUpViewController *shown = popup.get();
        popup->roomString = c.room;
        popup->nameString = c.patient;
        popup->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
        tabs()->present(std::move(popup), false);
        platform::testing::drainEvents();

        RunsLabel *label = shown->lbl_success_message;
        // Run counts must match first, so the loop below never reads past either list.
        ASSERT_EQ(label->runs().size(), c.texts.size());
        for (int i = 0; i < c.texts.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(label->runs().at(i).text, c.texts.at(i));
            // Only the joining words are 17 pixels and regular; the room and name runs are 21
            // pixels and bold.
            const bool words = c.texts.at(i) == QLatin1String(" is successfully allocated to ");
            const QFont f = label->fontOfRun(i);
            EXPECT_EQ(f.pixelSize(), words ? 17 : 21);
            EXPECT_EQ(f.bold(), !words);
            // Each run's text must also appear in the label's plain text, markup kept as written.
            EXPECT_TRUE(label->text().contains(c.texts.at(i)));
        }
        // It paints: some ink in black.
        const QImage drawn = label->grab().toImage();
        bool ink = false;
        // A pixel counts as black ink when its grey level is under 64 and it is mostly opaque;
        // both loops stop at the first one.
        for (int y = 0; y < drawn.height() && !ink; ++y)
            for (int x = 0; x < drawn.width() && !ink; ++x)
                ink = qGray(drawn.pixel(x, y)) < 64 && qAlpha(drawn.pixel(x, y)) > 200;
        EXPECT_TRUE(ink);
        // Dismissed without animation, so the next case presents over the bare board.
        tabs()->dismiss(false);
        platform::testing::drainEvents();
    }
}

TEST_F(BoardLook, RoomConfirmationKeepsTheNameOnOneLine)
{
    openBoard();
    // Names range from short to a long three-part one, and none of them may wrap.
    for (const QString &name : {QStringLiteral("Ananya Nair"), QStringLiteral("Aishwarya Naidu"),
                                QStringLiteral("Venkatalakshmi Raghunathan Subramanian")}) {
        SCOPED_TRACE(name.toStdString());
        auto popup = platform::Storyboard::main().instantiate<roomSelectionPopUpViewController>(
            "roomselectedpopup");
        roomSelectionPopUpViewController *shown = popup.get();
        popup->roomString = QStringLiteral("Room 2");
        popup->nameString = name;
        popup->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
        tabs()->present(std::move(popup), false);
        platform::testing::drainEvents();

        RunsLabel *label = shown->lbl_success_message;
        ASSERT_TRUE(label->text().contains(name));
        // Run 2 is the name, after room and joining words; it must take a single line, and the
        // label must end inside the window.
        EXPECT_EQ(label->linesOfRun(2), 1);
        EXPECT_LE(label->mapTo(window(), QPoint(label->width(), 0)).x(), window()->width());
        tabs()->dismiss(false);
        platform::testing::drainEvents();
    }
}

} // namespace
