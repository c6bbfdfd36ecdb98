#pragma once

// The round "+" of the booking entry. It can stand turned (by -45 degrees it reads as a close
// cross) and animate between angles.

#include <QAbstractButton>
#include <QPointer>

#include <functional>

class QVariantAnimation;

namespace calendar {

class AddButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit AddButton(QWidget *parent = nullptr);
    ~AddButton() override;

    qreal rotation() const { return m_rotation; }
    void setRotation(qreal degrees);
    // Turns to `degrees` over `seconds`; `completion` runs at the end (at once when animations
    // are off).
    void animateRotation(qreal degrees, double seconds, std::function<void()> completion);

    QSize sizeHint() const override { return QSize(72, 72); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_rotation = 0;
    QPointer<QVariantAnimation> m_animation;
};

} // namespace calendar
