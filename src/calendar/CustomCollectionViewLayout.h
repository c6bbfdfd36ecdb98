#pragma once

// The week grid's layout: equal cells one point apart, the first row (day headers) pinned to
// the top of the visible area and the first column (slot times) pinned to its left edge, the
// corner above both. Frames are computed once and kept; a scroll step only moves the pinned
// cells, in place.

#include "platform/CollectionViewLayout.h"

#include <QList>
#include <QSizeF>

#include <algorithm>

namespace calendar {

class CustomCollectionViewLayout : public platform::CollectionViewLayout
{
public:
    static constexpr int kCornerZIndex = 1024;
    static constexpr int kPinnedZIndex = 1023;

    int numberOfColumns = 0;
    const bool shouldPinFirstColumn = true;
    const bool shouldPinFirstRow = true;

    void prepare() override;
    QSizeF collectionViewContentSize() const override;
    QList<platform::LayoutAttributes>
    layoutAttributesForElements(const QRectF &rect) const override;
    std::optional<platform::LayoutAttributes>
    layoutAttributesForItem(const platform::IndexPath &indexPath) const override;
    bool shouldInvalidateLayoutForBoundsChange(const QRectF &newBounds) const override;

    // Cell sizes from the grid's visible size: a seventh of the width (less 2) by a sixth of the
    // height, for each column.
    void computeItemsSize();
    void buildItemAttributes();

    // Room under the last row, so that it can scroll clear of what floats over the grid's
    // bottom edge. The caller relayouts the grid after changing it.
    void setBottomClearance(qreal height) { m_bottomClearance = std::max<qreal>(0, height); }
    qreal bottomClearance() const { return m_bottomClearance; }

    const QList<QSizeF> &itemsSize() const { return m_itemsSize; }
    const QList<QList<platform::LayoutAttributes>> &itemAttributes() const
    {
        return m_itemAttributes;
    }

private:
    QList<QList<platform::LayoutAttributes>> m_itemAttributes;
    QList<QSizeF> m_itemsSize;
    QSizeF m_contentSize{0, 0};
    // The visible size the cell sizes were computed for; a resized window recomputes them.
    QSizeF m_sizedFor;
    qreal m_bottomClearance = 0;
};

} // namespace calendar
