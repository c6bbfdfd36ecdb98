// The day board's popups on their own: the payment type popup's pages and amount check, the
// notes popup's placeholder, the room popup's reports, the category popup and the chooser.

#include "support/DayboardFixture.h"

#include "app/SharedClass.h"
#include "dayboard/DayboardNotifications.h"
#include "dayboard/addNotesViewController.h"
#include "dayboard/editCategoryViewController.h"
#include "dayboard/paymentPopup1ViewController.h"
#include "dayboard/roomAllocationPopupViewController.h"
#include "dayboard/selectDateViewTypeViewController.h"

#include "platform/AlertController.h"
#include "platform/NotificationCenter.h"
#include "platform/Storyboard.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

using namespace dayboard;

namespace {

// Reads the "imageName" dynamic property that the tests use to tell a "select" button from an
// "unselect" one; it accepts any widget.
QString homeTVCell_image(const QWidget *w)
{
    return w->property("imageName").toString();
}

class Popups : public DayboardFixture
{
protected:
    // Each test starts with one appointment, id "p", at 9:00, and the board already open, so a
    // popup has a record to look up and a window to show over.
    void SetUp() override
    {
        DayboardFixture::SetUp();
        put("p", appointment("Asha", "Rao", 2, today(QTime(9, 0))));
        openBoard();
    }
    // Instantiates a storyboard scene and presents it over the tabs without animation; ownership
    // moves into present, so the returned pointer is borrowed.
    template <class T> T *show(const QString &scene)
    {
        auto popup = platform::Storyboard::main().instantiate<T>(scene);
        T *raw = popup.get();
        popup->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
        tabs()->present(std::move(popup), false);
        return raw;
    }
    paymentPopup1ViewController *payment()
    {
        auto *popup = show<paymentPopup1ViewController>("payment1");
        return popup;
    }
};

TEST_F(Popups, PaymentAmountCheck)
{
    // With "consultationpayment" faked, an accepted amount is recorded and can be read back
    // through lastFake().
    fakeScene("consultationpayment");
    struct Case
    {
        QString typed;
        bool accepted;
    };
    // Only whole numbers above zero pass, a leading '+' included; decimals, a leading space, minus
    // signs, empty text and the 20-digit value, which is past the largest 64-bit integer (about
    // 1.8e19), are all refused.
    const std::vector<Case> cases = {{"0", false},
                                     {"-5", false},
                                     {"abc", false},
                                     {"100.50", false},
                                     {" 100", false},
                                     {"", false},
                                     {"99999999999999999999", false},
                                     {"1", true},
                                     {"2500", true},
                                     {"+100", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        auto *popup = payment();
        popup->appointmentObject = dayboard::firstWithId(board()->allAppointmentArray, "p");
        // The popup opens with Consultation chosen, so submit goes to the amount page.
        ASSERT_EQ(popup->select, "Consultation");
        EXPECT_TRUE(popup->view_popup2->isHidden());
        popup->submit();
        EXPECT_FALSE(popup->view_popup2->isHidden());
        EXPECT_TRUE(popup->view_popup1->isHidden());
        popup->txt_amount->setText(c.typed);
        popup->popup2_submit();
        if (c.accepted) {
            ASSERT_NE(lastFake(), nullptr);
            EXPECT_EQ(lastFake()->scene, "consultationpayment");
            EXPECT_EQ(lastFake()->amount, c.typed); // as typed, sign included
            EXPECT_EQ(lastFake()->appointment, popup->appointmentObject);
            // The faked payment screen is presented from the popup itself.
            EXPECT_EQ(popup->presentedViewController(), lastFake());
        } else {
            platform::AlertController *alert = nullptr;
            // The refusal is an alert on the window that may show only after events run, so it is
            // polled.
            ASSERT_TRUE(
                waitUntil([&] { return (alert = platform::AlertController::current(window())); }));
            EXPECT_EQ(alert->alertTitle(), "Consultation");
            EXPECT_EQ(alert->message(), "Enter the valid amount");
            alert->triggerAction("OK");
            // After OK, both the typed text and the amount page stay, so the amount can be
            // corrected.
            EXPECT_EQ(popup->txt_amount->text(), c.typed);
            EXPECT_FALSE(popup->view_popup2->isHidden());
        }
        // Dismisses what the tabs present and drains events, so each case opens a fresh popup.
        tabs()->dismiss(false);
        platform::testing::drainEvents();
    }
}

TEST_F(Popups, PaymentPagesAndClosing)
{
    fakeScene("viewsummary");
    auto *popup = payment();
    // Choosing View Summary swaps the button images, so only one option is marked.
    popup->view_summary();
    EXPECT_EQ(popup->select, "View Summary");
    EXPECT_EQ(homeTVCell_image(popup->btn_view_summary), "select");
    EXPECT_EQ(homeTVCell_image(popup->btn_consultant), "unselect");
    // With View Summary chosen, submit goes straight to that scene and the amount page stays
    // hidden.
    popup->submit();
    EXPECT_EQ(lastFake()->scene, "viewsummary");
    EXPECT_TRUE(popup->view_popup2->isHidden()); // the amount page never shows
    tabs()->dismiss(false);

    popup = payment();
    popup->submit();
    popup->txt_amount->setText("750");
    // Back returns to the first page but keeps the typed amount, as the second submit shows.
    popup->popup2_back();
    EXPECT_FALSE(popup->view_popup1->isHidden());
    popup->submit();
    EXPECT_EQ(popup->txt_amount->text(), "750");
    // The amount page gives its field the keyboard, which lifts the popup out of its way.
    EXPECT_EQ(QApplication::focusWidget(), popup->txt_amount);
    auto &center = platform::NotificationCenter::defaultCenter();
    // A negative origin means the popup is lifted; the hide notification puts it back at 0.
    EXPECT_LT(popup->rootOriginY(), 0);
    center.post(platform::kKeyboardWillHide);
    EXPECT_EQ(popup->rootOriginY(), 0);

    // Keyboard twice moves the view once; hiding puts it back.
    const QVariantMap frame{{platform::kKeyboardFrameBegin, QRect(0, 600, 1366, 400)}};
    center.post(platform::kKeyboardWillShow, nullptr, frame);
    // A second show with another frame leaves the offset at -200, so the lift is applied once per
    // show and hide rather than added up.
    EXPECT_EQ(popup->rootOriginY(), -200);
    center.post(platform::kKeyboardWillShow, nullptr,
                {{platform::kKeyboardFrameBegin, QRect(0, 500, 1366, 500)}});
    EXPECT_EQ(popup->rootOriginY(), -200);
    center.post(platform::kKeyboardWillHide);
    EXPECT_EQ(popup->rootOriginY(), 0);
    // A show without a frame in its userInfo is ignored.
    center.post(platform::kKeyboardWillShow); // no frame: nothing
    EXPECT_EQ(popup->rootOriginY(), 0);

    // The payment screen's back closes the popup too.
    center.post(kConsultPaymentBackNotification);
    EXPECT_EQ(presented<platform::ViewController>(), nullptr);
}

TEST_F(Popups, NotesPlaceholder)
{
    struct Case
    {
        std::optional<QString> notes;
        QString shown;
    };
    // An empty string and no value both show the placeholder; the placeholder in lower case is
    // kept as notes, because only the exact text counts as the placeholder.
    for (const Case &c : std::vector<Case>{
             {QString(), "Enter Special Notes for the doctor"},
             {std::nullopt, "Enter Special Notes for the doctor"},
             {"Knee", "Knee"},
             {"enter special notes for the doctor", "enter special notes for the doctor"}}) {
        auto popup = platform::Storyboard::main().instantiate<addNotesViewController>("notespopup");
        // notes is set before the view loads, because loading is what fills the field.
        popup->notes = c.notes;
        popup->loadViewIfNeeded();
        EXPECT_EQ(popup->txt_notes->toPlainText(), c.shown);
        popup->textViewDidBeginEditing();
        // Only the exact placeholder is cleared.
        EXPECT_EQ(popup->txt_notes->toPlainText(),
                  c.shown == addNotesViewController::placeholder() ? QString() : c.shown);
        popup->txt_notes->clear();
        // Ending the edit with the field empty puts the placeholder back.
        popup->textViewDidEndEditing();
        EXPECT_EQ(popup->txt_notes->toPlainText(), addNotesViewController::placeholder());
    }
}

TEST_F(Popups, RoomPopupReportsItsChoices)
{
    QStringList heard;
    QVariantMap allocated;
    QObject owner;
    auto &center = platform::NotificationCenter::defaultCenter();
    // Each observer records its own notification name; they are tied to owner, which lives for the
    // whole test.
    for (const QString &name : {kRoom1Notification, kRoom2Notification})
        center.addObserver(&owner, name, [&heard, name](const auto &) { heard << name; });
    center.addObserver(&owner, kAllocateNotification,
                       [&allocated](const platform::Notification &n) { allocated = n.userInfo; });

    struct Case
    {
        std::optional<QString> first, last;
        QString name;
    };
    // The name is both parts joined by one space, a missing part counting as empty: no first name
    // gives " Rao", no name at all gives " ".
    for (const Case &c : std::vector<Case>{{"Asha", "Rao", "Asha Rao"},
                                           {std::nullopt, "Rao", " Rao"},
                                           {std::nullopt, std::nullopt, " "}}) {
        heard.clear();
        auto *popup = show<roomAllocationPopupViewController>("roompopup");
        // Loading the popup reports room2 once, before any tap.
        EXPECT_EQ(heard, QStringList{"room2"}); // as it loads
        auto record = std::make_shared<model::FirebaseAppointmentObject>();
        record->appointmentId = "id1";
        record->patientFirstName = c.first;
        record->patientLastName = c.last;
        popup->appointmentObject = record;
        popup->room1();
        popup->room2();
        // Each tap adds its room after the one reported on load, in tap order.
        EXPECT_EQ(heard, (QStringList{"room2", "room1", "room2"}));
        popup->allocate();
        // allocate reports the record's id and the joined name in its userInfo.
        EXPECT_EQ(allocated.value(kAppointmentIdKey), "id1");
        EXPECT_EQ(allocated.value(kNameKey), c.name);
        tabs()->dismiss(false);
        platform::testing::drainEvents();
    }
}

TEST_F(Popups, CategoryMarksTheChosenButton)
{
    auto *popup = show<editCategoryViewController>("editcategory");
    // Eleven buttons; their tags start at 1, so the button at index 3 carries tag 4.
    ASSERT_EQ(popup->btn_edit.size(), 11);
    const auto chosen = [&] {
        QList<int> tags;
        for (QPushButton *b : popup->btn_edit)
            if (homeTVCell_image(b) == "select")
                tags << b->property(kTagProperty).toInt();
        return tags;
    };
    popup->selectCategory(popup->btn_edit[3]);
    EXPECT_EQ(chosen(), QList<int>{4});
    // Choosing the same button again keeps it as the only one marked; choosing another moves the
    // mark.
    popup->selectCategory(popup->btn_edit[3]);
    EXPECT_EQ(chosen(), QList<int>{4});
    popup->selectCategory(popup->btn_edit[6]);
    EXPECT_EQ(chosen(), QList<int>{7});
    popup->cancel();
    EXPECT_EQ(presented<platform::ViewController>(), nullptr);
}

TEST_F(Popups, ChooserWithoutDelegateOnlyCloses)
{
    auto *chooser = show<selectDateViewTypeViewController>("selectDateViewType");
    // Without a delegate, a chooser button only closes the chooser and leaves the first tab
    // selected.
    chooser->navigateTabs(chooser->btn_preference[1]);
    EXPECT_EQ(presented<platform::ViewController>(), nullptr);
    EXPECT_EQ(tabs()->selectedIndex(), 0);
}

} // namespace

// Keys typed the moment a popup appears, while it still fades in, reach its first field: they
// go to the window as the keyboard sends them.
TEST_F(Popups, TypingAtOnceReachesTheFirstField)
{
    // Animations are on, so keys arrive while the popup is still fading in; the window must be the
    // focus window for the key clicks to reach it.
    platform::setAnimationsEnabled(true);
    window()->activateWindow();
    ASSERT_TRUE(
        waitUntil([&] { return QGuiApplication::focusWindow() == window()->windowHandle(); }));
    // Each character goes to the window handle, not to a widget, so it lands wherever keyboard
    // focus is at that moment.
    const auto type = [&](const char *text) {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(window()->windowHandle(), *c);
    };
    struct Case
    {
        const char *name;
        std::function<QString()> openAndType; // the text the field holds afterwards
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"notes",
         [&] {
             auto popup =
                 platform::Storyboard::main().instantiate<addNotesViewController>("notespopup");
             addNotesViewController *notes = popup.get();
             popup->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
             popup->setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
             tabs()->present(std::move(popup), true);
             // The placeholder stays in view until the first key, which replaces it.
             EXPECT_EQ(notes->txt_notes->toPlainText(), addNotesViewController::placeholder());
             type("Knee");
             return notes->txt_notes->toPlainText();
         },
         "Knee"},
        {"notes already written",
         [&] {
             auto popup =
                 platform::Storyboard::main().instantiate<addNotesViewController>("notespopup");
             addNotesViewController *notes = popup.get();
             notes->notes = QStringLiteral("Left knee");
             popup->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
             popup->setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
             tabs()->present(std::move(popup), true);
             // Typing goes on after what is written.
             type(", no deep flexion");
             return notes->txt_notes->toPlainText();
         },
         "Left knee, no deep flexion"},
        {"amount",
         [&] {
             auto popup =
                 platform::Storyboard::main().instantiate<paymentPopup1ViewController>("payment1");
             paymentPopup1ViewController *pay = popup.get();
             popup->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
             popup->setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
             tabs()->present(std::move(popup), true);
             // submit moves to the amount page, and typing starts at once without waiting for
             // focus.
             pay->submit(); // Continue, to the amount
             type("500");
             return pay->txt_amount->text();
         },
         "500"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString typed = c.openAndType();
        EXPECT_EQ(typed, QString::fromLatin1(c.expected));
        // Closes whatever is still presented, without animation, before the next case.
        if (platform::ViewController *shown = tabs()->presentedViewController())
            shown->dismiss(false);
        platform::testing::drainEvents();
    }
}

// Popups fade in and out over the board with their shadows drawn, at both screen sizes, without
// a word from the painter.
TEST_F(Popups, PopupsComeAndGoWithoutPainterWarnings)
{
    platform::setAnimationsEnabled(true);
    // Each desk screen size is tried; the window is resized to 1366 by 1024 after the move.
    for (const QSize &size : platform::testing::kDeskScreens) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(platform::testing::moveToScreen(window(), size));
        window()->resize(1366, 1024);
        platform::testing::drainEvents();
        // Captures console output for this screen size; only lines mentioning QPainter count.
        platform::testing::ConsoleCapture console;
        for (const char *scene : {"payment1", "notespopup", "roompopup"}) {
            SCOPED_TRACE(scene);
            auto popup = platform::Storyboard::main().instantiateViewController(scene);
            ASSERT_TRUE(popup);
            platform::ViewController *shown = popup.get();
            popup->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
            popup->setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
            tabs()->present(std::move(popup), true);
            // Painted all through the fade, then settled.
            ASSERT_TRUE(waitUntil([&] {
                window()->repaint();
                return shown->parentWidget() && !shown->parentWidget()->graphicsEffect();
            }));
            // The payment popup also shows its amount page, painted once.
            if (auto *pay = qobject_cast<paymentPopup1ViewController *>(shown)) {
                pay->submit();
                window()->repaint();
            }
            // QPointer because dismissing may delete the popup; the wait ends once it is deleted
            // or hidden.
            QPointer<platform::ViewController> guard(shown);
            shown->dismiss(true);
            ASSERT_TRUE(waitUntil([&] {
                window()->repaint();
                return !guard || !guard->isVisible();
            }));
            platform::testing::drainEvents();
        }
        const QStringList painter = console.lines().filter(QStringLiteral("QPainter"));
        EXPECT_TRUE(painter.isEmpty())
            << painter.size() << " lines, the first: " << painter.value(0).toStdString();
    }
}

