// The two chat screens and the message preferences: sending, badges, the message bar's
// movement with the keyboard, the attachment panel and the check boxes.

#include "AppFixture.h"

#include "messaging/Attachment.h"
#include "messaging/ChatDetailCell.h"
#include "messaging/PatientChatVC.h"
#include "messaging/chatHistoryTVCell.h"
#include "messaging/internalChatVC.h"
#include "messaging/messagePreferanceViewController.h"

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Storyboard.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace messaging;
using platform::IndexPath;

namespace {

class ChatTest : public AppFixture
{
protected:
    // The clock is fixed at 5 March 2026, 09:30 after the base setup, so the date written on each
    // sent row is known in advance.
    void SetUp() override
    {
        AppFixture::SetUp();
        platform::Clock::setForTesting(QDateTime(QDate(2026, 3, 5), QTime(9, 30)));
    }
    // The real clock comes back before the base teardown, so no later test sees the fixed time.
    void TearDown() override
    {
        platform::Clock::reset();
        AppFixture::TearDown();
    }
    // Builds the storyboard scene and hands it to the window as root. The raw pointer is read
    // before ownership moves away. Events are drained so the screen is loaded and laid out before
    // the test touches it.
    template <class T> T *show(const QString &scene)
    {
        auto screen = platform::Storyboard::main().instantiate<T>(scene);
        T *raw = screen.get();
        window()->setRootViewController(std::move(screen));
        platform::testing::drainEvents();
        return raw;
    }
    // Notification payload for a keyboard rising from the bottom of a 1366x1024 screen: height 400
    // gives an end frame of QRect(0, 624, 1366, 400).
    static QVariantMap keyboard(int height)
    {
        return {{platform::kKeyboardFrameEnd, QRect(0, 1024 - height, 1366, height)}};
    }
};

} // namespace

// Runs the same checks on both chat scenes through their common ChatScreen type. Each scene starts
// with seven demonstration rows.
TEST_F(ChatTest, SendingAppendsOneDatedRowAndScrollsToIt)
{
    for (const QString &scene :
         {QStringLiteral("internalChatVC"), QStringLiteral("PatientChatVC")}) {
        SCOPED_TRACE(scene.toStdString());
        auto *chat = show<ChatScreen>(scene);
        ASSERT_TRUE(chat);
        const qsizetype before = chat->arrTextData.size();
        ASSERT_EQ(before, 7);

        chat->sendMessage(); // empty text: nothing at all
        EXPECT_EQ(chat->arrTextData.size(), before);

        // Two spaces, not trimmed: the row keeps exactly "  " as its message.
        chat->txt_msg->setText(QStringLiteral("  "));
        chat->sendMessage(); // blanks count as text
        ASSERT_EQ(chat->arrTextData.size(), before + 1);
        // A copy of the appended row. Its date comes from the fixed clock in the "d MMM, yyyy"
        // pattern of the current locale, "5 Mar, 2026" in English.
        const ChatRow row = chat->arrTextData.last();
        EXPECT_EQ(row.value(QStringLiteral("message")), QStringLiteral("  "));
        EXPECT_EQ(row.value(QStringLiteral("isMe")), QStringLiteral("1"));
        EXPECT_EQ(row.value(QStringLiteral("sender")), localSenderName());
        EXPECT_EQ(row.value(QStringLiteral("date")),
                  QLocale().toString(QDate(2026, 3, 5), QStringLiteral("d MMM, yyyy")));
        EXPECT_TRUE(chat->txt_msg->text().isEmpty());

        // Scrolled (on the next turn of the event loop) to the new row, drawn as sent.
        EXPECT_TRUE(waitUntil([&] {
            // The new row's index is the old size, before. The cell is polled for because the
            // scroll to it is queued, not done inside sendMessage.
            return chat->tbl_chatDetail->cellForRowAtIndexPath({0, int(before)}) != nullptr;
        }));
        auto *cell = qobject_cast<ChatDetailCell *>(
            chat->tbl_chatDetail->cellForRowAtIndexPath({0, int(before)}));
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->isSent());
        EXPECT_EQ(cell->bubbleColor(), QColor(Qt::white));
        EXPECT_EQ(cell->textColor(), QColor(Qt::black));
    }
}

