// The one banner for store trouble: paused listeners, unsaved writes and damaged documents at
// once, a retry per listener with a growing pause, and a put-back for every failed write.

#include "cloud/StoreNotices.h"
#include "platform/StoreText.h"
#include "platform/StoreTrouble.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using platform::StoreTrouble;
using platform::testing::waitUntil;

namespace {

// The Unavailable error stands for an outage. The NotFound one is used to check that the banner
// then makes no promise of reaching the store later.
const cloud::Error kDown{cloud::Error::Code::Unavailable, QStringLiteral("server closed")};
const cloud::Error kGone{cloud::Error::Code::NotFound, QStringLiteral("No document to update")};

// Looks a banner line up by object name. It returns null when no such label exists, and callers
// dereference the result at once.
QLabel *line(StoreTrouble &banner, const char *name)
{
    return banner.findChild<QLabel *>(QString::fromLatin1(name));
}

// listenerFailed and writeFailed each add a line; text() joins them with '\n', the paused line
// first. listenerResumed with no name takes away only the paused line. A second failed write turns
// the not-saved line into a count with the last description. writeSucceeded with no kind clears
// every failed write and hides the banner once no line is left.
TEST(StoreTroubleTest, ShowsPausedAndNotSavedTogetherAndEachGoesByItself)
{
    QWidget screen;
    auto *banner = new StoreTrouble(&screen);
    screen.show();
    // A new banner stays hidden even after its screen shows, as there is no trouble yet.
    EXPECT_TRUE(banner->isHidden());

    banner->listenerFailed(kDown);
    banner->writeFailed(QStringLiteral("Confirm for Asha"), kDown);
    EXPECT_FALSE(banner->isHidden());
    const QStringList lines = banner->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Live updates are paused")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Not saved: Confirm for Asha.")));
    EXPECT_TRUE(line(*banner, "lbl_storePaused")->isVisible());
    EXPECT_TRUE(line(*banner, "lbl_storeNotSaved")->isVisible());

    banner->listenerResumed();
    EXPECT_FALSE(banner->isPaused());
    EXPECT_FALSE(line(*banner, "lbl_storePaused")->isVisible());
    EXPECT_FALSE(banner->isHidden());

    banner->writeFailed(QStringLiteral("Flag for Ben"), kGone);
    EXPECT_TRUE(banner->notSavedText().startsWith(
        QStringLiteral("2 changes were not saved, the last: Flag for Ben.")))
        << banner->notSavedText().toStdString();
    // Not an outage: no promise that it can be reached later.
    EXPECT_FALSE(banner->notSavedText().contains(QStringLiteral("can be reached")));
    banner->writeSucceeded();
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(banner->failedWrites(), 0);
}

// StoreNotices::post reaches both banners, and waitUntil lets the notice arrive through the event
// loop. The first banner shows the notice alone, so its text equals it. The second shows its
// not-saved line plus the notice, two lines. Closing one banner hides only that banner.
TEST(StoreTroubleTest, NewsOfTheStoreShowsOnEveryBannerUntilClosed)
{
    // The store replaced under the desk and read again: every screen's banner says so, beside
    // its own lines, until the receptionist closes it.
    QWidget screen;
    auto *first = new StoreTrouble(&screen);
    auto *second = new StoreTrouble(&screen);
    screen.show();
    second->writeFailed(QStringLiteral("Confirm for Asha"), kDown);
    const QString news = QStringLiteral("The store file /srv/store.sqlite was replaced while this "
                                        "desk had it open: this desk read every list again.");
    cloud::StoreNotices::post(news);
    ASSERT_TRUE(waitUntil([&] { return !first->isHidden() && !second->noticeText().isEmpty(); }));
    EXPECT_EQ(first->text(), news);
    EXPECT_TRUE(line(*first, "lbl_storeNotice")->isVisible());
    EXPECT_EQ(line(*first, "lbl_storeNotice")->textFormat(), Qt::PlainText);
    EXPECT_EQ(second->text().split(QLatin1Char('\n')).size(), 2);

    first->findChild<QPushButton *>(QStringLiteral("btn_storeBannerClose"))->click();
    EXPECT_TRUE(first->isHidden());
    EXPECT_FALSE(second->isHidden());
}