// Escape closes each popup as its Cancel does, from whichever of its fields has the keyboard,
// with the transitions on as at the desk; nothing it held is reported.
TEST_F(Popups, EscapeClosesEachPopupAsItsCancelDoes)
{
    platform::setAnimationsEnabled(true);
    window()->activateWindow();
    ASSERT_TRUE(
        waitUntil([&] { return QGuiApplication::focusWindow() == window()->windowHandle(); }));
    QStringList heard;
    QObject owner;
    auto &center = platform::NotificationCenter::defaultCenter();
    // Escape must neither submit notes nor allocate a room, so those two notifications are
    // recorded.
    for (const QString &name : {kSubmitNotesNotification, kAllocateNotification})
        center.addObserver(&owner, name, [&heard, name](const auto &) { heard << name; });

    const auto present = [&](std::unique_ptr<platform::ViewController> popup) {
        platform::ViewController *shown = popup.get();
        popup->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
        popup->setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
        tabs()->present(std::move(popup), true);
        return shown;
    };
    struct Case
    {
        const char *name;
        std::function<void()> open;
    };
    const std::vector<Case> cases = {
        {"notes, with text typed",
         [&] {
             auto *notes = static_cast<addNotesViewController *>(present(
                 platform::Storyboard::main().instantiate<addNotesViewController>("notespopup")));
             QTest::keyClicks(notes->txt_notes, QStringLiteral("Knee"));
         }},
        {"payment type",
         [&] { present(platform::Storyboard::main().instantiateViewController("payment1")); }},
        {"payment amount, its field focused",
         [&] {
             auto *pay = static_cast<paymentPopup1ViewController *>(
                 present(platform::Storyboard::main().instantiate<paymentPopup1ViewController>(
                     "payment1")));
             pay->submit();
             // Escape is sent only once the amount field has taken focus.
             ASSERT_TRUE(waitUntil([&] { return pay->txt_amount->hasFocus(); }));
         }},
        {"category",
         [&] { present(platform::Storyboard::main().instantiateViewController("editcategory")); }},
        {"room",
         [&] { present(platform::Storyboard::main().instantiateViewController("roompopup")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        c.open();
        ASSERT_NE(presented<platform::ViewController>(), nullptr);
        // Escape goes to the window handle and reaches whichever widget has the keyboard.
        QTest::keyClick(window()->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return presented<platform::ViewController>() == nullptr; }));
        EXPECT_EQ(heard, QStringList());
        if (platform::ViewController *shown = tabs()->presentedViewController())
            shown->dismiss(false);
        platform::testing::drainEvents();
    }
}

// A message said over a popup is answered first: Escape while it is up closes neither the popup
// beneath it nor the message, and what was typed stays. The keyboard may still be in one of the
// popup's fields then.
TEST_F(Popups, EscapeUnderAMessageClosesNothing)
{
    platform::setAnimationsEnabled(true);
    window()->activateWindow();
    ASSERT_TRUE(
        waitUntil([&] { return QGuiApplication::focusWindow() == window()->windowHandle(); }));
    fakeScene("consultationpayment");
    // Presents with animation, without setting the presentation or transition style.
    const auto present = [&](std::unique_ptr<platform::ViewController> popup) {
        platform::ViewController *shown = popup.get();
        tabs()->present(std::move(popup), true);
        return shown;
    };
    // Puts the shared alert over the given popup as the message to answer.
    const auto sayOver = [](platform::ViewController *popup) {
        SharedClass::sharedInstance().alert(popup, QStringLiteral("Notes"),
                                            QStringLiteral("The notes were not saved."));
    };
    struct Case
    {
        const char *name;
        // Shows the popup, then a message over it; what must still be typed in it afterwards.
        std::function<std::pair<QWidget *, QString>()> open;
    };
    const std::vector<Case> cases = {
        {"the amount refused, its field keeping the keyboard",
         [&]() -> std::pair<QWidget *, QString> {
             // A refused amount raises its own alert, so sayOver is not called here.
             auto *pay = payment();
             pay->appointmentObject = dayboard::firstWithId(board()->allAppointmentArray, "p");
             pay->submit();
             pay->txt_amount->setText(QStringLiteral("12x"));
             pay->popup2_submit();
             return {pay->txt_amount, QStringLiteral("12x")};
         }},
        {"notes half typed",
         [&]() -> std::pair<QWidget *, QString> {
             auto *notes = static_cast<addNotesViewController *>(present(
                 platform::Storyboard::main().instantiate<addNotesViewController>("notespopup")));
             QTest::keyClicks(notes->txt_notes, QStringLiteral("Left kn"));
             sayOver(notes);
             return {notes->txt_notes, QStringLiteral("Left kn")};
         }},
        {"room",
         [&]() -> std::pair<QWidget *, QString> {
             sayOver(present(platform::Storyboard::main().instantiateViewController("roompopup")));
             // An empty pair means there is no field to check afterwards.
             return {};
         }},
        {"category",
         [&]() -> std::pair<QWidget *, QString> {
             sayOver(
                 present(platform::Storyboard::main().instantiateViewController("editcategory")));
             return {};
         }},
    };
    // A field that is not a QLineEdit is taken to be a QPlainTextEdit.
    const auto typed = [](QWidget *field) {
        if (auto *line = qobject_cast<QLineEdit *>(field))
            return line->text();
        return static_cast<QPlainTextEdit *>(field)->toPlainText();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [field, text] = c.open();
        // QPointer, so a popup or message deleted during the waits reads as null.
        QPointer<platform::ViewController> popup = presented<platform::ViewController>();
        ASSERT_NE(popup, nullptr);
        platform::AlertController *alert = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (alert = platform::AlertController::current(window())); }));
        QPointer<platform::AlertController> message = alert;

        QTest::keyClick(window()->windowHandle(), Qt::Key_Escape);
        // Nothing is to happen: give a closing, were one set going, the time its transition takes.
        waitUntil([&] { return message.isNull() || popup.isNull(); }, 1500);
        ASSERT_FALSE(message.isNull()) << "the message went";
        ASSERT_FALSE(popup.isNull()) << "the popup beneath it went";
        EXPECT_EQ(platform::AlertController::current(window()), message.data());
        EXPECT_EQ(presented<platform::ViewController>(), popup.data());
        if (field) {
            EXPECT_EQ(typed(field), text);
        }
        if (message)
            message->triggerAction("OK");
        ASSERT_TRUE(waitUntil([&] { return message.isNull(); }));

        // With the message answered, Escape closes the popup.
        if (popup && field)
            field->setFocus();
        QTest::keyClick(window()->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return presented<platform::ViewController>() == nullptr; }));
        if (platform::ViewController *shown = tabs()->presentedViewController())
            shown->dismiss(false);
        platform::testing::drainEvents();
    }
}
