#pragma once

// Where every item of a CollectionView goes. Subclass it: prepare() computes frames (in content
// coordinates, the grid's top-left at 0,0), the grid then asks for the content size and for the
// items in the visible rectangle. Items with a higher zIndex are drawn above lower ones.
//
// A layout that returns true from shouldInvalidateLayoutForBoundsChange is prepared again on
// every scroll step, which is how pinned headers follow contentOffset().

#include "IndexPath.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace platform {

class CollectionView;

struct LayoutAttributes
{
    IndexPath indexPath;
    QRectF frame;
    int zIndex = 0;
};

class CollectionViewLayout
{
public:
    virtual ~CollectionViewLayout();

    // Null until the layout is set on a grid.
    CollectionView *collectionView() const { return m_collectionView; }

    virtual void prepare() {}
    virtual QSizeF collectionViewContentSize() const = 0;
    // Every item whose frame intersects `rect` (content coordinates).
    virtual QList<LayoutAttributes> layoutAttributesForElements(const QRectF &rect) const = 0;
    virtual std::optional<LayoutAttributes> layoutAttributesForItem(const IndexPath &p) const = 0;
    // `newBounds` is the visible rectangle in content coordinates after a scroll or resize.
    virtual bool shouldInvalidateLayoutForBoundsChange(const QRectF &newBounds) const;

    // Asks the grid to prepare this layout again and place its cells.
    void invalidateLayout();

protected:
    // Conveniences over collectionView(); zero/empty without a grid.
    QPointF contentOffset() const;
    QSizeF boundsSize() const;
    int numberOfSections() const;
    int numberOfItems(int section) const;

private:
    friend class CollectionView;
    CollectionView *m_collectionView = nullptr;
};

} // namespace platform
