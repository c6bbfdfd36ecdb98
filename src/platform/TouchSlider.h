#pragma once

// A slider for a finger: a tap on the track sets the value under the finger (a plain QSlider
// pages by its page step, so a tap near 6 of 0..10 lands on 10), and the finger can keep
// dragging from there.

#include <QSlider>

namespace platform {

class TouchSlider : public QSlider
{
    Q_OBJECT
public:
    explicit TouchSlider(Qt::Orientation orientation, QWidget *parent = nullptr);

    // The value a press at pos (widget coordinates) stands for.
    int valueAt(const QPoint &pos) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_tracking = false;
};

} // namespace platform
