// Finger scrolling: a drag anywhere in a scroll area moves it (on a button too, without pressing
// it), a tap still reaches the control under it, and a wheel over a value control without focus
// scrolls the form instead of changing the value.
#include "platform/TouchScroll.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A drag as a finger makes it (the left button standing in), in small steps.
void dragFrom(QWidget *target, QPoint from, QPoint by)
{
    // Press, moves and release all go to `target`. Each move adds a tenth of `by`, so for by
    // (0,-150) the pointer rises 15 px a step and ends exactly at from+by, where the release
    // lands.
    QTest::mousePress(target, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step) {
        // The short waits spread the ten moves over time instead of delivering them all at once.
        QTest::qWait(5);
        QTest::mouseMove(target, from + by * step / 10);
    }
    QTest::mouseRelease(target, Qt::LeftButton, {}, from + by);
    platform::testing::drainEvents();
}

// A wheel as the window system delivers it: Qt hands wheel focus before anyone sees it.
void wheelOver(QWidget *target, int angle)
{
    // The wheel is aimed at the centre of the target in its own coordinates, with the matching
    // global point.
    const QPoint local = target->rect().center();
    // Only angleDelta is set: -120 is one notch toward the user, which scrolls down; pixelDelta is
    // empty and the wheel is not inverted.
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Only a spontaneous wheel goes through Qt's focus-on-wheel step, so without the flag the
    // focus checks would test nothing.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    // sendEvent would clear the spontaneous flag; notify delivers the event as marked.
    qApp->notify(target, &wheel);
    platform::testing::drainEvents();
}

// A tall form in a scroll area, as the registration form is built.
struct Form
{
    QWidget window;
    QScrollArea *area = nullptr;
    QPushButton *button = nullptr;
    QSlider *slider = nullptr;
    QSpinBox *spin = nullptr;
    QComboBox *combo = nullptr;
    // Counts emissions of the button's clicked signal.
    int clicks = 0;

