#include "TouchScroll.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <QWheelEvent>

namespace platform {

namespace {

constexpr const char *kTouchScrollProperty = "velmoraTouchScroll";

// Sliders, spin boxes and combo boxes change their value under a wheel; inside a scrolling form
// that wheel was meant for the form. Scroll bars are the area's own and keep their wheel.
QWidget *valueControl(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (qobject_cast<QAbstractScrollArea *>(w) || qobject_cast<QScrollBar *>(w))
            return nullptr;
        if (qobject_cast<QAbstractSlider *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
            qobject_cast<QComboBox *>(w))
            return w;
    }
    return nullptr;
}

QAbstractScrollArea *touchScrollAreaAbove(QWidget *widget)
{
    for (QWidget *w = widget->isWindow() ? nullptr : widget->parentWidget(); w;
         w = w->isWindow() ? nullptr : w->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        if (area && hasTouchScroll(area))
            return area;
    }
    return nullptr;
}

// Qt gives a wheel-focus control the focus before anyone sees the wheel, so the controls inside
// a scrolling area take focus by click and tab only.
void dropWheelFocus(QWidget *control)
{
    if ((control->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        control->setFocusPolicy(Qt::StrongFocus);
}

// One filter for the whole application: wheels over value controls, and the control a drag
// started on.
class TouchScrollFilter : public QObject
{
public:
    using QObject::QObject;

    static TouchScrollFilter *instance()
    {
        static QPointer<TouchScrollFilter> filter;
        if (!filter) {
            filter = new TouchScrollFilter(qApp);
            qApp->installEventFilter(filter);
        }
        return filter;
    }

    // A drag became a scroll: the control it started on lets go without acting, as it gets
    // neither the moves nor the release.
    void letGo(QWidget *viewport)
    {
        QWidget *pressed = m_pressed;
        m_pressed = nullptr;
        if (!pressed || !viewport->isAncestorOf(pressed))
            return;
        for (QWidget *w = pressed; w && w != viewport; w = w->parentWidget()) {
            if (auto *button = qobject_cast<QAbstractButton *>(w))
                button->setDown(false);
            if (auto *slider = qobject_cast<QAbstractSlider *>(w))
                slider->setSliderDown(false);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_pressed = static_cast<QWidget *>(watched);
            return false;
        case QEvent::Wheel:
        case QEvent::Polish:
            break;
        default:
            return false;
        }
        QWidget *control = valueControl(static_cast<QWidget *>(watched));
        if (!control)
            return false;
        QAbstractScrollArea *area = touchScrollAreaAbove(control);
        if (!area)
            return false;
        if (event->type() == QEvent::Polish) {
            dropWheelFocus(control);
            return false;
        }
        if (control->hasFocus())
            return false;
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPointF global = wheel->globalPosition();
        QWheelEvent forwarded(area->viewport()->mapFromGlobal(global), global, wheel->pixelDelta(),
                              wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                              wheel->phase(), wheel->inverted(), wheel->source(),
                              wheel->pointingDevice());
        QCoreApplication::sendEvent(area->viewport(), &forwarded);
        return true;
    }

private:
    QPointer<QWidget> m_pressed;
};

} // namespace

void enableTouchScroll(QAbstractScrollArea *area, TouchScroll how)
{
    if (!area)
        return;
    area->setProperty(kTouchScrollProperty, true);
    QWidget *target = area->viewport();
    QScroller::grabGesture(target, how == TouchScroll::FingerOrMouse
                                       ? QScroller::LeftMouseButtonGesture
                                       : QScroller::TouchGesture);
    QScrollerProperties properties = QScroller::scroller(target)->scrollerProperties();
    // A form ends where it ends: no rubber band past its edges.
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    // A press reaches the control at once (no held-back press to replay later); when the drag
    // turns into a scroll, the control lets go.
    properties.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0);
    QScroller *scroller = QScroller::scroller(target);
    scroller->setScrollerProperties(properties);

    TouchScrollFilter *filter = TouchScrollFilter::instance();
    if (how == TouchScroll::FingerOrMouse)
        QObject::connect(scroller, &QScroller::stateChanged, area,
                         [filter = QPointer<TouchScrollFilter>(filter),
                          target = QPointer<QWidget>(target)](QScroller::State state) {
                             if (state == QScroller::Dragging && filter && target)
                                 filter->letGo(target);
                         });
    const QList<QWidget *> inside = area->findChildren<QWidget *>();
    for (QWidget *w : inside) {
        if (valueControl(w) == w && touchScrollAreaAbove(w) == area)
            dropWheelFocus(w);
    }
}

bool hasTouchScroll(const QAbstractScrollArea *area)
{
    return area && area->property(kTouchScrollProperty).toBool();
}

} // namespace platform
