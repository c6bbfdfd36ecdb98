/*
 * Scrolls a grid of cell widgets whose frames come from a CollectionViewLayout and whose content
 * comes from a data source. reloadData() caches the item counts, and relayout(), run on reload,
 * scroll, resize and show, asks the layout for the attributes in the visible rect. It then keeps
 * the cells still wanted, recycles the rest into per-identifier pools, and asks the data source
 * for the missing ones, which normally come from dequeueReusableCell(). Presses reported by cells,
 * and presses on empty viewport space, are timed and passed to the delegate as selection, long
 * press or long press outside the items.
 */
#include "CollectionView.h"

#include "Clock.h"
#include "TouchScroll.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// Once a pool holds this many cells for one identifier, further recycled cells of that identifier
// are deleted.
constexpr int kMaxPooledPerIdentifier = 64;
}

CollectionView::CollectionView(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    horizontalScrollBar()->setSingleStep(24);
    verticalScrollBar()->setSingleStep(24);
    enableTouchScroll(this, TouchScroll::FingerOnly);
}

CollectionView::~CollectionView()
{
    m_dataSource = nullptr;
    m_delegate = nullptr;
    // Clears the layout's pointer back to this view before the view's members are destroyed.
    if (m_layout)
        m_layout->m_collectionView = nullptr;
}

// The old layout stops pointing at this view, the new one is attached, and everything is reloaded.
void CollectionView::setCollectionViewLayout(std::unique_ptr<CollectionViewLayout> layout)
{
    if (m_layout)
        m_layout->m_collectionView = nullptr;
    m_layout = std::move(layout);
    if (m_layout)
        m_layout->m_collectionView = this;
    reloadData();
}

void CollectionView::setDataSource(CollectionViewDataSource *dataSource)
{
    m_dataSource = dataSource;
    reloadData();
}

void CollectionView::registerCell(const QString &identifier, CellFactory factory)
{
    m_factories.insert(identifier, std::move(factory));
}

// Takes the newest pooled cell first and resets it. Otherwise the registered factory builds a
// hidden cell in the viewport, tagged with its identifier. Returns null when the identifier is
// unregistered or the factory returns null.
CollectionViewCell *CollectionView::dequeueReusableCell(const QString &identifier,
                                                        const IndexPath &indexPath)
{
    CollectionViewCell *cell = nullptr;
    auto pooled = m_pool.find(identifier);
    if (pooled != m_pool.end() && !pooled->isEmpty()) {
        cell = pooled->takeLast();
        cell->prepareForReuse();
    } else {
        auto factory = m_factories.constFind(identifier);
        if (factory == m_factories.constEnd() || !*factory) {
            qWarning("CollectionView: no cell registered as \"%s\"", qPrintable(identifier));
            return nullptr;
        }
        cell = (*factory)();
        if (!cell)
            return nullptr;
        cell->hide();
        cell->setParent(viewport());
        cell->m_reuseIdentifier = identifier;
    }
    cell->m_indexPath = indexPath;
    return cell;
}

int CollectionView::numberOfItems(int section) const
{
    // Answers from the counts cached by reloadData(), not from the data source. Unknown sections
    // give 0.
    return section >= 0 && section < numberOfSections() ? m_itemCounts[section] : 0;
}

