/*
 * Defaults and grid access for layouts. Each query forwards to the grid that set m_collectionView,
 * and gives zero or empty while there is none.
 */
#include "CollectionViewLayout.h"

#include "CollectionView.h"

namespace platform {

CollectionViewLayout::~CollectionViewLayout() = default;

bool CollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const QRectF &) const
{
    // By default a scroll or resize does not prepare the layout again; only subclasses that track
    // the offset need it.
    return false;
}

void CollectionViewLayout::invalidateLayout()
{
    // Does nothing before the layout is set on a grid.
    if (m_collectionView)
        m_collectionView->invalidateLayout();
}

QPointF CollectionViewLayout::contentOffset() const
{
    return m_collectionView ? m_collectionView->contentOffset() : QPointF();
}

QSizeF CollectionViewLayout::boundsSize() const
{
    return m_collectionView ? m_collectionView->boundsSize() : QSizeF();
}

int CollectionViewLayout::numberOfSections() const
{
    return m_collectionView ? m_collectionView->numberOfSections() : 0;
}

int CollectionViewLayout::numberOfItems(int section) const
{
    return m_collectionView ? m_collectionView->numberOfItems(section) : 0;
}

} // namespace platform
