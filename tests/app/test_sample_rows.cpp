// The screens built on bundled sample rows (billing, props, the timeline, the chats, the payment
// summary's fixed chart) say so on screen, on the clinic's own store too, and no other screen
// does. The label stands inside the window at both desk sizes, shows its whole text and covers
// no button, field or text.

#include "AppFixture.h"

#include "app/ScreenHandoffs.h"
#include "clinical/TimeLineViewController.h"
#include "model/AppointmentFields.h"
#include "model/FirebaseAppointmentObject.h"
#include "platform/BusyOverlay.h"
#include "platform/SampleRowsBadge.h"
#include "platform/Storyboard.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSet>

namespace {

using platform::SampleRowsBadge;
using platform::testing::kDeskScreens;

// By scene identifier; the tabs among them are opened the same way.
const QSet<QString> kSampleScreens = {"billingsearch", "BiilingDetailVC", "billingreport",
                                      "defaulters",    "props",           "propdetails",
                                      "propsDetail",   "inventory",       "timeline",
                                      "PatientChatVC", "internalChatVC",  "viewsummary"};

class SampleRows : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        appointment = signedInOnDemoWeek();
        ASSERT_TRUE(appointment);
    }

    QRect inWindow(const QWidget *w) const
    {
        return QRect(w->mapTo(window(), QPoint(0, 0)), w->size());
    }

    // What the badge covers in `screen`: every other button, field or text shown that it
    // overlaps (its own ancestors aside).
    QStringList covered(QWidget *screen, const SampleRowsBadge *badge) const
    {
        QStringList found;
        const QRect at = inWindow(badge);
        for (QWidget *w : screen->findChildren<QWidget *>()) {
            if (w == badge || w->isAncestorOf(badge) || !w->isVisibleTo(window()))
                continue;
            const auto *label = qobject_cast<QLabel *>(w);
            const bool shows = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
                               (label && (!label->text().isEmpty() || !label->pixmap().isNull()));
            if (shows && inWindow(w).intersects(at))
                found << QStringLiteral("%1 (%2)").arg(
                    w->objectName(), QString::fromLatin1(w->metaObject()->className()));
        }
        return found;
    }

    model::AppointmentPtr appointment;
};

TEST_F(SampleRows, EveryScreenOnSampleRowsSaysSoAndTheLabelHidesNothing)
{
    const QStringList scenes = platform::Storyboard::main().sceneIdentifiers();
    for (const QString &scene : kSampleScreens)
        ASSERT_TRUE(scenes.contains(scene)) << scene.toStdString();
    for (const QSize &size : kDeskScreens) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        ASSERT_TRUE(platform::testing::moveToScreen(window(), size));
        window()->resize(1366, 1024);
        platform::testing::drainEvents();
        for (const QString &scene : scenes) {
            SCOPED_TRACE(scene.toStdString());
            auto vc = platform::Storyboard::main().instantiateViewController(scene);
            ASSERT_NE(vc, nullptr);
            handAppointment(vc.get(), appointment);
            platform::ViewController *screen = vc.get();
            tabBar()->present(std::move(vc), false);
            waitUntil([this] { return !platform::BusyOverlay::isShown(window()); }, 2000);
            // The timeline's widest header: its "+ Add" shows from the bill history on.
            if (auto *timeline = qobject_cast<clinical::TimeLineViewController *>(screen))
                timeline->selectPage(clinical::TimeLineViewController::BillHistory);
            platform::testing::drainEvents();

            QList<SampleRowsBadge *> shown;
            for (SampleRowsBadge *b : screen->findChildren<SampleRowsBadge *>())
                if (b->isVisibleTo(window()))
                    shown << b;
            if (!kSampleScreens.contains(scene)) {
                EXPECT_TRUE(shown.isEmpty());
                screen->dismiss(false);
                platform::testing::drainEvents();
                continue;
            }
            EXPECT_EQ(shown.size(), 1);
            if (shown.size() == 1) {
                const SampleRowsBadge *badge = shown.first();
                EXPECT_EQ(badge->text(), SampleRowsBadge::kText);
                EXPECT_TRUE(window()->rect().contains(inWindow(badge)))
                    << inWindow(badge).x() << "," << inWindow(badge).y();
                EXPECT_GE(badge->width(), badge->sizeHint().width());
                EXPECT_GE(badge->height(), badge->sizeHint().height());
                // Readable: its own size and colours, whatever the header around it sets.
                EXPECT_GE(badge->font().pixelSize() > 0 ? badge->font().pixelSize()
                                                        : badge->fontInfo().pixelSize(),
                          12);
                const QStringList under = covered(screen, badge);
                EXPECT_TRUE(under.isEmpty()) << under.join(", ").toStdString();
            }
            screen->dismiss(false);
            platform::testing::drainEvents();
        }
    }
}

} // namespace
