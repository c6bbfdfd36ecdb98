/*
 * Lays out section 0's items as a left-to-right grid of fixed-size cells. prepare computes and
 * caches every frame and the content size, and the two queries only read that cache, so prepare
 * must run again after the item count or the width changes.
 */
#include "SlotGridLayout.h"

#include <cmath>

namespace calendar {

void SlotGridLayout::prepare()
{
    m_items.clear();
    const qreal width = std::max(boundsSize().width(), itemSize.width());
    // Counts the cells that fit, with one spacing fewer than cells: at width 400 with 120-wide
    // cells and spacing 10, (400+10)/130 gives 3, and the result is never below 1.
    const int perRow = std::max(1, int((width + spacing) / (itemSize.width() + spacing)));
    const int count = numberOfSections() > 0 ? numberOfItems(0) : 0;
    for (int i = 0; i < count; ++i) {
        platform::LayoutAttributes a;
        a.indexPath = platform::IndexPath::forItem(i, 0);
        a.frame = QRectF((i % perRow) * (itemSize.width() + spacing),
                         (i / perRow) * (itemSize.height() + spacing), itemSize.width(),
                         itemSize.height());
        m_items.append(a);
    }
    const int rows = (count + perRow - 1) / perRow;
    m_contentSize = QSizeF(width, rows == 0 ? 0 : rows * itemSize.height() + (rows - 1) * spacing);
}

QList<platform::LayoutAttributes>
SlotGridLayout::layoutAttributesForElements(const QRectF &rect) const
{
    QList<platform::LayoutAttributes> result;
    for (const platform::LayoutAttributes &a : m_items) {
        if (a.frame.intersects(rect))
            result.append(a);
    }
    return result;
}

std::optional<platform::LayoutAttributes>
SlotGridLayout::layoutAttributesForItem(const platform::IndexPath &indexPath) const
{
    if (indexPath.section != 0 || indexPath.item() < 0 || indexPath.item() >= m_items.size())
        return std::nullopt;
    return m_items.at(indexPath.item());
}

} // namespace calendar
