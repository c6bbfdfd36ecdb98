// The desk under its own style sheet: every date field's calendar shows the days that can be
// chosen as dark digits on light cells and the others apart from them; Qt's file, print and
// message dialogs keep light item views and headers and uncut buttons; the photo tiles and the
// message-preference popover show their whole text; every scroll area of every screen scrolls
// by drag.
#include "AppFixture.h"

#include "app/ScreenHandoffs.h"
#include "clinical/patientInfoTVC.h"
#include "model/FirebaseAppointmentObject.h"
#include "platform/Contrast.h"
#include "platform/DatePanel.h"
#include "platform/DatePicker.h"
#include "platform/ImagePicker.h"
#include "platform/Printing.h"
#include "platform/Storyboard.h"
#include "platform/Style.h"
#include "platform/TouchScroll.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The colour filling most of an image: the cell or header behind its text.
QColor groundOf(const QImage &image)
{
    // Every pixel's colour is counted with its alpha forced opaque, so two pixels that differ only
    // in transparency count as the same colour.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    // An empty image leaves best at 0, which gives opaque black. When two colours are equally
    // common, the one the hash happens to visit first wins.
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// The contrast of the text in an image against its ground: the farthest pixel from the ground.
double inkContrast(const QImage &image)
{
    // The ground is found once, and every pixel, the ground's own pixels included, is then
    // compared against it. The result is the largest ratio found anywhere in the image.
    const QColor ground = groundOf(image);
    // Starting at 1.0 means an empty image reports 1.0, which fails every check in this file that
    // asks for 1.5 or more.
    double best = 1.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best =
                std::max(best, platform::contrastRatio(QColor::fromRgb(image.pixel(x, y)), ground));
    return best;
}

// What a calendar shows in the cells of days `from` to `to` of the month it shows.
QList<QImage> dayCells(QCalendarWidget *calendar, int from, int to)
{
    QList<QImage> cells;
    // The day grid is found as the calendar's table view child. Without one, an empty list comes
    // back and each caller's size assertion fails.
    auto *view = calendar->findChild<QTableView *>();
    if (!view)
        return cells;
    // The days in reading order, past the weekday names and the week numbers; the month shown
    // starts at the first "1" (the month before shows only its last days).
    const int firstRow =
        calendar->horizontalHeaderFormat() == QCalendarWidget::NoHorizontalHeader ? 0 : 1;
    // Row 0 holds the weekday names and column 0 the week numbers only while those headers are
    // shown. With either header hidden, the days start at index 0 on that axis.
    const int firstColumn =
        calendar->verticalHeaderFormat() == QCalendarWidget::NoVerticalHeader ? 0 : 1;
    QAbstractItemModel *model = view->model();
    QModelIndexList days;
    for (int row = firstRow; row < model->rowCount(); ++row)
        for (int column = firstColumn; column < model->columnCount(); ++column)
            days << model->index(row, column);
    const auto first = std::find_if(days.cbegin(), days.cend(), [&](const QModelIndex &index) {
        return model->data(index).toString() == QLatin1String("1");
    });
    // If no cell reads "1", find_if returns the end, so start equals days.size() and the check
    // below returns an empty list.
    const qsizetype start = first - days.cbegin();
    // Day `to` sits at index start + to - 1, so the list needs start + to entries. For example,
    // the 1st at index 3 with to = 21 needs 24 entries.
    if (start + to > days.size())
        return cells;
    // The viewport is grabbed once, before the loop, so every cell is cut from the same painted
    // frame.
    const QImage drawn = view->viewport()->grab().toImage();
    for (int day = from; day <= to; ++day) {
        const QModelIndex index = days.at(start + day - 1);
        // If a cell does not hold the day expected there, the partial list is dropped, so the
        // caller's count check fails instead of comparing the wrong cells.
        if (model->data(index).toString() != QString::number(day))
            return {};
        // The 2-pixel inset on each side drops grid lines and cell borders, so groundOf sees the
        // cell's fill.
        cells << drawn.copy(view->visualRect(index).adjusted(2, 2, -2, -2));
    }
    return cells;
}

// How wide a push button's text is drawn: the ink inside its contents rectangle.
int textInkWidth(QPushButton *button)
{
    // The option is filled as the style fills it for painting. The default-button feature is set
    // too, because the style may give a default button a different contents rectangle.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    const QRect room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QImage drawn = button->grab().toImage();
    // The ground is taken from the contents rectangle alone, not the whole button, so a frame or
    // bevel around it does not decide which colour counts as background.
    const QColor ground = groundOf(drawn.copy(room));
    // left starts past the right edge and right before the left edge, so with no ink the width
    // comes out negative and is clamped to 0. For example, room spanning x 10 to 50 gives 9 - 51 +
    // 1 = -41, returned as 0.
    int left = room.right() + 1;
    int right = room.left() - 1;
    for (int y = room.top(); y <= room.bottom(); ++y)
        for (int x = room.left(); x <= room.right(); ++x)
            if (platform::contrastRatio(QColor::fromRgb(drawn.pixel(x, y)), ground) > 2.0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return std::max(0, right - left + 1);
}

class StyledDesk : public AppFixture
{
protected:
    void SetUp() override
    {
        // The fixture's own setup runs first; the palette and font are then saved before
        // applyStyle runs, because the style may replace them. A failed ASSERT here stops the test
        // before its body runs.
        AppFixture::SetUp();
        m_palette = qApp->palette();
        m_font = qApp->font();
        ASSERT_TRUE(platform::applyStyle(*qApp));
    }
    void TearDown() override
    {
        // The style sheet is cleared first, then the saved palette and font are put back, so each
        // test's SetUp starts from the same application state.
        qApp->setStyleSheet(QString());
        qApp->setPalette(m_palette);
        qApp->setFont(m_font);
        AppFixture::TearDown();
    }

    // A dialog of Qt's shown as the desk shows it: buttons whole, item views and headers light.
    static void expectReadable(QWidget *dialog)
    {
        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
            // Buttons hidden within the dialog and buttons with no text, such as icon-only
            // buttons, are skipped.
            if (!button->isVisibleTo(dialog) || button->text().isEmpty())
                continue;
            SCOPED_TRACE(button->text().toStdString());
            // A button narrower or shorter than its size hint has been squeezed by its layout.
            EXPECT_GE(button->width(), button->sizeHint().width());
            EXPECT_GE(button->height(), button->sizeHint().height());
            // A text cut at its button's edges grows when the button is given room.
            if (auto *push = qobject_cast<QPushButton *>(button)) {
                // The original size is restored after measuring, so later checks and the test's
                // own geometry checks see the dialog as it was laid out.
                const QSize size = push->size();
                const int inPlace = textInkWidth(push);
                push->resize(size.width() + 80, size.height());
                const int roomy = textInkWidth(push);
                push->resize(size);
                EXPECT_GT(inPlace, 0);
                // For example, 60 pixels of ink in place and 72 with 80 more pixels of width means
                // 12 pixels of text had been cut off.
                EXPECT_LE(roomy - inPlace, 1) << "at most an edge pixel of smoothing";
            }
        }
        // Combo and spin boxes: their arrows drawn, their text whole beside them.
        const auto inkIn = [](QWidget *w, const QRect &r) {
            const QImage drawn = w->grab().toImage().copy(r);
            // An empty rectangle gives 1.0, so a sub-control the style leaves no room for fails
            // the 3.0 arrow check.
            return r.isEmpty() ? 1.0 : inkContrast(drawn);
        };
        for (QComboBox *combo : dialog->findChildren<QComboBox *>()) {
            if (!combo->isVisibleTo(dialog))
                continue;
            SCOPED_TRACE(combo->currentText().toStdString());
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            // SC_All and the editable flag make the style lay out the edit field and the arrow as
            // it does when painting this combo box.
            option.subControls = QStyle::SC_All;
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, combo);
            const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxArrow, combo);
            EXPECT_FALSE(field.intersects(arrow));
            EXPECT_GE(inkIn(combo, arrow), 3.0) << "an arrow is drawn";
            // Qt's print dialog sizes its printer list itself; the desk's own dialogs show
            // their combo texts whole.
            if (!qobject_cast<QPrintDialog *>(dialog)) {
                // When the current item has an icon, its width plus a 4-pixel gap is counted in
                // front of the text.
                const int icon = combo->itemIcon(combo->currentIndex()).isNull()
                                     ? 0
                                     : combo->iconSize().width() + 4;
                EXPECT_LE(combo->fontMetrics().horizontalAdvance(combo->currentText()) + icon,
                          field.width());
            }
        }
        for (QAbstractSpinBox *spin : dialog->findChildren<QAbstractSpinBox *>()) {
            if (!spin->isVisibleTo(dialog))
                continue;
            SCOPED_TRACE(spin->text().toStdString());
            QStyleOptionSpinBox option;
            option.initFrom(spin);
            option.buttonSymbols = spin->buttonSymbols();
            option.subControls = QStyle::SC_All;
            // Both steps are marked enabled, so the style lays out both buttons as active ones
            // whatever the spin box's current value.
            option.stepEnabled =
                QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
            for (const auto part : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
                const QRect r =
                    spin->style()->subControlRect(QStyle::CC_SpinBox, &option, part, spin);
                // Each arrow button must be at least 16 pixels wide, not only painted.
                EXPECT_GE(r.width(), 16);
                EXPECT_GE(inkIn(spin, r), 3.0) << "an arrow is drawn";
            }
            const QRect field = spin->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                              QStyle::SC_SpinBoxEditField, spin);
            EXPECT_LE(spin->fontMetrics().horizontalAdvance(spin->text()), field.width());
        }
        for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>()) {
            // Views with an empty viewport are skipped, since there is nothing painted to sample.
            if (!view->isVisibleTo(dialog) || view->viewport()->size().isEmpty())
                continue;
            SCOPED_TRACE(view->metaObject()->className());
            const QColor ground = groundOf(view->viewport()->grab().toImage());
            // A luminance above 0.6 counts as a light ground; the colour's name is printed on
            // failure.
            EXPECT_GT(platform::luminance(ground), 0.6) << ground.name().toStdString();
        }
        for (QHeaderView *header : dialog->findChildren<QHeaderView *>()) {
            if (!header->isVisibleTo(dialog) || header->count() == 0)
                continue;
            // logicalIndex(0) is the section shown first on screen, which is not logical section 0
            // once columns have been moved.
            const int first = header->logicalIndex(0);
            const QRect section(header->sectionViewportPosition(first), 0,
                                header->sectionSize(first), header->height());
            // The 2-pixel inset keeps section borders and separators out of the sample, so the
            // ground and the text contrast come from the section face.
            const QImage image = header->viewport()->grab(section.adjusted(2, 2, -2, -2)).toImage();
            EXPECT_GT(platform::luminance(groundOf(image)), 0.6);
            EXPECT_GE(inkContrast(image), platform::kTextContrast);
        }
    }