QPointF CollectionView::contentOffset() const
{
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CollectionView::setContentOffset(const QPointF &offset)
{
    // The range is brought up to date first, so values past an outdated maximum are not clamped
    // away.
    updateScrollBars();
    horizontalScrollBar()->setValue(int(std::lround(offset.x())));
    verticalScrollBar()->setValue(int(std::lround(offset.y())));
}

QSizeF CollectionView::boundsSize() const
{
    return QSizeF(pageSize());
}

QSize CollectionView::pageSize() const
{
    // Before the first show the viewport still has its default size, not the real one.
    return isVisible() || m_shownOnce ? viewport()->size() : maximumViewportSize();
}

QSizeF CollectionView::contentSize() const
{
    return m_layout ? m_layout->collectionViewContentSize() : QSizeF();
}

void CollectionView::updateScrollBars()
{
    const QSizeF content = contentSize();
    const QSize page = pageSize();
    horizontalScrollBar()->setPageStep(page.width());
    verticalScrollBar()->setPageStep(page.height());
    // Maximum offset is the rounded-up content size minus the page size, floored at 0. Example:
    // content height 1000.4 and page 600 give a vertical range of 0 to 401.
    horizontalScrollBar()->setRange(0, qMax(0, int(std::ceil(content.width())) - page.width()));
    verticalScrollBar()->setRange(0, qMax(0, int(std::ceil(content.height())) - page.height()));
}

void CollectionView::recycle(CollectionViewCell *cell)
{
    cell->hide();
    const QString id = cell->m_reuseIdentifier;
    QList<CollectionViewCell *> &pool = m_pool[id];
    // Cells with no identifier, which were not made by dequeue, are deleted rather than pooled.
    if (id.isEmpty() || pool.size() >= kMaxPooledPerIdentifier) {
        cell->deleteLater();
        return;
    }
    pool.append(cell);
}

void CollectionView::relayout(bool prepare)
{
    // updateScrollBars() can clamp the scroll value, which calls scrollContentsBy() and re-enters
    // this function. The flag turns that inner call into a no-op.
    if (m_inLayout)
        return;
    m_inLayout = true;
    if (!m_layout) {
        for (CollectionViewCell *cell : std::as_const(m_visible))
            recycle(cell);
        m_visible.clear();
        m_inLayout = false;
        return;
    }
    if (prepare)
        m_layout->prepare();
    const QPointF before = contentOffset();
    updateScrollBars();
    // The content may have shrunk under the offset; pinned items must follow the clamped one.
    if (contentOffset() != before &&
        m_layout->shouldInvalidateLayoutForBoundsChange(QRectF(contentOffset(), boundsSize())))
        m_layout->prepare();

    const QPointF offset = contentOffset();
    const QRectF bounds(offset, boundsSize());
    QList<LayoutAttributes> attributes;
    if (!bounds.isEmpty()) {
        const QList<LayoutAttributes> all = m_layout->layoutAttributesForElements(bounds);
        for (const LayoutAttributes &a : all) {
            const IndexPath &p = a.indexPath;
            // Drops attributes for rows beyond the cached counts and frames outside the visible
            // rect, so the data source is asked only for real, visible items.
            if (p.row >= 0 && p.row < numberOfItems(p.section) && a.frame.intersects(bounds))
                attributes.append(a);
        }
    }
    // Stable sort, so items with the same zIndex keep the layout's order.
    std::stable_sort(
        attributes.begin(), attributes.end(),
        [](const LayoutAttributes &a, const LayoutAttributes &b) { return a.zIndex < b.zIndex; });
    QSet<IndexPath> wanted;
    for (const LayoutAttributes &a : std::as_const(attributes))
        wanted.insert(a.indexPath);
    // Cells whose index paths are no longer visible go back to the pools and lose their stored
    // zIndex.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (!wanted.contains(it.key())) {
            recycle(it.value());
            m_zIndex.remove(it.key());
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }
    bool restack = false;
    for (const LayoutAttributes &a : std::as_const(attributes)) {
        CollectionViewCell *cell = m_visible.value(a.indexPath);
        if (!cell && m_dataSource) {
            cell = m_dataSource->cellForItem(this, a.indexPath);
            if (cell) {
                if (cell->parentWidget() != viewport())
                    cell->setParent(viewport());
                // A cell dequeued from a pool is removed from every pool, so no widget is both
                // pooled and visible.
                for (QList<CollectionViewCell *> &pool : m_pool)
                    pool.removeOne(cell);
                cell->m_indexPath = a.indexPath;
                m_visible.insert(a.indexPath, cell);
                restack = true;
            }
        }
        if (!cell)
            continue;
        // The contains() check covers a new entry with zIndex 0, which value() alone would treat
        // as unchanged.
        if (m_zIndex.value(a.indexPath, 0) != a.zIndex || !m_zIndex.contains(a.indexPath)) {
            m_zIndex.insert(a.indexPath, a.zIndex);
            restack = true;
        }
        // Frames are in content coordinates, so subtracting the offset gives viewport coordinates.
        cell->setGeometry(a.frame.translated(-offset).toAlignedRect());
        cell->show();
    }
    if (restack) {
        // New widgets land on top; put the raised ones (pinned headers) back above them.
        for (const LayoutAttributes &a : std::as_const(attributes)) {
            if (a.zIndex != 0) {
                if (CollectionViewCell *cell = m_visible.value(a.indexPath))
                    cell->raise();
            }
        }
    }
    m_inLayout = false;
}

