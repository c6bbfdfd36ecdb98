// While the store banner shows, every screen that has one still scrolls its last row or button
// clear of it, at both desk sizes: scrolled to the end, nothing the receptionist taps lies
// under the banner.

#include "AppFixture.h"

#include "app/ScreenHandoffs.h"
#include "platform/BusyOverlay.h"
#include "platform/CollectionViewCell.h"
#include "platform/StoreTrouble.h"
#include "platform/Storyboard.h"
#include "platform/TableViewCell.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

namespace {

// Maps a widget's rectangle to its top-level window's coordinates, so widgets under different
// parents can be compared.
QRect inWindow(const QWidget *w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// Counts as tappable only buttons, line and text edits, and table or collection cells; labels and
// containers are ignored even when the banner covers them.
bool tappable(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QTextEdit *>(w) ||
           qobject_cast<const platform::TableViewCell *>(w) ||
           qobject_cast<const platform::CollectionViewCell *>(w);
}

// The lowest tappable widget shown in `area`'s viewport, scrolled as it stands; null if none.
QWidget *lastControl(QAbstractScrollArea *area)
{
    QWidget *viewport = area->viewport();
    const QRect seen = inWindow(viewport);
    QWidget *last = nullptr;
    // findChildren searches every level below the viewport, so cells inside a content widget are
    // found too.
    for (QWidget *w : viewport->findChildren<QWidget *>()) {
        if (!tappable(w) || !w->isVisibleTo(area->window()))
            continue;
        const QRect at = inWindow(w);
        // Only widgets at least partly inside the viewport's visible rectangle count; those
        // scrolled out of sight are skipped.
        if (!at.intersects(seen))
            continue;
        // Keeps the one whose bottom edge is lowest; on a tie the first found stays.
        if (!last || at.bottom() > inWindow(last).bottom())
            last = w;
    }
    return last;
}

class BannerRoom : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The appointment handed to every storyboard scene below; SetUp stops the test if sign-in
        // produced none.
        appointment = signedInOnDemoWeek();
        ASSERT_TRUE(appointment);
    }

    // Shows the banner on `screen` (if it has one), scrolls each of its scroll areas to the
    // end and reports every control left under the banner.
    void check(platform::ViewController *screen, const QString &name)
    {
        SCOPED_TRACE(name.toStdString());
        platform::StoreTrouble *banner = nullptr;
        // With several banners under a screen, the last one found is the one shown.
        for (auto *b : screen->findChildren<platform::StoreTrouble *>())
            banner = b;
        if (!banner)
            return;
        ++checked;
        // Viewport heights before the banner, in findChildren order; the end compares them by
        // index, so the order must be the same both times.
        QList<int> viewports;
        for (QAbstractScrollArea *area : screen->findChildren<QAbstractScrollArea *>())
            viewports.append(area->viewport()->height());
        // An Unavailable write failure is what makes the banner show.
        banner->writeFailed(QStringLiteral("A change"),
                            cloud::Error{cloud::Error::Code::Unavailable, QStringLiteral("busy")});
        platform::testing::drainEvents();
        ASSERT_TRUE(banner->isVisible());
        const QRect bannerAt = inWindow(banner);
        const QList<QAbstractScrollArea *> areas = screen->findChildren<QAbstractScrollArea *>();
        for (QAbstractScrollArea *area : areas) {
            // Areas that are hidden or lie wholly apart from the banner cannot have anything under
            // it.
            if (!area->isVisibleTo(window()) || !inWindow(area).intersects(bannerAt))
                continue;
            SCOPED_TRACE(area->objectName().toStdString() + " (" + area->metaObject()->className() +
                         ")");
            // Scrolled to the end, the last control sits as low as it can get, the worst case for
            // the banner.
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            platform::testing::drainEvents();
            QWidget *last = lastControl(area);
            if (!last)
                continue;
            EXPECT_FALSE(inWindow(last).intersects(bannerAt))
                << last->objectName().toStdString() << " (" << last->metaObject()->className()
                << ") at " << inWindow(last).bottom() << ", banner from " << bannerAt.top();
        }
        banner->writeSucceeded();
        platform::testing::drainEvents();
        // Gone, the banner gives the room back.
        for (qsizetype i = 0; i < areas.size(); ++i)
            EXPECT_EQ(areas[i]->viewport()->height(), viewports.value(i))
                << areas[i]->objectName().toStdString();
    }

    model::AppointmentPtr appointment;
    int checked = 0;
};

TEST_F(BannerRoom, EveryScreenScrollsItsLastControlClearOfTheBanner)
{
    // The window is moved to a screen of each desk size before being resized to fill it.
    for (const QSize &size : platform::testing::kDeskScreens) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        ASSERT_TRUE(platform::testing::moveToScreen(window(), size));
        window()->resize(size);
        platform::testing::drainEvents();
        // Reset for each size, so the final at-least-two check holds per size.
        checked = 0;
        // The day board and the week calendar, as tabs.
        for (int tab : {0, 1}) {
            tabBar()->setSelectedIndex(tab);
            // The overlay wait's result is not checked: the screen is checked whether or not
            // loading finished within two seconds.
            waitUntil([this] { return !platform::BusyOverlay::isShown(window()); }, 2000);
            platform::testing::drainEvents();
            check(tabBar()->selectedViewController(), QStringLiteral("tab %1").arg(tab));
        }
        tabBar()->setSelectedIndex(0);
        for (const QString &scene : platform::Storyboard::main().sceneIdentifiers()) {
            auto vc = platform::Storyboard::main().instantiateViewController(scene);
            if (!vc)
                continue;
            handAppointment(vc.get(), appointment);
            // The raw pointer is taken before vc is moved into present().
            platform::ViewController *screen = vc.get();
            tabBar()->present(std::move(vc), false);
            waitUntil([this] { return !platform::BusyOverlay::isShown(window()); }, 2000);
            platform::testing::drainEvents();
            check(screen, scene);
            // Dismissed before the next scene is presented, so only one scene is open at a time.
            screen->dismiss(false);
            platform::testing::drainEvents();
        }
        EXPECT_GE(checked, 2) << "the day board and the calendar at least";
    }
}

} // namespace