private:
    // Saved in SetUp and restored in TearDown around applyStyle.
    QPalette m_palette;
    QFont m_font;
};

TEST_F(StyledDesk, EveryDateFieldShowsChoosableDaysReadablyAndTheOthersApart)
{
    // Every scene below needs a signed-in desk; the test stops here if signing in fails.
    ASSERT_TRUE(signIn());
    const char *scenes[] = {"patientregister", "oldpatientbooking", "reschedule", "billingreport",
                            "sendsms",         "sendmasschat",      "sendemail"};
    for (const char *scene : scenes) {
        SCOPED_TRACE(scene);
        auto vc = platform::Storyboard::main().instantiateViewController(scene);
        ASSERT_NE(vc, nullptr);
        platform::ViewController *screen = vc.get();
        // The tab bar takes the screen; the raw pointer is kept to search its children and to
        // dismiss it.
        tabBar()->present(std::move(vc), false);
        platform::testing::drainEvents();
        const QList<QCalendarWidget *> found = screen->findChildren<QCalendarWidget *>();
        // Each listed scene must hold at least one calendar; a scene without one fails here but is
        // still walked.
        EXPECT_FALSE(found.isEmpty());
        for (QCalendarWidget *calendar : found) {
            SCOPED_TRACE(calendar->objectName().toStdString());
            // Opened as its field opens it: the panel and everything around it shown.
            for (QWidget *w = calendar; w && w != screen; w = w->parentWidget())
                w->show();
            calendar->raise();
            // A month whose days 1 to 21 can all be chosen.
            QDate page =
                std::clamp(QDate::currentDate(), calendar->minimumDate(), calendar->maximumDate());
            page = QDate(page.year(), page.month(), 1);
            // For example, if the earliest date allowed is the 10th of this month, the 1st falls
            // outside and the next month is used; if the latest is the 15th, day 21 falls outside
            // and the month before is used.
            if (calendar->minimumDate() > page)
                page = page.addMonths(1);
            if (calendar->maximumDate() < page.addDays(20))
                page = page.addMonths(-1);
            // These stop the test when no month has its days 1 to 21 all in range, as with a range
            // shorter than three weeks.
            ASSERT_LE(calendar->minimumDate(), page);
            ASSERT_GE(calendar->maximumDate(), page.addDays(20));
            // The 1st chosen, so the days looked at are plain days.
            calendar->setSelectedDate(page);
            calendar->setCurrentPage(page.year(), page.month());
            platform::testing::drainEvents();
            // Days 8 to 21 are two full weeks, clear of the selected 1st, so none of them is drawn
            // as the selection.
            QList<QImage> cells = dayCells(calendar, 8, 21);
            ASSERT_EQ(cells.size(), 14);
            // A picker may leave some days out (no visits on the days the week does not show).
            const auto *picker = qobject_cast<const platform::DatePicker *>(calendar);
            const auto offered = [&](int i) {
                // Cell i is day 8 + i, that is, 7 + i days after the 1st. Calendars that are not a
                // DatePicker offer every day in their range.
                return !picker || picker->isOffered(page.addDays(7 + i));
            };
            const auto looksUnavailable = [&](const QImage &cell) {
                // Between 1.5 and 3.0 means dimmer than the text contrast required of choosable
                // days, yet still visible.
                EXPECT_LT(inkContrast(cell), 3.0);
                EXPECT_GT(inkContrast(cell), 1.5);
            };
            for (int i = 0; i < cells.size(); ++i) {
                SCOPED_TRACE(8 + i);
                if (!offered(i)) {
                    looksUnavailable(cells[i]);
                    continue;
                }
                // A choosable day needs a light cell ground as well as enough contrast between its
                // digits and that ground.
                EXPECT_GT(platform::luminance(groundOf(cells[i])), 0.6) << "a light cell";
                EXPECT_GE(inkContrast(cells[i]), platform::kTextContrast);
            }

            // Days past the last that can be chosen look unavailable, yet legible.
            calendar->setDateRange(page.addMonths(-2), page.addDays(13));
            // The page is set again after the range changes, so the grid is certain to show the
            // same month as before.
            calendar->setCurrentPage(page.year(), page.month());
            platform::testing::drainEvents();
            cells = dayCells(calendar, 8, 21);
            ASSERT_EQ(cells.size(), 14);
            for (int i = 0; i < cells.size(); ++i) {
                SCOPED_TRACE(8 + i);
                // i below 7 covers days 8 to 14. A day the picker does not offer among them must
                // still look unavailable.
                if (i < 7 && offered(i))
                    EXPECT_GE(inkContrast(cells[i]), platform::kTextContrast);
                else
                    looksUnavailable(cells[i]);
            }
        }
        // Each scene is dismissed before the next is presented, so only one screen's calendars are
        // searched at a time.
        screen->dismiss(false);
        platform::testing::drainEvents();
    }
}