// On each desk screen size the window is brought back to 1366x1024. Both scenes must put the text
// cursor at the same x, less than 20 pixels from the box's left edge.
TEST_F(ChatTest, BothChatsStartTheMessageTextAtTheSamePlace)
{
    // The attachment button stands beside the box, not in it: no chat indents the text for it.
    for (const QSize &size : platform::testing::kDeskScreens) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(platform::testing::moveToScreen(window(), size));
        window()->resize(1366, 1024);
        QList<int> starts;
        for (const QString &scene :
             {QStringLiteral("internalChatVC"), QStringLiteral("PatientChatVC")}) {
            SCOPED_TRACE(scene.toStdString());
            auto *chat = show<ChatScreen>(scene);
            ASSERT_TRUE(chat);
            EXPECT_EQ(chat->txt_msg->textMargins(), QMargins());
            // The left edge of the cursor rectangle in the empty box is where typed text begins.
            starts.append(chat->txt_msg->inputMethodQuery(Qt::ImCursorRectangle).toRect().left());
            EXPECT_LT(starts.constLast(), 20) << "text inset from the box's left edge";
        }
        // value() gives 0 for a missing entry, so a scene that failed its ASSERT cannot make this
        // index out of range.
        EXPECT_EQ(starts.value(0), starts.value(1));
    }
}

// Real input rather than direct calls: a click on the send button for the first message, Return
// for the second. After each, the box must still hold the focus.
TEST_F(ChatTest, TheMessageBoxKeepsTheFocusForTheNextMessage)
{
    for (const QString &scene :
         {QStringLiteral("internalChatVC"), QStringLiteral("PatientChatVC")}) {
        SCOPED_TRACE(scene.toStdString());
        auto *chat = show<ChatScreen>(scene);
        ASSERT_TRUE(chat);
        // The window is shown and activated so the box can take the keyboard focus; focus arrives
        // later, hence the wait.
        window()->show();
        window()->activateWindow();
        const qsizetype before = chat->arrTextData.size();
        chat->txt_msg->setFocus();
        ASSERT_TRUE(waitUntil([&] { return chat->txt_msg->hasFocus(); }));
        QTest::keyClicks(chat->txt_msg, QStringLiteral("first"));
        auto *send = chat->findChild<QPushButton *>(QStringLiteral("btn_send"));
        ASSERT_TRUE(send);
        QTest::mouseClick(send, Qt::LeftButton);
        QTest::keyClicks(chat->txt_msg, QStringLiteral("second"));
        QTest::keyClick(chat->txt_msg, Qt::Key_Return);
        // Both sends are processed before the rows are counted.
        platform::testing::drainEvents();
        ASSERT_EQ(chat->arrTextData.size(), before + 2);
        EXPECT_EQ(chat->arrTextData.at(before).value(QStringLiteral("message")),
                  QStringLiteral("first"));
        EXPECT_EQ(chat->arrTextData.at(before + 1).value(QStringLiteral("message")),
                  QStringLiteral("second"));
        EXPECT_TRUE(chat->txt_msg->hasFocus());
        // Typed keys go to whatever holds the focus: the box, after both sends.
        QWidget *focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClicks(focused, QStringLiteral("third"));
        EXPECT_EQ(chat->txt_msg->text(), QStringLiteral("third"));
    }
}