void CollectionView::reloadData()
{
    for (CollectionViewCell *cell : std::as_const(m_visible))
        recycle(cell);
    m_visible.clear();
    m_zIndex.clear();
    m_itemCounts.clear();
    // Negative counts from the data source are treated as zero.
    const int sections = m_dataSource ? qMax(0, m_dataSource->numberOfSections(this)) : 0;
    for (int s = 0; s < sections; ++s)
        m_itemCounts.push_back(qMax(0, m_dataSource->numberOfItems(this, s)));
    relayout(true);
}

// Only visible cells are dropped, and only they are asked again without re-preparing the layout.
// Items off screen are rebuilt when they scroll in.
void CollectionView::reloadItems(const QList<IndexPath> &indexPaths)
{
    for (const IndexPath &p : indexPaths) {
        if (CollectionViewCell *cell = m_visible.take(p)) {
            recycle(cell);
            m_zIndex.remove(p);
        }
    }
    relayout(false);
}

void CollectionView::invalidateLayout()
{
    relayout(true);
}

void CollectionView::scrollToItem(const IndexPath &indexPath)
{
    if (!m_layout)
        return;
    const auto attributes = m_layout->layoutAttributesForItem(indexPath);
    if (!attributes)
        return;
    // Scrolls as little as needed. Example: bounds y 0 to 600 and a frame from 650 to 750 give a
    // target y of 150, bringing the frame's bottom to the page's bottom.
    const QRectF frame = attributes->frame;
    const QRectF bounds(contentOffset(), boundsSize());
    QPointF target = bounds.topLeft();
    if (frame.left() < bounds.left())
        target.setX(frame.left());
    else if (frame.right() > bounds.right())
        target.setX(frame.right() - bounds.width());
    if (frame.top() < bounds.top())
        target.setY(frame.top());
    else if (frame.bottom() > bounds.bottom())
        target.setY(frame.bottom() - bounds.height());
    setContentOffset(target);
}

std::optional<IndexPath> CollectionView::indexPathForItemAt(const QPoint &viewportPoint) const
{
    if (!m_layout)
        return std::nullopt;
    const QPointF point = QPointF(viewportPoint) + contentOffset();
    // Asks for attributes in a 1x1 rect at the point. The hit with the highest zIndex wins, so a
    // pinned header beats an item under it.
    const QList<LayoutAttributes> hits =
        m_layout->layoutAttributesForElements(QRectF(point, QSizeF(1, 1)));
    std::optional<LayoutAttributes> best;
    for (const LayoutAttributes &a : hits) {
        const IndexPath &p = a.indexPath;
        if (p.row < 0 || p.row >= numberOfItems(p.section) || !a.frame.contains(point))
            continue;
        if (!best || a.zIndex > best->zIndex)
            best = a;
    }
    return best ? std::optional<IndexPath>(best->indexPath) : std::nullopt;
}

CollectionViewCell *CollectionView::cellForItem(const IndexPath &indexPath) const
{
    return m_visible.value(indexPath);
}

QList<CollectionViewCell *> CollectionView::visibleCells() const
{
    QList<IndexPath> paths = m_visible.keys();
    // Sorted by IndexPath, independent of the hash order of m_visible.
    std::sort(paths.begin(), paths.end());
    QList<CollectionViewCell *> cells;
    for (const IndexPath &p : paths)
        cells.append(m_visible.value(p));
    return cells;
}

QList<IndexPath> CollectionView::indexPathsForVisibleItems() const
{
    QList<IndexPath> paths = m_visible.keys();
    std::sort(paths.begin(), paths.end());
    return paths;
}

int CollectionView::cellWidgetCount() const
{
    // Counts visible and pooled cells. Cells already handed to deleteLater() are not counted.
    int count = int(m_visible.size());
    for (const QList<CollectionViewCell *> &pool : m_pool)
        count += int(pool.size());
    return count;
}