TEST_F(StyledDesk, EveryDialogIsWholeOnEveryScreenSize)
{
    // what names the case in failure traces, open builds the dialog for a parent and printer, and
    // then is an optional action run once the dialog is shown.
    struct Case
    {
        const char *what;
        std::function<std::unique_ptr<QWidget>(QWidget *parent, QPrinter &printer)> open;
        // Done once it is shown, as the receptionist would: "Options >>", the year field.
        std::function<void(QWidget *dialog)> then;
    };
    // Mnemonic ampersands are stripped and only the start is matched, so "Options" finds a button
    // labelled "&Options >>". The first visible match is clicked; no match records a failure.
    const auto click = [](QWidget *dialog, const QString &text) {
        for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
            if (b->isVisible() && b->text().remove(QLatin1Char('&')).startsWith(text))
                return b->click();
        ADD_FAILURE() << "no button " << text.toStdString();
    };
    const Case cases[] = {
        {"file dialog",
         [](QWidget *parent, QPrinter &) {
             // The image picker's own file dialog, so the desk's settings for it are what is
             // measured.
             return std::unique_ptr<QWidget>(platform::ImagePicker::createImageFileDialog(parent));
         },
         {}},
        {"print dialog",
         [](QWidget *parent, QPrinter &printer) {
             return std::unique_ptr<QWidget>(platform::makePrintDialog(printer, parent));
         },
         {}},
        {"print dialog with its options",
         [](QWidget *parent, QPrinter &printer) {
             return std::unique_ptr<QWidget>(platform::makePrintDialog(printer, parent));
         },
         [&](QWidget *dialog) { click(dialog, QStringLiteral("Options")); }},
        {"message box",
         [](QWidget *parent, QPrinter &) {
             return std::unique_ptr<QWidget>(
                 std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Not saved"),
                                               QStringLiteral("The photo could not be stored."),
                                               QMessageBox::Retry | QMessageBox::Cancel, parent));
         },
         {}},
        {"date panel with its year field",
         [](QWidget *, QPrinter &) {
             // The panel gets no parent, so the loop below places it on the main window's screen
             // itself.
             auto panel = std::make_unique<platform::DatePanel>();
             // A ten-year range gives the year field several years to offer when it opens.
             panel->setMinimumDate(QDate::currentDate().addYears(-10));
             panel->setMaximumDate(QDate::currentDate());
             return std::unique_ptr<QWidget>(std::move(panel));
         },
         [](QWidget *panel) {
             // The calendar's year button is found by the object name Qt gives it; a failed ASSERT
             // here returns from this lambda only.
             auto *year = panel->findChild<QToolButton *>(QStringLiteral("qt_calendar_yearbutton"));
             ASSERT_NE(year, nullptr);
             year->click();
         }},
    };
    // Each case is opened on each desk screen size in turn, with the main window moved to that
    // screen first.
    for (const QSize &size : platform::testing::kDeskScreens) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        ASSERT_TRUE(platform::testing::moveToScreen(window(), size));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            // The printer is declared before the dialog, so at the end of each pass the dialog is
            // destroyed first and the printer outlives it.
            QPrinter printer(QPrinter::HighResolution);
            std::unique_ptr<QWidget> dialog = c.open(window(), printer);
            // Parentless dialogs are put on the main window's screen, at the top-left of its
            // available area, so the containment check below measures them on the screen under
            // test.
            if (!dialog->parentWidget()) {
                dialog->setScreen(window()->screen());
                dialog->move(window()->screen()->availableGeometry().topLeft());
            }
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            platform::testing::drainEvents();
            // The action runs only after the dialog is exposed and its events are drained, so the
            // buttons it clicks exist and are laid out.
            if (c.then)
                c.then(dialog.get());
            platform::testing::drainEvents();
            const QRect area = window()->screen()->availableGeometry();
            // Frame geometry includes the window frame, so the title bar must fit within the
            // available area as well.
            EXPECT_TRUE(area.contains(dialog->frameGeometry()))
                << dialog->frameGeometry().width() << "x" << dialog->frameGeometry().height();
            expectReadable(dialog.get());
        }
    }
}

