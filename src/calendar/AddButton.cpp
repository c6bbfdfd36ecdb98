/*
 * A round, hand-drawn add button whose plus sign can be turned. setRotation repaints at a new
 * angle at once. animateRotation tweens from the current angle with a QVariantAnimation and keeps
 * only one running at a time.
 */
#include "AddButton.h"

#include "platform/ViewController.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace calendar {

AddButton::AddButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

AddButton::~AddButton() = default;

void AddButton::setRotation(qreal degrees)
{
    m_rotation = degrees;
    update();
}

void AddButton::animateRotation(qreal degrees, double seconds, std::function<void()> completion)
{
    // Stopping the previous animation deletes it (DeleteWhenStopped), so its destroyed handler
    // still runs its completion. The new turn starts from wherever the old one stopped.
    if (m_animation)
        m_animation->stop();
    // With animations off, or a zero or negative duration, the angle jumps and the completion runs
    // before this returns.
    if (!platform::animationsEnabled() || seconds <= 0) {
        setRotation(degrees);
        if (completion)
            completion();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(m_rotation);
    animation->setEndValue(degrees);
    // For example, 0.25 seconds becomes 250 ms.
    animation->setDuration(int(seconds * 1000));
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setRotation(value.toReal()); });
    // Runs whether the animation finished or was stopped by a later one.
    connect(animation, &QObject::destroyed, this, [completion = std::move(completion)] {
        if (completion)
            completion();
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AddButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the 72 by 72 size hint the circle is 64 across, inset 4 px. A translucent copy drawn 2 px
    // lower is its shadow.
    const QRectF circle = QRectF(rect()).adjusted(4, 4, -4, -4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(circle.translated(0, 2));
    painter.setBrush(isDown() ? QColor(0x2A, 0x6F, 0xAF) : QColor(0x36, 0x88, 0xD2));
    painter.drawEllipse(circle);
    painter.translate(circle.center());
    painter.rotate(m_rotation);
    QPen pen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Each arm is 22% of the diameter, 14.08 px each way on 64. The cross turns about the centre,
    // so at -45 degrees it draws an X.
    const qreal arm = circle.width() * 0.22;
    painter.drawLine(QPointF(-arm, 0), QPointF(arm, 0));
    painter.drawLine(QPointF(0, -arm), QPointF(0, arm));
}

} // namespace calendar
