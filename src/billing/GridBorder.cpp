/*
 * Adds a grid frame to a widget through an event filter object that is parented to the widget and
 * named "gridBorder". That name is how gridBorderCount finds it and how addGridBorder refuses to
 * add a second one.
 */
#include "GridBorder.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace billing {

namespace {

const QString kName = QStringLiteral("gridBorder");

// Paints the frame before the widget paints itself, so the text stays on top.
class GridBorderPainter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *widget = static_cast<QWidget *>(watched);
            QPainter painter(widget);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(0xAA, 0xAA, 0xAA), 0.5));
            painter.setBrush(Qt::NoBrush);
            // Inset by half the pen width, so the 0.5 px line falls inside the widget's rect.
            painter.drawRect(QRectF(widget->rect()).adjusted(0.25, 0.25, -0.25, -0.25));
        }
        return false;
    }
};

} // namespace

void addGridBorder(QWidget *widget)
{
    if (!widget || gridBorderCount(widget) > 0)
        return;
    auto *painter = new GridBorderPainter(widget);
    painter->setObjectName(kName);
    widget->installEventFilter(painter);
    // update() schedules a repaint so the frame shows without waiting for another change.
    widget->update();
}

int gridBorderCount(const QWidget *widget)
{
    if (!widget)
        return 0;
    return int(widget->findChildren<QObject *>(kName, Qt::FindDirectChildrenOnly).size());
}

} // namespace billing