TEST_F(StyledDesk, ThePhotoDialogShowsItsColumnsAndPlacesWhole)
{
    // The folder and the picture saved in it are removed when the QTemporaryDir goes out of scope.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // One picture gives the detail view a row whose size, type and date columns hold text to size
    // against.
    ASSERT_TRUE(picture.save(folder.filePath(QStringLiteral("knee report.jpg"))));
    std::unique_ptr<QFileDialog> dialog(platform::ImagePicker::createImageFileDialog(window()));
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setDirectory(folder.path());
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto *model = dialog->findChild<QFileSystemModel *>();
    ASSERT_NE(model, nullptr);
    const QString file = folder.filePath(QStringLiteral("knee report.jpg"));
    // The file system model fills in file details asynchronously; waiting until the file's type is
    // known means column widths are measured against real content.
    ASSERT_TRUE(waitUntil([&] {
        const QModelIndex index = model->index(file);
        return index.isValid() && !model->type(index).isEmpty();
    }));
    platform::testing::drainEvents();

    auto *treeView = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_NE(treeView, nullptr);
    QTreeView *const tree = treeView;
    const QAbstractItemView *view = treeView; // its column hint is public here
    // Column 0, the name, is skipped; every later column must be at least as wide as both its
    // content and its header text need.
    for (int column = 1; column < tree->header()->count(); ++column) {
        SCOPED_TRACE(column);
        EXPECT_GE(tree->header()->sectionSize(column), view->sizeHintForColumn(column));
        EXPECT_GE(tree->header()->sectionSize(column), tree->header()->sectionSizeHint(column));
    }
    auto *places = dialog->findChild<QListView *>(QStringLiteral("sidebar"));
    ASSERT_NE(places, nullptr);
    // The places list must be wide enough for its widest entry.
    EXPECT_GE(places->viewport()->width(), places->sizeHintForColumn(0));
}

