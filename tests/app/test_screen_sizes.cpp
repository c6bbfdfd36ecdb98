// The desk on the screens it supports, 1366x1024 and 1024x768: the window stays on its screen and
// every button of every tab and of every screen the storyboard opens stands inside it (inside a
// scrolling area it is enough that the area does), also the receipt's, which turns the
// interface to portrait without turning the window.

#include "AppFixture.h"

#include "app/ClinicalPhotoStrip.h"
#include "app/ScreenHandoffs.h"
#include "billing/consultationPaymentTableViewController.h"
#include "calendar/WeekViewController.h"
#include "clinical/CanvasView.h"
#include "clinical/consentFormViewController.h"
#include "model/AppointmentFields.h"
#include "model/FirebaseAppointmentObject.h"
#include "platform/BusyOverlay.h"
#include "platform/NavigationController.h"
#include "platform/OrientationLock.h"
#include "platform/Storyboard.h"
#include "platform/Style.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>

namespace {

using platform::testing::kDeskScreens;

// Formats a screen size for SCOPED_TRACE so a failure names its screen; QSize(1024, 768) gives
// "1024x768".
std::string sizeName(const QSize &size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// Every test starts signed in on the demonstration week and keeps one appointment to hand to the
// screens that need one.
class ScreenSizes : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // If no appointment comes back, the assertion ends the test before any screen is opened.
        appointment = signedInOnDemoWeek();
        ASSERT_TRUE(appointment);
    }

    // The window on the screen of `size`, asked for its usual 1366x1024.
    void putOn(const QSize &size)
    {
        // The window is moved to the screen first and resized afterwards, and both checks below
        // read the available area of the screen it ended up on.
        ASSERT_TRUE(platform::testing::moveToScreen(window(), size));
        window()->resize(1366, 1024);
        // The move and the resize are processed before any geometry is read.
        platform::testing::drainEvents();
        const QRect area = window()->screen()->availableGeometry();
        // frameGeometry includes the title bar and borders, so the whole window, not only its
        // contents, must lie in the screen's available area.
        ASSERT_TRUE(area.contains(window()->frameGeometry()));
        // The size asked for is clamped on each side to the available area: an available area of
        // 1024x740 gives 1024x740, and 1366x1000 gives 1366x1000.
        ASSERT_EQ(window()->size(), QSize(1366, 1024).boundedTo(area.size()));
    }

    // Every button shown in `screen` that does not stand wholly inside the window. A button in
    // a scrolling area is reached by scrolling: there the area is what must be inside.
    QStringList outside(QWidget *screen) const
    {
        QStringList found;
        // Everything is compared in the window's own coordinates: inside is the window rectangle
        // at 0,0, and at() maps each widget's origin into it.
        const QRect inside = window()->rect();
        const auto at = [this](const QWidget *w) {
            return QRect(w->mapTo(window(), QPoint(0, 0)), w->size());
        };
        // The screen widget is checked too, under a fixed name, because it has no text of its own.
        if (!inside.contains(at(screen)))
            found << QStringLiteral("the screen itself");
        for (QAbstractButton *button : screen->findChildren<QAbstractButton *>()) {
            // isVisibleTo skips buttons that are hidden themselves or through any ancestor up to
            // the window.
            if (!button->isVisibleTo(window()))
                continue;
            const QWidget *shown = button;
            // The walk goes up from the button and stops below the screen, and every ancestor that
            // is the viewport of a scroll area replaces shown. Because the walk moves outward,
            // shown ends at the outermost such viewport: for a button in an inner area inside an
            // outer one, the outer viewport is the one checked.
            for (QWidget *w = button->parentWidget(); w && w != screen; w = w->parentWidget()) {
                auto *area = qobject_cast<QAbstractScrollArea *>(w->parentWidget());
                if (area && area->viewport() == w)
                    shown = w; // the outermost counts: it scrolls the inner ones into view
            }
            const QRect rect = at(shown);
            // An entry reads as the object name, the quoted text, then the position and size, for
            // example a button at 1300,980 that is 100x44 and reaches past a 1366-wide window.
            if (!inside.contains(rect))
                found << QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
                             .arg(button->objectName(), button->text())
                             .arg(rect.x())
                             .arg(rect.y())
                             .arg(rect.width())
                             .arg(rect.height());
        }
        return found;
    }

