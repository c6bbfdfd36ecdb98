/*
 * Turns a left-button press on the slider into the value under the pointer, then follows the drag
 * from there. valueAt maps a point to a value. The press, move and release handlers set and clear
 * m_tracking and pass each position through valueAt to setSliderPosition.
 */
#include "TouchSlider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

namespace platform {

TouchSlider::TouchSlider(Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent)
{
}

int TouchSlider::valueAt(const QPoint &pos) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const bool horizontal = orientation() == Qt::Horizontal;
    // The handle's centre follows the finger, so the usable span is the groove less a handle.
    const int extent = horizontal ? handle.width() : handle.height();
    // Example: a groove at x 0 that is 200 wide with a handle 20 wide gives start 10 and span 180.
    // A press at x 100 gives along 90, which maps to 5 on a 0..10 range. Points before start or
    // past the span clamp to the ends.
    const int start = (horizontal ? groove.x() : groove.y()) + extent / 2;
    const int span = (horizontal ? groove.width() : groove.height()) - extent;
    const int along = (horizontal ? pos.x() : pos.y()) - start;
    // qMax(span, 1) keeps the span passed as the divisor positive when the handle is as wide as
    // the groove.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), qBound(0, along, qMax(span, 0)),
                                           qMax(span, 1), option.upsideDown);
}

void TouchSlider::mousePressEvent(QMouseEvent *event)
{
    // Other buttons, and a slider whose range holds a single value, keep QSlider's own handling.
    if (event->button() != Qt::LeftButton || maximum() == minimum()) {
        QSlider::mousePressEvent(event);
        return;
    }
    event->accept();
    m_tracking = true;
    setSliderDown(true);
    setSliderPosition(valueAt(event->position().toPoint()));
}

void TouchSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    event->accept();
    setSliderPosition(valueAt(event->position().toPoint()));
}

void TouchSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    m_tracking = false;
    setSliderPosition(valueAt(event->position().toPoint()));
    // The final position is set before setSliderDown(false), so the released value is already in
    // place when the slider is let go.
    setSliderDown(false);
}

} // namespace platform