// Only isMe "0" is drawn as received. Row 1 ("2") and row 2 (no isMe at all) are drawn as sent,
// with a white bubble.
TEST_F(ChatTest, ReceivedRowsAreBlueWithWhiteTextAndMarkupStaysText)
{
    auto *chat = show<internalChatVC>(QStringLiteral("internalChatVC"));
    chat->arrTextData = {
        {{QStringLiteral("isMe"), QStringLiteral("0")},
         {QStringLiteral("message"), QStringLiteral("<b>bold</b><img src=\"/dev/zero\">")}},
        {{QStringLiteral("isMe"), QStringLiteral("2")}},
        {},
    };
    chat->tbl_chatDetail->reloadData();
    platform::testing::drainEvents();
    const struct
    {
        int row;
        bool sent;
    } cases[] = {{0, false}, {1, true}, {2, true}};
    for (const auto &c : cases) {
        auto *cell =
            qobject_cast<ChatDetailCell *>(chat->tbl_chatDetail->cellForRowAtIndexPath({0, c.row}));
        ASSERT_TRUE(cell) << c.row;
        EXPECT_EQ(cell->isSent(), c.sent) << c.row;
        EXPECT_EQ(cell->bubbleColor(), c.sent ? QColor(Qt::white) : ChatScreen::kReceivedBubble);
    }
    auto *first =
        qobject_cast<ChatDetailCell *>(chat->tbl_chatDetail->cellForRowAtIndexPath({0, 0}));
    // Plain-text format shows the markup literally, so neither the bold nor the image tag is
    // interpreted.
    EXPECT_EQ(first->lblContent->textFormat(), Qt::PlainText);
    EXPECT_EQ(first->lblContent->text(), QStringLiteral("<b>bold</b><img src=\"/dev/zero\">"));
}

// Count "1" shows the badge with that text. An empty count hides it. A missing count leaves it
// visible with empty text.
TEST_F(ChatTest, BadgeShowsCountHidesEmptyAndStaysForMissing)
{
    auto *chat = show<PatientChatVC>(QStringLiteral("PatientChatVC"));
    chat->arrInternal = {
        {{QStringLiteral("name"), QStringLiteral("A")},
         {QStringLiteral("count"), QStringLiteral("1")}},
        {{QStringLiteral("name"), QStringLiteral("B")}, {QStringLiteral("count"), QString()}},
        {{QStringLiteral("name"), QStringLiteral("C")}},
    };
    chat->chatListTableView->reloadData();
    platform::testing::drainEvents();
    const struct
    {
        int row;
        bool hidden;
        const char *text;
    } cases[] = {{0, false, "1"}, {1, true, ""}, {2, false, ""}};
    for (const auto &c : cases) {
        auto *cell = qobject_cast<chatHistoryTVCell *>(
            chat->chatListTableView->cellForRowAtIndexPath({0, c.row}));
        ASSERT_TRUE(cell) << c.row;
        EXPECT_EQ(cell->numberOfMessagesNotSeen->isHidden(), c.hidden) << c.row;
        EXPECT_EQ(cell->numberOfMessagesNotSeen->text(), QLatin1String(c.text)) << c.row;
    }
}