TEST(StoreTroubleTest, StaysPausedWhileAnyNamedListenerIsAndRetriesEachOnItsOwn)
{
    QWidget screen;
    auto *banner = new StoreTrouble(&screen);
    // Short retry pauses keep the wait below brief.
    banner->setRetryDelays(0.01, 0.04);
    int weekRetries = 0, slotRetries = 0;
    // Each named listener gets its own retry callback. The banner stays paused until every named
    // listener has resumed.
    banner->listenerFailed(
        kDown, [&] { ++weekRetries; }, QStringLiteral("week"));
    banner->listenerFailed(
        kDown, [&] { ++slotRetries; }, QStringLiteral("slots"));
    // One listener's failure does not cancel the other's retry.
    EXPECT_TRUE(waitUntil([&] { return weekRetries == 1 && slotRetries == 1; }, 2000));
    banner->listenerResumed(QStringLiteral("slots"));
    EXPECT_TRUE(banner->isPaused());
    EXPECT_TRUE(banner->pausedText().startsWith(QStringLiteral("Live updates are paused")));
    banner->listenerResumed(QStringLiteral("week"));
    EXPECT_FALSE(banner->isPaused());
    EXPECT_TRUE(banner->text().isEmpty());
    // A resumed listener's retry never runs: wait past the longest pause.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(weekRetries, 1);
    EXPECT_EQ(slotRetries, 1);
}

