/*
 * Draws each grid cell as an opaque, style-sheet-aware widget and passes its left-button presses
 * and releases to the nearest enclosing CollectionView, which turns them into taps and long
 * presses. Other buttons are accepted and dropped.
 */
#include "CollectionViewCell.h"

#include "CollectionView.h"

#include <QMouseEvent>
#include <QPainter>

namespace platform {

CollectionViewCell::CollectionViewCell(QWidget *parent) : QWidget(parent)
{
    // Lets a style sheet rule for the cell paint its background.
    setAttribute(Qt::WA_StyledBackground, true);
}

void CollectionViewCell::paintEvent(QPaintEvent *)
{
    // Opaque so that pinned cells hide what scrolls under them.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(backgroundRole()));
}

// Walks up every ancestor, so the grid is found however deep the cell sits. Null when no ancestor
// is a CollectionView, and then the press is ignored.
static CollectionView *owningView(QWidget *cell)
{
    for (QWidget *w = cell->parentWidget(); w; w = w->parentWidget()) {
        if (auto *view = qobject_cast<CollectionView *>(w))
            return view;
    }
    return nullptr;
}

void CollectionViewCell::mousePressEvent(QMouseEvent *event)
{
    // Accepted for every button, so no press travels on to the parent widgets.
    event->accept();
    if (event->button() == Qt::LeftButton) {
        if (CollectionView *view = owningView(this))
            view->cellPressed(this);
    }
}

void CollectionViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton) {
        if (CollectionView *view = owningView(this))
            view->cellReleased(this, rect().contains(event->position().toPoint()));
    }
}

} // namespace platform