    Form()
    {
        window.resize(400, 300);
        auto *outer = new QVBoxLayout(&window);
        area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        outer->addWidget(area);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        button = new QPushButton(QStringLiteral("Save"), content);
        // 120 px tall, so both the drag start at y=100 and the tap at y=60 fall on the button.
        button->setMinimumHeight(120);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        column->addWidget(button);
        slider = new QSlider(Qt::Horizontal, content);
        slider->setRange(0, 10);
        slider->setValue(6);
        spin = new QSpinBox(content);
        spin->setRange(0, 10);
        spin->setValue(6);
        combo = new QComboBox(content);
        combo->addItems(
            {QStringLiteral("Days"), QStringLiteral("Weeks"), QStringLiteral("Months")});
        combo->setCurrentIndex(1);
        for (QWidget *w : {static_cast<QWidget *>(slider), static_cast<QWidget *>(spin),
                           static_cast<QWidget *>(combo)})
            column->addWidget(w);
        // Makes the content far taller than the 300 px window, so the vertical bar has range to
        // scroll.
        column->addSpacing(1500);
        area->setWidget(content);
        platform::enableTouchScroll(area);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Activation matters: hasFocus is false in an inactive window, so the focus checks need
        // it.
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // 0 at the top; any positive value means the form moved.
    int scrolled() const { return area->verticalScrollBar()->value(); }
};

TEST(TouchScroll, ADragScrollsWhereverItStartsAndATapStillLands)
{
    struct Case
    {
        const char *what;
        // Builds the scroll area under the given parent; `position` reads the offset the drag
        // should change.
        std::function<QAbstractScrollArea *(QWidget *)> make;
        std::function<int(QAbstractScrollArea *)> position;
        QPoint by;
    };
    const auto vertical = [](QAbstractScrollArea *a) { return a->verticalScrollBar()->value(); };
    // The text view of 200 lines is dragged 200 px up; the strip of eight 200 px buttons is far
    // wider than the window and is dragged 250 px left.
    const Case cases[] = {
        {"a text view",
         [](QWidget *parent) {
             auto *text = new QPlainTextEdit(parent);
             QStringList lines;
             for (int i = 0; i < 200; ++i)
                 lines << QStringLiteral("line %1").arg(i);
             text->setPlainText(lines.join('\n'));
             return text;
         },
         vertical, QPoint(0, -200)},
        {"a strip of titles without scroll bars",
         [](QWidget *parent) {
             auto *strip = new QScrollArea(parent);
             // With both policies off the bars are hidden but still hold the scroll offset that
             // `position` reads.
             strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             auto *row = new QWidget;
             auto *layout = new QHBoxLayout(row);
             for (int i = 0; i < 8; ++i) {
                 auto *title = new QPushButton(QStringLiteral("Title %1").arg(i), row);
                 title->setFixedSize(200, 50);
                 layout->addWidget(title);
             }
             strip->setWidget(row);
             return strip;
         },
         [](QAbstractScrollArea *a) { return a->horizontalScrollBar()->value(); }, QPoint(-250, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own window, destroyed at the end of the iteration.
        QWidget window;
        window.resize(400, 300);
        auto *layout = new QVBoxLayout(&window);
        QAbstractScrollArea *area = c.make(&window);
        layout->addWidget(area);
        platform::enableTouchScroll(area);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(platform::hasTouchScroll(area));
        // Sent to the viewport, where the content sits, starting at its centre.
        dragFrom(area->viewport(), area->viewport()->rect().center(), c.by);
        // Only checks that the view moved off its start; the exact distance depends on the
        // scroller.
        EXPECT_GT(c.position(area), 0);
    }

    Form form;
    // From a button: the form moves and the button is not pressed.
    dragFrom(form.button, QPoint(20, 100), QPoint(0, -150));
    EXPECT_GT(form.scrolled(), 0);
    EXPECT_EQ(form.clicks, 0);
    EXPECT_FALSE(form.button->isDown());
    // Once the flick has run out, a tap on it presses it once.
    EXPECT_TRUE(platform::testing::waitUntil([&] {
        // The view can keep moving after the release, so it is reset only once the scroller is
        // idle; an earlier reset could be overwritten.
        return QScroller::scroller(form.area->viewport())->state() == QScroller::Inactive;
    }));
    // Back at the top the button sits where it was laid out, so the tap at y=60 lands on it.
    form.area->verticalScrollBar()->setValue(0);
    platform::testing::drainEvents();
    // Press and release at one point with no movement in between.
    QTest::mouseClick(form.button, Qt::LeftButton, {}, QPoint(20, 60));
    platform::testing::drainEvents();
    EXPECT_EQ(form.clicks, 1);
    // Confirms that the tap scrolled nothing.
    EXPECT_EQ(form.scrolled(), 0);
}

TEST(TouchScroll, AWheelOverAValueControlScrollsTheFormUntilTheControlHasFocus)
{
    struct Case
    {
        const char *what;
        std::function<QWidget *(Form &)> control;
        std::function<int(Form &)> value;
    };
    const Case cases[] = {
        {"slider", [](Form &f) { return f.slider; }, [](Form &f) { return f.slider->value(); }},
        {"spin box", [](Form &f) { return f.spin; }, [](Form &f) { return f.spin->value(); }},
        {"combo box", [](Form &f) { return f.combo; },
         [](Form &f) { return f.combo->currentIndex(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new form for each case, so focus, values and scroll position start fresh.
        Form form;
        QWidget *control = c.control(form);
        const int before = c.value(form);
        // One notch down over an unfocused control.
        wheelOver(control, -120);
        EXPECT_EQ(c.value(form), before);
        EXPECT_GT(form.scrolled(), 0);
        EXPECT_FALSE(control->hasFocus()) << "a wheel gives no focus inside a scrolling form";

        // Chosen on purpose (a tap or a tab), the control takes the wheel itself.
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        const int scrolled = form.scrolled();
        // The combo box steps from index 1 to another item, and the slider and spin box move up
        // from 6; either way the value only has to differ from `before`.
        wheelOver(control, c.what == QLatin1String("combo box") ? -120 : 120);
        EXPECT_NE(c.value(form), before);
        // The focused control used up the wheel, so the form stays where it was.
        EXPECT_EQ(form.scrolled(), scrolled);
    }

    // Outside a scrolling area a control keeps its wheel.
    QSpinBox alone;
    alone.setRange(0, 10);
    alone.setValue(6);
    alone.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&alone));
    wheelOver(&alone, 120);
    // One notch up on a spin box that stands alone raises it by one step, from 6 to 7.
    EXPECT_EQ(alone.value(), 7);
}

} // namespace
