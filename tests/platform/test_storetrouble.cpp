// The one banner for store trouble: paused listeners, unsaved writes and damaged documents at
// once, a retry per listener with a growing pause, and a put-back for every failed write.

#include "platform/StoreText.h"
#include "platform/StoreTrouble.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

using platform::StoreTrouble;
using platform::testing::waitUntil;

namespace {

const cloud::Error kDown{cloud::Error::Code::Unavailable, QStringLiteral("server closed")};
const cloud::Error kGone{cloud::Error::Code::NotFound, QStringLiteral("No document to update")};

QLabel *line(StoreTrouble &banner, const char *name)
{
    return banner.findChild<QLabel *>(QString::fromLatin1(name));
}

TEST(StoreTroubleTest, ShowsPausedAndNotSavedTogetherAndEachGoesByItself)
{
    QWidget screen;
    auto *banner = new StoreTrouble(&screen);
    screen.show();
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

TEST(StoreTroubleTest, StaysPausedWhileAnyNamedListenerIsAndRetriesEachOnItsOwn)
{
    QWidget screen;
    auto *banner = new StoreTrouble(&screen);
    banner->setRetryDelays(0.01, 0.04);
    int weekRetries = 0, slotRetries = 0;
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
        done(c.error);
        EXPECT_EQ(putBacks, c.putBacks);
        EXPECT_EQ(saves, c.saves);
        EXPECT_EQ(banner.failedWrites(), c.failedWrites);
    }
    // A write that completes after its screen is gone still puts back what is stored.
    int putBacks = 0;
    cloud::Completion late;
    {
        StoreTrouble banner;
        late = banner.trackWrite(QStringLiteral("Notes"), [&] { ++putBacks; });
    }
    late(&kDown);
    EXPECT_EQ(putBacks, 1);
}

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
    EXPECT_TRUE(banner->damagedText().contains(
        QStringLiteral("week_slot/rows\u2069, \u2068week_slot/<b>old</b>")))
        << banner->damagedText().toStdString();
    EXPECT_EQ(line(*banner, "lbl_storeDamaged")->textFormat(), Qt::PlainText);

    // The other lines come and go beside it; the damage stays said.
    banner->listenerFailed(kDown);
    EXPECT_EQ(banner->text().split(QLatin1Char('\n')).size(), 2);
    banner->listenerResumed();
    EXPECT_EQ(banner->text(), banner->damagedText());
    EXPECT_FALSE(banner->isHidden());
}

TEST(StoreTroubleTest, StoreTextInTheBannerIsPlainText)
{
    StoreTrouble banner;
    banner.writeFailed(QStringLiteral("Notes for <b>Bold</b><img src=\"/dev/zero\">"), kDown);
    QLabel *label = line(banner, "lbl_storeNotSaved");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->text().contains(QStringLiteral("<img src=\"/dev/zero\">")));
}

} // namespace