    // Every text shown in `screen` that its label or button cuts short: a layout that ran out of
    // room gives its widgets less than they need. A label that wraps or that may be cut (its
    // width ignored) is left out.
    static QStringList cutShort(QWidget *screen)
    {
        QStringList found;
        const auto report = [&found](const QWidget *w, const QString &text) {
            found << QStringLiteral("%1 \"%2\" %3 wide, needs %4")
                         .arg(w->objectName(), text)
                         .arg(w->width())
                         .arg(w->sizeHint().width());
        };
        // Labels that wrap grow taller instead of wider, and an Ignored horizontal policy lets the
        // layout give them any width, so both are left out; empty labels have nothing to cut.
        for (QLabel *label : screen->findChildren<QLabel *>()) {
            if (!label->isVisibleTo(screen) || label->wordWrap() || label->text().isEmpty() ||
                label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
                continue;
            // A label narrower than its size hint shows its text clipped: one 80 wide with a hint
            // of 120 is reported as "80 wide, needs 120".
            if (label->width() < label->sizeHint().width())
                report(label, label->text());
        }
        // Only buttons that have text are checked, so icon-only buttons are never reported.
        for (QAbstractButton *button : screen->findChildren<QAbstractButton *>()) {
            if (button->isVisibleTo(screen) && !button->text().isEmpty() &&
                button->width() < button->sizeHint().width())
                report(button, button->text());
        }
        return found;
    }

    // This is the appointment from SetUp, which the tests hand to screens and change for the
    // week-bar test.
    model::AppointmentPtr appointment;
};

TEST_F(ScreenSizes, EveryTabShowsItsButtonsInsideTheWindow)
{
    for (const QSize &size : kDeskScreens) {
        SCOPED_TRACE(sizeName(size));
        putOn(size);
        // Every tab is selected in turn, and the count is read again from the tab bar on each
        // pass.
        for (int i = 0; i < tabBar()->viewControllers().size(); ++i) {
            SCOPED_TRACE(i);
            tabBar()->setSelectedIndex(i);
            // A tab may show a busy overlay while it loads; the measurement waits for the overlay
            // to go before drainEvents lets the layouts settle.
            waitUntil([this] { return !platform::BusyOverlay::isShown(window()); });
            platform::testing::drainEvents();
            // The whole tab bar is passed as the screen, and the visibility filter inside
            // outside() limits the check to what the selected tab shows.
            EXPECT_TRUE(outside(tabBar()).isEmpty()) << outside(tabBar()).join('\n').toStdString();
            EXPECT_TRUE(cutShort(tabBar()).isEmpty())
                << cutShort(tabBar()).join('\n').toStdString();
        }
    }
}

TEST_F(ScreenSizes, EveryScreenOfTheStoryboardShowsItsButtonsInsideTheWindow)
{
    const QStringList scenes = platform::Storyboard::main().sceneIdentifiers();
    // More than 30 scenes are required, so a storyboard that registered few or none cannot let the
    // loop pass while checking almost nothing.
    ASSERT_GT(scenes.size(), 30);
    for (const QSize &size : kDeskScreens) {
        SCOPED_TRACE(sizeName(size));
        putOn(size);
        for (const QString &scene : scenes) {
            SCOPED_TRACE(scene.toStdString());
            auto vc = platform::Storyboard::main().instantiateViewController(scene);
            ASSERT_NE(vc, nullptr);
            // Each screen gets what the screen that opens it would give: the appointment, and
            // where it accepts them, an amount and the patient's contact, so it lays out with
            // content instead of empty fields.
            handAppointment(vc.get(), appointment);
            if (auto *amount = dynamic_cast<AmountHandoff *>(vc.get()))
                amount->setAmount(QStringLiteral("500"));
            if (auto *contact = dynamic_cast<ContactHandoff *>(vc.get()))
                contact->setContact(appointment->patientNumber, appointment->patientMail);
            // A plain pointer is kept before present takes ownership; it is used to measure and
            // dismiss the screen.
            platform::ViewController *screen = vc.get();
            tabBar()->present(std::move(vc), false);
            // A screen that loads behind a busy overlay gets up to 2000 ms.
            waitUntil([this] { return !platform::BusyOverlay::isShown(window()); }, 2000);
            platform::testing::drainEvents();
            const QStringList out = outside(screen);
            EXPECT_TRUE(out.isEmpty()) << out.join('\n').toStdString();
            const QStringList cut = cutShort(screen);
            EXPECT_TRUE(cut.isEmpty()) << cut.join('\n').toStdString();
            // Each screen is dismissed before the next one is made, so only one presented screen
            // is measured at a time.
            screen->dismiss(false);
            platform::testing::drainEvents();
            // No screen may leave the window resized: after dismissal it is 1366x1024 bounded by
            // the screen, which is 1024x768 on the smaller one.
            EXPECT_EQ(window()->size(), QSize(1366, 1024).boundedTo(size));
        }
    }
}

TEST_F(ScreenSizes, TheReceiptStandsOnAPortraitPageInTheWindowAsItIs)
{
    for (const QSize &size : kDeskScreens) {
        SCOPED_TRACE(sizeName(size));
        putOn(size);
        // The size before presenting is what the window must keep, and its turned form is what the
        // page must take.
        const QSize before = window()->size();
        auto vc = std::make_unique<billing::consultationPaymentTableViewController>();
        vc->setAppointmentObject(appointment);
        vc->setAmount(QStringLiteral("500"));
        billing::consultationPaymentTableViewController *receipt = vc.get();
        tabBar()->present(std::move(vc), false);
        platform::testing::drainEvents();

        // Presenting the receipt turns the interface to portrait.
        EXPECT_TRUE(
            platform::OrientationLock::isPortrait(platform::OrientationLock::currentOrientation()));
        EXPECT_EQ(window()->size(), before);
        QWidget *page = receipt->receiptPage();
        ASSERT_NE(page, nullptr);
        // The page takes the window's size turned on its side: a 1366x1024 window gives a
        // 1024x1366 page, taller than the window.
        EXPECT_EQ(page->size(), before.transposed());
        for (QWidget *button :
             {static_cast<QWidget *>(receipt->btn_back), static_cast<QWidget *>(receipt->btn_print),
              static_cast<QWidget *>(receipt->btn_pay),
              static_cast<QWidget *>(receipt->btn_cash)}) {
            // These four buttons have to be in the window as they are, without any scrolling.
            const QRect at(button->mapTo(window(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(window()->rect().contains(at)) << button->objectName().toStdString();
        }
        // The rest of the page is reached by scrolling.
        auto *area = page->parentWidget()->parentWidget();
        auto *scroll = qobject_cast<QAbstractScrollArea *>(area);
        ASSERT_NE(scroll, nullptr);
        // The scroll range covers exactly the part of the page past the viewport: a 1366-high page
        // in a 900-high viewport gives a maximum of 466.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(),
                  page->height() - scroll->viewport()->height());

        // Going back restores landscape, and the window still keeps the same size.
        receipt->btn_back->click();
        platform::testing::drainEvents();
        EXPECT_FALSE(
            platform::OrientationLock::isPortrait(platform::OrientationLock::currentOrientation()));
        EXPECT_EQ(window()->size(), before);
    }
}

TEST_F(ScreenSizes, TheWeekBarKeepsItsTextsWholeWhileAnAppointmentIsMoved)
{
    // The second tab has to be the week view; otherwise the cast yields null and the test stops.
    auto *week = dynamic_cast<calendar::WeekViewController *>(tabBar()->viewControllers().at(1));
    ASSERT_NE(week, nullptr);
    // A long first name makes the appointment's text as long as the test can make it.
    appointment->patientFirstName = QStringLiteral("Venkatalakshmi");
    for (const QSize &size : kDeskScreens) {
        SCOPED_TRACE(sizeName(size));
        putOn(size);
        tabBar()->setSelectedIndex(1);
        platform::testing::drainEvents();
        // The longest category name on the filter button.
        int longest = 0;
        // The index of the longest filter name is chosen, with a missing name counting as empty;
        // on a tie the earlier index stays.
        for (int i = 0; i < week->filterArray.size(); ++i) {
            if (week->filterArray.at(i).filterName.value_or(QString()).size() >
                week->filterArray.at(longest).filterName.value_or(QString()).size())
                longest = i;
        }
        // Choosing that row through the table delegate puts the longest category name on the
        // filter button.
        week->didSelectRow(week->filterTableView, platform::IndexPath{0, longest});
        // The reschedule state is set while another tab is selected, and the week tab is selected
        // again afterwards, so the mode label is laid out when the week view shows.
        tabBar()->setSelectedIndex(0);
        platform::testing::drainEvents();
        auto *target = dynamic_cast<RescheduleTarget *>(week);
        ASSERT_NE(target, nullptr);
        target->setRescheduleSelect(true);
        target->setRescheduleObject(appointment);
        tabBar()->setSelectedIndex(1);
        platform::testing::drainEvents();

        ASSERT_TRUE(week->lbl_mode->isVisible());
        EXPECT_TRUE(week->lbl_mode->text().contains(QStringLiteral("tap a slot")));
        // The mode label is at least as wide as its size hint, so the whole prompt is shown.
        EXPECT_GE(week->lbl_mode->width(), week->lbl_mode->sizeHint().width());
        EXPECT_TRUE(outside(week).isEmpty()) << outside(week).join('\n').toStdString();
        EXPECT_TRUE(cutShort(week).isEmpty()) << cutShort(week).join('\n').toStdString();
        // The reschedule state is cleared, so the next screen size starts from the normal week
        // view.
        target->setRescheduleSelect(false);
        target->setRescheduleObject(nullptr);
    }
}

TEST_F(ScreenSizes, TheSignatureBoxAndAPhotoTileStandWhole)
{
    // With the desk's style, whose buttons are taller than Qt's own.
    const QPalette palette = qApp->palette();
    const QFont font = qApp->font();
    ASSERT_TRUE(platform::applyStyle(*qApp));
    // The guard runs when the test leaves, including when an assertion ends it early, so later
    // tests get Qt's own look back.
    const auto unstyle = qScopeGuard([&] {
        qApp->setStyleSheet(QString());
        qApp->setPalette(palette);
        qApp->setFont(font);
    });
    // The first tab has to be a navigation controller; the form is pushed onto it.
    auto *board = dynamic_cast<platform::NavigationController *>(tabBar()->viewControllers().at(0));
    ASSERT_NE(board, nullptr);
    for (const QSize &size : kDeskScreens) {
        SCOPED_TRACE(sizeName(size));
        putOn(size);
        tabBar()->setSelectedIndex(0);
        // Opened from the day board: pushed under the tab bar, as its Consent Form action does.
        auto vc =
            platform::Storyboard::main().instantiateViewController(QStringLiteral("consentform"));
        auto *form = dynamic_cast<clinical::consentFormViewController *>(vc.get());
        ASSERT_NE(form, nullptr);
        handAppointment(form, appointment);
        // The form is pushed without animation, as the day board does.
        board->pushViewController(std::move(vc), false);
        platform::testing::drainEvents();
        // The signature button opens the box, which is then measured.
        form->btn_get_signature->click();
        platform::testing::drainEvents();

        QWidget *box = form->view_signature_popup;
        ASSERT_TRUE(box->isVisible());
        // The signature box has to lie whole inside the form.
        EXPECT_TRUE(form->rect().contains(QRect(box->mapTo(form, QPoint(0, 0)), box->size())));
        // The signature image is not squeezed below its minimum height.
        EXPECT_GE(form->img_signature->height(), form->img_signature->minimumHeight());
        EXPECT_TRUE(outside(form).isEmpty()) << outside(form).join('\n').toStdString();
        // Popping the form leaves the stack as it was before the next screen size.
        board->popViewController(false);
        platform::testing::drainEvents();
    }

    // The remove button of a photo is the round 44-point button it is drawn as, not stretched
    // by the desk's button padding.
    clinicalCell tile(window());
    tile.show();
    platform::testing::drainEvents();
    EXPECT_EQ(tile.btn_close->size(), QSize(44, 44));
    // The remove button's geometry stays inside the tile at its fixed 44x44.
    EXPECT_TRUE(tile.rect().contains(tile.btn_close->geometry()));
}

} // namespace