TEST_F(StyledDesk, PhotoTilesAndTheMessagePreferencesShowTheirWholeText)
{
    // A signed-in desk on the demo week, with one of that week's appointments handed to screens
    // that take one.
    const model::AppointmentPtr appointment = signedInOnDemoWeek();
    ASSERT_TRUE(appointment);
    const auto open = [&](const char *scene) {
        auto vc = platform::Storyboard::main().instantiateViewController(scene);
        // Screens that accept an appointment get it before they are presented, so they are built
        // around it.
        if (auto *handoff = dynamic_cast<AppointmentHandoff *>(vc.get()))
            handoff->setAppointmentObject(appointment);
        platform::ViewController *screen = vc.get();
        tabBar()->present(std::move(vc), false);
        platform::testing::drainEvents();
        // Only a raw pointer comes back; the tab bar owns the screen.
        return screen;
    };

    for (const char *scene : {"patientregister", "previsit"}) {
        SCOPED_TRACE(scene);
        platform::ViewController *screen = open(scene);
        auto *tile = screen->findChild<QPushButton *>(QStringLiteral("btn_add_report"));
        ASSERT_NE(tile, nullptr);
        // The tile must be at least as wide as its own size hint, so its label is not cut.
        EXPECT_LE(tile->sizeHint().width(), tile->width()) << "\"+  Add photo\" whole";
        screen->dismiss(false);
        platform::testing::drainEvents();
    }

    auto *sheet = qobject_cast<clinical::patientInfoTVC *>(open("patientSelected"));
    ASSERT_NE(sheet, nullptr);
    // The preference button presents its popover, found afterwards as the sheet's presented view
    // controller.
    sheet->btn_preference->click();
    platform::testing::drainEvents();
    platform::ViewController *popover = sheet->presentedViewController();
    ASSERT_NE(popover, nullptr);
    // The popover has a fixed 200 by 200 size, so everything below must fit inside it.
    EXPECT_EQ(popover->size(), QSize(200, 200));
    auto *title = popover->findChild<QLabel *>(QStringLiteral("preferenceTitle"));
    ASSERT_NE(title, nullptr);
    // heightForWidth gives the height wrapped text needs at the label's width; the next check
    // further requires the title to fit on a single line.
    EXPECT_GE(title->height(), title->heightForWidth(title->width()));
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width())
        << "the title on one line";
    const QList<QPushButton *> boxes = popover->findChildren<QPushButton *>();
    ASSERT_FALSE(boxes.isEmpty());
    for (QPushButton *box : boxes) {
        SCOPED_TRACE(box->text().toStdString());
        // Each choice button must be as wide as its size hint and as tall as its minimum hint.
        EXPECT_LE(box->sizeHint().width(), box->width());
        EXPECT_GE(box->height(), box->minimumSizeHint().height());
        EXPECT_TRUE(popover->rect().contains(box->geometry())) << "inside the popover";
    }
}