// Returns false for rows beyond the cached counts or with no attributes. Otherwise the item is
// scrolled into view before the delegate is told.
bool CollectionView::tapItem(const IndexPath &indexPath)
{
    if (!m_layout || indexPath.row < 0 || indexPath.row >= numberOfItems(indexPath.section) ||
        !m_layout->layoutAttributesForItem(indexPath))
        return false;
    scrollToItem(indexPath);
    if (m_delegate)
        m_delegate->didSelectItem(this, indexPath);
    return true;
}

bool CollectionView::longPressItem(const IndexPath &indexPath)
{
    if (!m_layout || indexPath.row < 0 || indexPath.row >= numberOfItems(indexPath.section) ||
        !m_layout->layoutAttributesForItem(indexPath))
        return false;
    scrollToItem(indexPath);
    if (m_delegate)
        m_delegate->didLongPressItem(this, indexPath);
    return true;
}

void CollectionView::cellPressed(CollectionViewCell *cell)
{
    m_pressed = cell->indexPath();
    m_pressedAt = Clock::now();
}

void CollectionView::cellReleased(CollectionViewCell *cell, bool inside)
{
    if (!m_pressedAt.isValid())
        return;
    // Told apart when the press ends: a long press is a hold, never also a tap.
    const qint64 held = m_pressedAt.msecsTo(Clock::now());
    m_pressedAt = QDateTime();
    // The press is already cleared, so a release outside the cell or on another item ends it with
    // no delegate call.
    if (!inside || cell->indexPath() != m_pressed || !m_delegate)
        return;
    // Example: a minimum of 0.5 s becomes 500 ms. A 600 ms hold is a long press, and a 300 ms one
    // is a selection.
    if (held >= qRound64(m_minimumPressDuration * 1000))
        m_delegate->didLongPressItem(this, m_pressed);
    else
        m_delegate->didSelectItem(this, m_pressed);
}

// A point with no item under it is reported as a long press outside the items.
void CollectionView::longPressAt(const QPoint &viewportPoint)
{
    if (const std::optional<IndexPath> item = indexPathForItemAt(viewportPoint)) {
        longPressItem(*item);
        return;
    }
    if (m_delegate)
        m_delegate->didLongPressOutsideItems(this);
}

bool CollectionView::viewportEvent(QEvent *event)
{
    // The cells take the presses on items; what reaches the viewport fell outside them.
    if (event->type() == QEvent::MouseButtonPress) {
        m_offPressAt = Clock::now();
        m_offPressPoint = static_cast<QMouseEvent *>(event)->position().toPoint();
    } else if (event->type() == QEvent::MouseButtonRelease && m_offPressAt.isValid()) {
        const qint64 held = m_offPressAt.msecsTo(Clock::now());
        m_offPressAt = QDateTime();
        const QPoint at = static_cast<QMouseEvent *>(event)->position().toPoint();
        // A press that travelled was a drag of the grid, not a hold.
        const bool still = (at - m_offPressPoint).manhattanLength() <
                           QGuiApplication::styleHints()->startDragDistance();
        if (held >= qRound64(m_minimumPressDuration * 1000) && still &&
            !indexPathForItemAt(m_offPressPoint) && m_delegate)
            m_delegate->didLongPressOutsideItems(this);
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Re-prepares the layout only when it asks to for the new bounds. didScroll is not sent while an
// outer relayout is running, as happens when its own range clamp moves the offset.
void CollectionView::scrollContentsBy(int, int)
{
    const bool prepare = m_layout && m_layout->shouldInvalidateLayoutForBoundsChange(
                                         QRectF(contentOffset(), boundsSize()));
    relayout(prepare);
    if (m_delegate && !m_inLayout)
        m_delegate->didScroll(this);
}

void CollectionView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    const bool prepare = m_layout && m_layout->shouldInvalidateLayoutForBoundsChange(
                                         QRectF(contentOffset(), boundsSize()));
    relayout(prepare);
}

void CollectionView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // From now on pageSize() uses the real viewport size.
    m_shownOnce = true;
    relayout(false);
}

} // namespace platform
