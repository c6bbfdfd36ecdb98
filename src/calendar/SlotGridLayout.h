/*
 * Declares the grid layout whose frames come from itemSize and spacing. Set these before prepare
 * runs, because the frames and the content size stay cached until the next prepare.
 */
#pragma once

// Fixed-size slot cells in rows that wrap at the grid's width.

#include "platform/CollectionViewLayout.h"

#include <QSizeF>

namespace calendar {

class SlotGridLayout : public platform::CollectionViewLayout
{
public:
    QSizeF itemSize{120, 46};
    qreal spacing = 10;

    void prepare() override;
    QSizeF collectionViewContentSize() const override { return m_contentSize; }
    QList<platform::LayoutAttributes>
    layoutAttributesForElements(const QRectF &rect) const override;
    std::optional<platform::LayoutAttributes>
    layoutAttributesForItem(const platform::IndexPath &indexPath) const override;

private:
    QList<platform::LayoutAttributes> m_items;
    QSizeF m_contentSize;
};

} // namespace calendar