TEST_F(StyledDesk, SearchFieldsShowTheirClearButtonWholeAndCentred)
{
    // The search screens need a signed-in desk.
    ASSERT_TRUE(signIn());
    for (const QSize &size : platform::testing::kDeskScreens) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(platform::testing::moveToScreen(window(), size));
        // After the move, the window is resized to 1366 by 1024, so every screen size is tested at
        // the same window size.
        window()->resize(1366, 1024);
        for (const char *scene : {"oldpatientsearch", "internalChatVC", "PatientChatVC"}) {
            SCOPED_TRACE(scene);
            auto vc = platform::Storyboard::main().instantiateViewController(scene);
            ASSERT_NE(vc, nullptr);
            platform::ViewController *screen = vc.get();
            tabBar()->present(std::move(vc), false);
            platform::testing::drainEvents();
            int fields = 0;
            for (QLineEdit *field : screen->findChildren<QLineEdit *>()) {
                // Only fields with Qt's built-in clear button that are currently visible are
                // checked.
                if (!field->isClearButtonEnabled() || !field->isVisible())
                    continue;
                ++fields;
                // The clear button appears only once the field holds text; draining events lets it
                // be shown and placed.
                field->setText(QStringLiteral("a"));
                platform::testing::drainEvents();
                int shown = 0;
                // The clear button is looked for among the field's tool button children; exactly
                // one of them must be visible.
                for (QToolButton *clear : field->findChildren<QToolButton *>()) {
                    if (!clear->isVisible())
                        continue;
                    ++shown;
                    // Inside the border, and level with the text.
                    EXPECT_TRUE(field->rect().adjusted(1, 1, -1, -1).contains(clear->geometry()))
                        << "clear button at " << clear->geometry().y() << "+"
                        << clear->geometry().height() << " in a field " << field->height()
                        << " high";
                    // Its centre may sit at most 2 pixels above or below the field's centre.
                    EXPECT_LE(std::abs(clear->geometry().center().y() - field->rect().center().y()),
                              2);
                }
                EXPECT_EQ(shown, 1);
            }
            // Each of these scenes must have at least one field with a clear button.
            EXPECT_GT(fields, 0);
            // Dismissed through the tab bar, so the next scene is presented on its own.
            tabBar()->dismiss(false);
            platform::testing::drainEvents();
        }
    }
}