// The demonstration list has three conversations, and only the first shows an unread badge.
TEST_F(ChatTest, DemonstrationListShowsOneUnreadBadge)
{
    auto *chat = show<internalChatVC>(QStringLiteral("internalChatVC"));
    ASSERT_EQ(chat->arrInternal.size(), 3);
    for (int row = 0; row < 3; ++row) {
        auto *cell = qobject_cast<chatHistoryTVCell *>(
            chat->chatListTableView->cellForRowAtIndexPath({0, row}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->numberOfMessagesNotSeen->isHidden(), row != 0);
    }
}

// The bar moves only while the message box is being edited. It moves by minus the keyboard height,
// at most once per show, and only when the screen's origin is at the top.
TEST_F(ChatTest, OnlyTheMessageFieldLiftsTheBarAndOnlyFromTheTop)
{
    auto *chat = show<internalChatVC>(QStringLiteral("internalChatVC"));
    auto &center = platform::NotificationCenter::defaultCenter();

    center.post(platform::kKeyboardWillShow, nullptr, keyboard(400));
    EXPECT_EQ(chat->bottomconstraint(), 0) << "no field is being edited";

    // The search bar is reported as edited through both callbacks; neither lifts the bar.
    chat->textFieldDidBeginEditing(chat->searchBar);
    chat->searchBarTextDidBeginEditing();
    center.post(platform::kKeyboardWillShow, nullptr, keyboard(400));
    EXPECT_EQ(chat->bottomconstraint(), 0) << "the search bar never moves the bar";

    chat->textFieldDidBeginEditing(chat->txt_msg);
    center.post(platform::kKeyboardWillShow, nullptr, keyboard(400));
    EXPECT_EQ(chat->bottomconstraint(), -400);
    // A second show at the same height leaves -400, not -800.
    center.post(platform::kKeyboardWillShow, nullptr, keyboard(400));
    EXPECT_EQ(chat->bottomconstraint(), -400) << "moved once, not twice";
    // A payload without an end frame is ignored.
    center.post(platform::kKeyboardWillShow, nullptr, {});
    EXPECT_EQ(chat->bottomconstraint(), -400) << "no frame: nothing changes";
    center.post(platform::kKeyboardWillHide);
    EXPECT_EQ(chat->bottomconstraint(), 0);

    // The message box is still the edited field here, so only the offset of 20 stops the lift.
    chat->move(0, 20); // the screen does not start at the top
    center.post(platform::kKeyboardWillShow, nullptr, keyboard(400));
    EXPECT_EQ(chat->bottomconstraint(), 0);
}

// attachment() creates the panel and its dimmed background button. The panel sits at x 0 with its
// bottom on the screen's bottom.
TEST_F(ChatTest, AttachmentPanelClosesOnlyByItsButton)
{
    auto *chat = show<PatientChatVC>(QStringLiteral("PatientChatVC"));
    chat->attachment();
    ASSERT_TRUE(chat->customView);
    ASSERT_TRUE(chat->bgButton);
    EXPECT_EQ(chat->customView->geometry().bottom(), chat->rect().bottom());
    EXPECT_EQ(chat->customView->x(), 0);

    platform::testing::tap(chat->bgButton);
    EXPECT_TRUE(chat->customView) << "the dimmed area does nothing";

    // Events are drained because closing finishes after the tap; after that, both members read as
    // null.
    platform::testing::tap(chat->customView->button);
    platform::testing::drainEvents();
    EXPECT_FALSE(chat->customView);
    EXPECT_FALSE(chat->bgButton);
}

// Each case sets the box picture, then taps twice. Every picture but Unticked goes to Unticked on
// the first tap; Unticked goes to Ticked. The second tap then flips back.
TEST_F(ChatTest, PreferenceBoxToggleFromEachStartingPicture)
{
    using Box = messagePreferanceViewController::Box;
    const struct
    {
        Box start;
        Box first;
        Box second;
    } cases[] = {{Box::NoImage, Box::Unticked, Box::Ticked},
                 {Box::Unticked, Box::Ticked, Box::Unticked},
                 {Box::Ticked, Box::Unticked, Box::Ticked},
                 {Box::OtherImage, Box::Unticked, Box::Ticked}};
    // The first preference button is reused for all four cases; setBoxState resets its picture
    // before each one.
    auto *prefs = show<messagePreferanceViewController>(QStringLiteral("message_preferance"));
    ASSERT_FALSE(prefs->btn_preference.isEmpty());
    QPushButton *box = prefs->btn_preference.first();
    for (const auto &c : cases) {
        messagePreferanceViewController::setBoxState(box, c.start);
        platform::testing::tap(box);
        EXPECT_EQ(messagePreferanceViewController::boxState(box), c.first) << int(c.start);
        platform::testing::tap(box);
        EXPECT_EQ(messagePreferanceViewController::boxState(box), c.second) << int(c.start);
    }
}

// Every box of one screen is tapped, then a fresh screen is shown. The fresh one must start from
// the same states the first had after loading, so taps do not carry over.
TEST_F(ChatTest, NewPreferencePopoverStartsFromItsLaidOutBoxes)
{
    using Box = messagePreferanceViewController::Box;
    auto *prefs = show<messagePreferanceViewController>(QStringLiteral("message_preferance"));
    QList<Box> initial;
    for (QPushButton *b : prefs->btn_preference)
        initial << messagePreferanceViewController::boxState(b);
    for (QPushButton *b : prefs->btn_preference)
        platform::testing::tap(b);
    auto *again = show<messagePreferanceViewController>(QStringLiteral("message_preferance"));
    QList<Box> fresh;
    for (QPushButton *b : again->btn_preference)
        fresh << messagePreferanceViewController::boxState(b);
    EXPECT_EQ(fresh, initial);
}
