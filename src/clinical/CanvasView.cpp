/*
 * Holds a signature as strokes in a transparent image that is sized to the widget. Mouse, tablet
 * and touch input all pass through beginStroke, moveStroke and endStroke. The pen tool draws
 * drawColor lines, while the finger tool clears pixels along its path with a width taken from the
 * contact size. paintEvent lays the image over white, isEmpty scans its alpha, and
 * signatureOnWhite flattens it. clearCanvas fades the widget and then drops the image, and changed
 * is emitted after every segment and after a clear.
 */
#include "CanvasView.h"

#include "platform/ViewController.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTabletEvent>
#include <QTouchEvent>

namespace clinical {

CanvasView::CanvasView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("img_signature"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_StaticContents);
    setCursor(Qt::CrossCursor);
    setMinimumSize(400, 200);
}

void CanvasView::ensureImage()
{
    // The expansion to at least 1×1 gives a widget of zero size a valid image.
    const QSize size = this->size().expandedTo(QSize(1, 1));
    // The image is rebuilt whenever the size differs in either direction: old strokes are copied
    // to the top-left, so a shrink crops them and a grow adds transparent area.
    if (drawingImage.size() == size)
        return;
    QImage grown(size, QImage::Format_ARGB32_Premultiplied);
    grown.fill(Qt::transparent);
    if (!drawingImage.isNull()) {
        QPainter p(&grown);
        p.drawImage(0, 0, drawingImage);
    }
    drawingImage = grown;
}

void CanvasView::beginStroke(QPointF at)
{
    m_last = at;
    m_stroking = true;
    prevPoint1 = at;
    prevPoint2 = at;
}

void CanvasView::moveStroke(QPointF to, Tool tool, qreal width)
{
    // Moves without a preceding begin are ignored, for example a drag that started outside the
    // canvas.
    if (!m_stroking)
        return;
    ensureImage();
    prevPoint2 = prevPoint1;
    prevPoint1 = m_last;
    QPainter p(&drawingImage);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen;
    pen.setCapStyle(Qt::FlatCap);
    if (tool == Tool::Pen) {
        pen.setColor(drawColor);
        pen.setWidthF(defaultLineWidth);
    } else {
        // Clear mode makes every pixel under the pen transparent whatever the pen colour. The
        // width is half the contact value with a minimum of 1: a 30×40 contact gives 20 and then a
        // pen 10 wide.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        pen.setColor(Qt::black);
        pen.setWidthF(std::max<qreal>(1, width * 0.5));
    }
    p.setPen(pen);
    // The path starts at the previous point and its control point is that same point, so each
    // segment runs straight from the last point to `to`.
    QPainterPath path(*prevPoint1);
    path.quadTo(*prevPoint1, to);
    p.drawPath(path);
    p.end();
    // The next segment continues from here.
    m_last = to;
    update();
    emit changed();
}

void CanvasView::endStroke()
{
    m_stroking = false;
}

void CanvasView::clearCanvas()
{
    auto finish = [this] { finishClear(); };
    // With animations off, the canvas clears at once without a fade.
    if (!platform::animationsEnabled()) {
        finish();
        return;
    }
    if (m_fade)
        m_fade->stop();
    auto *effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    m_fade = new QPropertyAnimation(effect, "opacity", this);
    m_fade->setDuration(500);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, this, finish);
    m_fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void CanvasView::finishClear()
{
    // Removing the effect brings the emptied canvas back to full opacity.
    setGraphicsEffect(nullptr);
    m_fade = nullptr;
    // A null image makes isEmpty true at once; the next stroke builds a fresh image through
    // ensureImage.
    drawingImage = QImage();
    m_stroking = false;
    update();
    emit changed();
}

bool CanvasView::isEmpty() const
{
    if (drawingImage.isNull())
        return true;
    // Every pixel is checked: one with an alpha above 0 counts as a stroke, so an area erased back
    // to transparent counts as empty.
    for (int y = 0; y < drawingImage.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(drawingImage.constScanLine(y));
        for (int x = 0; x < drawingImage.width(); ++x)
            if (qAlpha(line[x]) != 0)
                return false;
    }
    return true;
}

QImage CanvasView::signatureOnWhite() const
{
    // RGB32 carries no alpha, so the transparent parts come out as the white fill.
    QImage out(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    out.fill(Qt::white);
    if (!drawingImage.isNull()) {
        QPainter p(&out);
        p.drawImage(0, 0, drawingImage);
    }
    return out;
}

void CanvasView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!drawingImage.isNull())
        p.drawImage(0, 0, drawingImage);
}

void CanvasView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        beginStroke(event->position());
}

void CanvasView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        moveStroke(event->position(), Tool::Pen);
}

// Releasing any button ends the stroke.
void CanvasView::mouseReleaseEvent(QMouseEvent *)
{
    endStroke();
}

void CanvasView::tabletEvent(QTabletEvent *event)
{
    // Accepted, so no mouse event is made from it.
    event->accept();
    switch (event->type()) {
    case QEvent::TabletPress:
        beginStroke(event->position());
        break;
    case QEvent::TabletMove:
        // Hover moves, with no button and no pressure, draw nothing.
        if (event->buttons() != Qt::NoButton || event->pressure() > 0)
            moveStroke(event->position(), Tool::Pen);
        break;
    // Releases and every other tablet event end the stroke.
    default:
        endStroke();
        break;
    }
}

bool CanvasView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto *touch = static_cast<QTouchEvent *>(event);
        // An event with no points is still taken, so it reaches no other handler.
        if (touch->points().isEmpty())
            return true;
        // Only the first touch point draws; any further fingers are ignored.
        const QEventPoint &point = touch->points().first();
        if (event->type() == QEvent::TouchBegin) {
            beginStroke(point.position());
        } else if (event->type() == QEvent::TouchUpdate) {
            const QSizeF contact = point.ellipseDiameters();
            const qreal major = std::max(contact.width(), contact.height()) / 2;
            // A touch screen that reports no contact size erases about a fingertip.
            moveStroke(point.position(), Tool::Finger, major > 0 ? major : 20);
        } else {
            endStroke();
        }
        // Accepting the touch keeps the rest of the sequence coming here as touch events.
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

} // namespace clinical
