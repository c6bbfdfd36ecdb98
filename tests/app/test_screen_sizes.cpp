// The desk on the screens it supports, 1366x1024 and 1024x768: the window stays on its screen and
// every button of every tab and of every screen the storyboard opens stands inside it (inside a
// scrolling area it is enough that the area does), also the receipt's, which turns the
// interface to portrait without turning the window.

#include "AppFixture.h"

#include "app/ScreenHandoffs.h"
#include "billing/consultationPaymentTableViewController.h"
#include "model/AppointmentFields.h"
#include "model/FirebaseAppointmentObject.h"
#include "platform/BusyOverlay.h"
#include "platform/OrientationLock.h"
#include "platform/Storyboard.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

namespace {

using platform::testing::kDeskScreens;

std::string sizeName(const QSize &size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

class ScreenSizes : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        seedDemo();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(signIn());
        db().collection(model::kAppointmentsCollection)
            .getDocuments([&](const cloud::QuerySnapshot *s, const cloud::Error *) {
                if (s && !s->isEmpty())
                    appointment = model::appointmentFromDocument(s->documents().constFirst());
            });
        ASSERT_TRUE(waitUntil([&] { return appointment != nullptr; }));
    }

    // The window on the screen of `size`, asked for its usual 1366x1024.
    void putOn(const QSize &size)
    {
        ASSERT_TRUE(platform::testing::moveToScreen(window(), size));
        window()->resize(1366, 1024);
        platform::testing::drainEvents();
        const QRect area = window()->screen()->availableGeometry();
        ASSERT_TRUE(area.contains(window()->frameGeometry()));
        ASSERT_EQ(window()->size(), QSize(1366, 1024).boundedTo(area.size()));
    }

    // Every button shown in `screen` that does not stand wholly inside the window. A button in
    // a scrolling area is reached by scrolling: there the area is what must be inside.
    QStringList outside(QWidget *screen) const
    {
        QStringList found;
        const QRect inside = window()->rect();
        const auto at = [this](const QWidget *w) {
            return QRect(w->mapTo(window(), QPoint(0, 0)), w->size());
        };
        if (!inside.contains(at(screen)))
            found << QStringLiteral("the screen itself");
        for (QAbstractButton *button : screen->findChildren<QAbstractButton *>()) {
            if (!button->isVisibleTo(window()))
                continue;
            const QWidget *shown = button;
            for (QWidget *w = button->parentWidget(); w && w != screen; w = w->parentWidget()) {
                auto *area = qobject_cast<QAbstractScrollArea *>(w->parentWidget());
                if (area && area->viewport() == w)
                    shown = w; // the outermost counts: it scrolls the inner ones into view
            }
            const QRect rect = at(shown);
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

    model::AppointmentPtr appointment;
};

TEST_F(ScreenSizes, EveryTabShowsItsButtonsInsideTheWindow)
{
    for (const QSize &size : kDeskScreens) {
        SCOPED_TRACE(sizeName(size));
        putOn(size);
        for (int i = 0; i < tabBar()->viewControllers().size(); ++i) {
            SCOPED_TRACE(i);
            tabBar()->setSelectedIndex(i);
            waitUntil([this] { return !platform::BusyOverlay::isShown(window()); });
            platform::testing::drainEvents();
            EXPECT_TRUE(outside(tabBar()).isEmpty()) << outside(tabBar()).join('\n').toStdString();
        }
    }
}

TEST_F(ScreenSizes, EveryScreenOfTheStoryboardShowsItsButtonsInsideTheWindow)
{
    const QStringList scenes = platform::Storyboard::main().sceneIdentifiers();
    ASSERT_GT(scenes.size(), 30);
    for (const QSize &size : kDeskScreens) {
        SCOPED_TRACE(sizeName(size));
        putOn(size);
        for (const QString &scene : scenes) {
            SCOPED_TRACE(scene.toStdString());
            auto vc = platform::Storyboard::main().instantiateViewController(scene);
            ASSERT_NE(vc, nullptr);
            handAppointment(vc.get(), appointment);
            if (auto *amount = dynamic_cast<AmountHandoff *>(vc.get()))
                amount->setAmount(QStringLiteral("500"));
            if (auto *contact = dynamic_cast<ContactHandoff *>(vc.get()))
                contact->setContact(appointment->patientNumber, appointment->patientMail);
            platform::ViewController *screen = vc.get();
            tabBar()->present(std::move(vc), false);
            waitUntil([this] { return !platform::BusyOverlay::isShown(window()); }, 2000);
            platform::testing::drainEvents();
            const QStringList out = outside(screen);
            EXPECT_TRUE(out.isEmpty()) << out.join('\n').toStdString();
            screen->dismiss(false);
            platform::testing::drainEvents();
            EXPECT_EQ(window()->size(), QSize(1366, 1024).boundedTo(size));
        }
    }
}

TEST_F(ScreenSizes, TheReceiptStandsOnAPortraitPageInTheWindowAsItIs)
{
    for (const QSize &size : kDeskScreens) {
        SCOPED_TRACE(sizeName(size));
        putOn(size);
        const QSize before = window()->size();
        auto vc = std::make_unique<billing::consultationPaymentTableViewController>();
        vc->setAppointmentObject(appointment);
        vc->setAmount(QStringLiteral("500"));
        billing::consultationPaymentTableViewController *receipt = vc.get();
        tabBar()->present(std::move(vc), false);
        platform::testing::drainEvents();

        EXPECT_TRUE(
            platform::OrientationLock::isPortrait(platform::OrientationLock::currentOrientation()));
        EXPECT_EQ(window()->size(), before);
        QWidget *page = receipt->receiptPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->size(), before.transposed());
        for (QWidget *button :
             {static_cast<QWidget *>(receipt->btn_back), static_cast<QWidget *>(receipt->btn_print),
              static_cast<QWidget *>(receipt->btn_pay),
              static_cast<QWidget *>(receipt->btn_cash)}) {
            const QRect at(button->mapTo(window(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(window()->rect().contains(at)) << button->objectName().toStdString();
        }
        // The rest of the page is reached by scrolling.
        auto *area = page->parentWidget()->parentWidget();
        auto *scroll = qobject_cast<QAbstractScrollArea *>(area);
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(),
                  page->height() - scroll->viewport()->height());

        receipt->btn_back->click();
        platform::testing::drainEvents();
        EXPECT_FALSE(
            platform::OrientationLock::isPortrait(platform::OrientationLock::currentOrientation()));
        EXPECT_EQ(window()->size(), before);
    }
}

} // namespace
