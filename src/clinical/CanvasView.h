#pragma once

// The signature canvas: a pen (or, on a desk without one, the mouse) paints black strokes; a
// finger erases under its contact. Strokes are kept in a transparent image.

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>

class QPropertyAnimation;

namespace clinical {

class CanvasView : public QWidget
{
    Q_OBJECT
public:
    enum class Tool { Pen, Finger };

    explicit CanvasView(QWidget *parent = nullptr);

    qreal defaultLineWidth = 2.0;
    QColor drawColor = Qt::black;
    QImage drawingImage; // null until the first stroke
    std::optional<QPointF> prevPoint1;
    std::optional<QPointF> prevPoint2;

    // The stroke steps, as the input events call them; `width` is a finger's contact width.
    void beginStroke(QPointF at);
    void moveStroke(QPointF to, Tool tool, qreal width = 0);
    void endStroke();

    // Fades out over half a second, then shows nothing.
    void clearCanvas();
    // True when no stroke shows (never drawn, cleared, or all erased).
    bool isEmpty() const;
    // The signature on white, at the canvas's size: JPEG has no transparency.
    QImage signatureOnWhite() const;

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;
    bool event(QEvent *event) override;

private:
    void ensureImage();
    void finishClear();

    QPointF m_last;
    bool m_stroking = false;
    QPropertyAnimation *m_fade = nullptr;
};

} // namespace clinical