// trackWrite returns the completion to hand to a store write. Called with nullptr, it runs the
// saved callback. Called with an error, it runs the put-back and counts one failed write, for
// NotFound and Unavailable alike.
TEST(StoreTroubleTest, TrackedWritesPutBackOnFailureAndOutliveTheBanner)
{
    struct Case
    {
        const char *name;
        const cloud::Error *error;
        int putBacks;
        int saves;
        int failedWrites;
    };
    const Case cases[] = {
        {"saved", nullptr, 0, 1, 0},
        {"server down", &kDown, 1, 0, 1},
        {"document gone", &kGone, 1, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StoreTrouble banner;
        int putBacks = 0, saves = 0;
        cloud::Completion done = banner.trackWrite(
            QStringLiteral("Notes"), [&] { ++putBacks; }, [&] { ++saves; });
        // A null error means the write was saved, as in the "saved" case.
        done(c.error);
        EXPECT_EQ(putBacks, c.putBacks);
        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(banner.failedWrites(), c.failedWrites);
    }
    // A write that completes after its screen is gone still puts back what is stored.
    int putBacks = 0;
    // This completion is kept past the banner's scope. It must stay callable and still run its
    // put-back after the banner is destroyed.
    cloud::Completion late;
    {
        StoreTrouble banner;
        late = banner.trackWrite(QStringLiteral("Notes"), [&] { ++putBacks; });
    }
    late(&kDown);
    EXPECT_EQ(putBacks, 1);
}

// documentDamaged adds one line naming every damaged document, each passed through isolated and
// joined with ", ". A document already named is not named again and emits no troubleChanged. After
// the close button, that document no longer reopens the banner, while a new document does and
// joins the list.
TEST(StoreTroubleTest, NamesEachDamagedDocumentOnceBesideTheOtherTrouble)
{
    QWidget screen;
    auto *banner = new StoreTrouble(&screen);
    screen.show();
    QSignalSpy changes(banner, &StoreTrouble::troubleChanged);

    banner->documentDamaged(QStringLiteral("week_slot/rows"));
    EXPECT_FALSE(banner->isHidden());
    EXPECT_TRUE(line(*banner, "lbl_storeDamaged")->isVisible());
    EXPECT_EQ(banner->damagedText(),
              QStringLiteral("Damaged in the store: %1. What cannot be read is left out.")
                  .arg(platform::isolated(QStringLiteral("week_slot/rows"))));
    EXPECT_EQ(changes.size(), 1);

    // Every later snapshot of the same document says it again: the banner does not.
    banner->documentDamaged(QStringLiteral("week_slot/rows"));
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(banner->damagedDocuments().size(), 1);

    // Closed, it stays closed for that document, and opens again for another one.
    banner->findChild<QPushButton *>(QStringLiteral("btn_storeBannerClose"))->click();
    EXPECT_TRUE(banner->isHidden());
    banner->documentDamaged(QStringLiteral("week_slot/rows"));
    EXPECT_TRUE(banner->isHidden());
    banner->documentDamaged(QStringLiteral("week_slot/<b>old</b>"));
    EXPECT_FALSE(banner->isHidden());
    // This is the join between two names: the first name's closing isolate mark, ", ", then the
    // second name's opening mark. The markup in the second name stays as characters.
    EXPECT_TRUE(banner->damagedText().contains(
        QStringLiteral("week_slot/rows\u2069, \u2068week_slot/<b>old</b>")))
        << banner->damagedText().toStdString();
    EXPECT_EQ(line(*banner, "lbl_storeDamaged")->textFormat(), Qt::PlainText);

    // The other lines come and go beside it; the damage stays said.
    banner->listenerFailed(kDown);
    EXPECT_EQ(banner->text().split(QLatin1Char('\n')).size(), 2);
    banner->listenerResumed();
    // Once the listener resumes, the damaged line is the whole text.
    EXPECT_EQ(banner->text(), banner->damagedText());
    EXPECT_FALSE(banner->isHidden());
}

// The description of a failed write is store text. The not-saved label is plain text, so the img
// tag appears as characters and loads nothing.
TEST(StoreTroubleTest, StoreTextInTheBannerIsPlainText)
{
    StoreTrouble banner;
    banner.writeFailed(QStringLiteral("Notes for <b>Bold</b><img src=\"/dev/zero\">"), kDown);
    QLabel *label = line(banner, "lbl_storeNotSaved");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->text().contains(QStringLiteral("<img src=\"/dev/zero\">")));
}

} // namespace