TEST_F(StyledDesk, EveryScrollAreaOfEveryScreenScrollsByDrag)
{
    const model::AppointmentPtr appointment = signedInOnDemoWeek();
    ASSERT_TRUE(appointment);
    const char *scenes[] = {"BiilingDetailVC",
                            "PatientChatVC",
                            "WeekViewController",
                            "addOption",
                            "billingreport",
                            "billingsearch",
                            "choosecomplaint",
                            "consentform",
                            "defaulters",
                            "editcategory",
                            "homeVC",
                            "internalChatVC",
                            "inventory",
                            "message_preferance",
                            "notespopup",
                            "oldpatientbooking",
                            "oldpatientsearch",
                            "patientSelected",
                            "patientmobile",
                            "patientregister",
                            "payment1",
                            "paymentpage",
                            "popoverOptions",
                            "previsit",
                            "propdetails",
                            "props",
                            "propsDetail",
                            "reschedule",
                            "reschedulesuccess",
                            "roompopup",
                            "roomselectedpopup",
                            "selectAppointmentVC",
                            "selectDateViewType",
                            "settings",
                            "showconsultation",
                            "timeline",
                            "viewsummary"};
    for (const char *scene : scenes) {
        SCOPED_TRACE(scene);
        auto vc = platform::Storyboard::main().instantiateViewController(scene);
        ASSERT_NE(vc, nullptr);
        // Screens that accept an appointment get the demo one, so they show their filled-in
        // content and its scroll areas.
        if (auto *handoff = dynamic_cast<AppointmentHandoff *>(vc.get()))
            handoff->setAppointmentObject(appointment);
        platform::ViewController *screen = vc.get();
        tabBar()->present(std::move(vc), false);
        platform::testing::drainEvents();
        // Every scroll area under the screen is checked, nested ones included.
        for (QAbstractScrollArea *area : screen->findChildren<QAbstractScrollArea *>()) {
            // Qt's own pieces: a calendar's day table, a combo box's list.
            bool qtPart = false;
            // Ancestors are walked up to, but not including, the screen, marking any area that
            // belongs to a calendar or a combo box.
            for (QWidget *w = area->parentWidget(); w && w != screen; w = w->parentWidget())
                qtPart =
                    qtPart || qobject_cast<QCalendarWidget *>(w) || qobject_cast<QComboBox *>(w);
            if (qtPart)
                continue;
            // Any other area without drag scrolling fails, and its class and object name are
            // printed.
            EXPECT_TRUE(platform::hasTouchScroll(area))
                << area->metaObject()->className() << " " << area->objectName().toStdString();
        }
        screen->dismiss(false);
        platform::testing::drainEvents();
    }
}

} // namespace
