/*
 * Lays out the week grid as a table of equal cells: the first row of cells is held at the top of
 * the visible area, the first column at its left edge, and the top-left corner cell is drawn above
 * both. buildItemAttributes computes every frame in one pass, using the cell sizes from
 * computeItemsSize. After that, prepare only slides the pinned frames to the current scroll
 * offset. It rebuilds everything only when the number of sections or the visible size changes.
 * Because shouldInvalidateLayoutForBoundsChange always returns true, each scroll step calls
 * prepare again, which keeps the pinned cells in place.
 */
#include "CustomCollectionViewLayout.h"

#include "platform/CollectionView.h"

#include <cmath>

namespace calendar {

using platform::IndexPath;
using platform::LayoutAttributes;

// Widens a rectangle outward to whole points: the left and top edges are floored, the right and
// bottom edges are ceiled. For example, (141.857, 0, 140.857, 100) becomes (141, 0, 142, 100), so
// neighbouring cells never leave a fractional seam between them.
static QRectF integral(const QRectF &r)
{
    const qreal left = std::floor(r.left());
    const qreal top = std::floor(r.top());
    const qreal right = std::ceil(r.right());
    const qreal bottom = std::ceil(r.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

void CustomCollectionViewLayout::computeItemsSize()
{
    const QSizeF bounds = boundsSize();
    // Records the visible size these cell sizes belong to, so that buildItemAttributes and prepare
    // can tell when a resize has made them stale.
    m_sizedFor = bounds;
    m_itemsSize.clear();
    // For example, a 1000 by 600 view gives cells of 140.857 by 100; every column gets this same
    // size.
    const QSizeF size(bounds.width() / 7.0 - 2.0, bounds.height() / 6.0);
    for (int i = 0; i < numberOfColumns; ++i)
        m_itemsSize.append(size);
}

void CustomCollectionViewLayout::buildItemAttributes()
{
    // Recomputes the sizes when the column count has changed or the view has been resized since
    // the last computation.
    if (m_itemsSize.size() != numberOfColumns || m_sizedFor != boundsSize())
        computeItemsSize();

    m_itemAttributes.clear();
    const QPointF offset = contentOffset();
    qreal x = 0, y = 0, contentWidth = 0;
    const int sections = numberOfSections();
    for (int s = 0; s < sections; ++s) {
        QList<LayoutAttributes> row;
        row.reserve(numberOfColumns);
        qreal rowHeight = 0;
        for (int i = 0; i < numberOfColumns; ++i) {
            const QSizeF size = m_itemsSize.at(i);
            LayoutAttributes attributes;
            attributes.indexPath = IndexPath::forItem(i, s);
            QRectF frame = integral(QRectF(x, y, size.width(), size.height()));
            // Every cell of row 0 is lifted to the scroll offset's y. Its corner cell (column 0)
            // gets the higher z index, so the corner stays above both the pinned row and the
            // pinned column.
            if (s == 0) {
                attributes.zIndex = i == 0 ? kCornerZIndex : kPinnedZIndex;
                frame.moveTop(offset.y());
            } else if (i == 0) {
                attributes.zIndex = kPinnedZIndex;
            }
            if (i == 0)
                frame.moveLeft(offset.x());
            attributes.frame = frame;
            row.append(attributes);
            x += size.width() + 1;
            rowHeight = size.height();
        }
        // contentWidth is taken after the last column's step, so it includes that column's
        // trailing one-point gap.
        contentWidth = std::max(contentWidth, x);
        x = 0;
        y += rowHeight + 1;
        m_itemAttributes.append(row);
    }
    // With zero columns every row is empty, so the content size keeps its previous value.
    if (!m_itemAttributes.isEmpty() && !m_itemAttributes.last().isEmpty()) {
        const LayoutAttributes &last = m_itemAttributes.last().last();
        // The bottom edge of the unpinned frame: the last row never moves.
        m_contentSize = QSizeF(contentWidth, last.frame.bottom());
        // With a single row, the last frame was moved to offset.y, so its bottom would count the
        // scroll offset; the row's own height is used instead.
        if (m_itemAttributes.size() == 1)
            m_contentSize.setHeight(last.frame.height());
    }
}

QSizeF CustomCollectionViewLayout::collectionViewContentSize() const
{
    // The header row alone has no row to keep clear.
    if (m_itemAttributes.size() < 2)
        return m_contentSize;
    return QSizeF(m_contentSize.width(), m_contentSize.height() + m_bottomClearance);
}

void CustomCollectionViewLayout::prepare()
{
    const int sections = numberOfSections();
    if (!collectionView() || sections == 0)
        return;
    // A change in the section count or in the visible size needs a full rebuild; otherwise the
    // frames are reused as they are.
    if (m_itemAttributes.size() != sections || m_sizedFor != boundsSize()) {
        buildItemAttributes();
        return;
    }
    const QPointF offset = contentOffset();
    for (int s = 0; s < sections; ++s) {
        QList<LayoutAttributes> &row = m_itemAttributes[s];
        const int items = std::min<int>(numberOfItems(s), int(row.size()));
        for (int i = 0; i < items; ++i) {
            // In the rows after the first, only column 0 is pinned, so the loop stops at the
            // second item.
            if (s != 0 && i != 0)
                break;
            QRectF &frame = row[i].frame;
            if (s == 0)
                frame.moveTop(offset.y());
            if (i == 0)
                frame.moveLeft(offset.x());
        }
    }
}

// Scans every frame in turn; pinned frames are tested at their current, scrolled position.
QList<LayoutAttributes>
CustomCollectionViewLayout::layoutAttributesForElements(const QRectF &rect) const
{
    QList<LayoutAttributes> result;
    for (const QList<LayoutAttributes> &row : m_itemAttributes) {
        for (const LayoutAttributes &attributes : row) {
            if (attributes.frame.intersects(rect))
                result.append(attributes);
        }
    }
    return result;
}

std::optional<LayoutAttributes>
CustomCollectionViewLayout::layoutAttributesForItem(const IndexPath &indexPath) const
{
    // Returns nothing for a section or an item outside the built attributes, rather than indexing
    // past the end.
    if (indexPath.section < 0 || indexPath.section >= m_itemAttributes.size())
        return std::nullopt;
    const QList<LayoutAttributes> &row = m_itemAttributes.at(indexPath.section);
    if (indexPath.item() < 0 || indexPath.item() >= row.size())
        return std::nullopt;
    return row.at(indexPath.item());
}

// Every bounds change, scrolling included, invalidates the layout, so prepare runs again and moves
// the pinned cells.
bool CustomCollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const QRectF &) const
{
    return true;
}

} // namespace calendar