// A write that is saved takes away the "not saved" lines of its own kind, on every screen's
// banner; lines of other kinds stay, with their count.
TEST(StoreTroubleTest, ASavedWriteClearsItsKindOnEveryBanner)
{
    // A success with a kind removes that kind's failed writes from every banner, whichever banner
    // tracked it, and leaves other kinds with their count. Here a "notes" save changes nothing. A
    // "confirm" save on the calendar leaves the board only its flag line and hides the calendar. A
    // "flag" save on the board hides the board.
    QWidget board;
    QWidget calendar;
    auto *boardBanner = new StoreTrouble(&board);
    auto *calendarBanner = new StoreTrouble(&calendar);
    board.show();
    calendar.show();
    boardBanner->writeFailed(QStringLiteral("Confirm for Asha"), kDown, QStringLiteral("confirm"));
    boardBanner->writeFailed(QStringLiteral("Flag for Ben"), kDown, QStringLiteral("flag"));
    calendarBanner->writeFailed(QStringLiteral("Confirm for Chitra"), kDown,
                                QStringLiteral("confirm"));
    ASSERT_EQ(boardBanner->failedWrites(), 2);

    struct Step
    {
        const char *name;
        std::function<void()> act;
        const char *boardLine; // empty: the board's banner is hidden
        bool calendarHidden;
    };
    const std::vector<Step> steps = {
        {"another kind saved elsewhere",
         [&] {
             // trackWrite with empty put-back and saved callbacks, its completion called at once
             // with nullptr, stands for a saved write of kind "notes".
             calendarBanner->trackWrite(QStringLiteral("Notes"), {}, {},
                                        QStringLiteral("notes"))(nullptr);
         },
         "2 changes were not saved, the last: Flag for Ben.", false},
        {"a confirm saved on the calendar",
         [&] {
             calendarBanner->trackWrite(QStringLiteral("Confirm"), {}, {},
                                        QStringLiteral("confirm"))(nullptr);
         },
         "Not saved: Flag for Ben.", true},
        {"a flag saved on the board", [&] { boardBanner->writeSucceeded(QStringLiteral("flag")); },
         "", true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // An empty boardLine marks a step after which the board's banner must be hidden with no
        // failed write left.
        if (*step.boardLine) {
            EXPECT_FALSE(boardBanner->isHidden());
            EXPECT_TRUE(boardBanner->notSavedText().startsWith(QString::fromUtf8(step.boardLine)))
                << boardBanner->notSavedText().toStdString();
        } else {
            EXPECT_TRUE(boardBanner->isHidden());
            EXPECT_EQ(boardBanner->failedWrites(), 0);
        }
        EXPECT_EQ(calendarBanner->isHidden(), step.calendarHidden);
    }
    // A write of no kind takes every line of its own banner away.
    boardBanner->writeFailed(QStringLiteral("Flag for Ben"), kDown, QStringLiteral("flag"));
    calendarBanner->writeFailed(QStringLiteral("Flag for Dev"), kDown, QStringLiteral("flag"));
    // writeSucceeded with no kind clears only its own banner, so the calendar keeps its flag line.
    boardBanner->writeSucceeded();
    EXPECT_TRUE(boardBanner->isHidden());
    EXPECT_FALSE(calendarBanner->isHidden());
}

// Floating, the banner covers the foot of its content and follows its size; the content keeps
// its place whether the banner shows or not.
TEST(StoreTroubleTest, FloatsOverTheFootOfItsContent)
{
    // floatOver places the banner over the given widget instead of in the layout, so the list's
    // geometry is the same whether the banner shows or not. The banner's parent is the screen in
    // both passes. The list's geometry is in screen coordinates, matching the banner's. Its bottom
    // sits 16 pixels above the area's bottom and its width is 32 less than the area's, also after
    // a resize. For example, at 1366 wide over the screen it is 1334 wide.
    for (const bool overParent : {false, true}) {
        SCOPED_TRACE(overParent ? "over the screen" : "over a sibling");
        QWidget screen;
        auto *column = new QVBoxLayout(&screen);
        column->setContentsMargins(0, 0, 0, 0);
        auto *header = new QWidget(&screen);
        header->setFixedHeight(80);
        auto *list = new QWidget(&screen);
        column->addWidget(header);
        column->addWidget(list, 1);
        auto *banner = new StoreTrouble(&screen);
        banner->floatOver(overParent ? static_cast<QWidget *>(&screen) : list);
        screen.resize(1024, 768);
        screen.show();
        // drainEvents lets the layout and the banner's placement settle before any geometry is
        // read.
        platform::testing::drainEvents();
        const QRect listBefore = list->geometry();
        banner->writeFailed(QStringLiteral("Flag for Ben"), kDown, QStringLiteral("flag"));
        platform::testing::drainEvents();
        EXPECT_EQ(list->geometry(), listBefore);
        const QRect area = overParent ? screen.rect() : list->geometry();
        EXPECT_TRUE(area.contains(banner->geometry()));
        EXPECT_EQ(banner->geometry().bottom(), area.bottom() - 16);
        EXPECT_GE(banner->height(), banner->minimumSizeHint().height());
        screen.resize(1366, 1024);
        platform::testing::drainEvents();
        const QRect bigger = overParent ? screen.rect() : list->geometry();
        EXPECT_EQ(banner->geometry().bottom(), bigger.bottom() - 16);
        EXPECT_EQ(banner->width(), bigger.width() - 32);
    }
}
