#pragma once

// A virtualized grid like UICollectionView with a custom layout: only cells whose frame meets
// the visible rectangle exist as widgets (plus a reuse pool). The layout decides every frame and
// z-order; the data source fills cells obtained from dequeueReusableCell.
//
//     grid->setCollectionViewLayout(std::make_unique<WeekLayout>());
//     grid->registerCell("contentCell", [] { return new ContentCell; });
//     grid->setDataSource(this);
//     grid->setDelegate(this);

#include "CollectionViewCell.h"
#include "CollectionViewLayout.h"
#include "IndexPath.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QHash>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

class CollectionView;

// Non-owning, like TableViewDataSource.
class CollectionViewDataSource
{
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView *) { return 1; }
    virtual int numberOfItems(CollectionView *collectionView, int section) = 0;
    // Return a cell from collectionView->dequeueReusableCell(...), configured. Null: blank.
    virtual CollectionViewCell *cellForItem(CollectionView *collectionView,
                                            const IndexPath &indexPath) = 0;
};

class CollectionViewDelegate
{
public:
    virtual ~CollectionViewDelegate() = default;
    virtual void didSelectItem(CollectionView *, const IndexPath &) {}
    virtual void didLongPressItem(CollectionView *, const IndexPath &) {}
    // A long press that began where no item is (between or after them).
    virtual void didLongPressOutsideItems(CollectionView *) {}
    virtual void didScroll(CollectionView *) {}
};

class CollectionView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    using CellFactory = std::function<CollectionViewCell *()>;

    explicit CollectionView(QWidget *parent = nullptr);
    ~CollectionView() override;

    void setCollectionViewLayout(std::unique_ptr<CollectionViewLayout> layout);
    CollectionViewLayout *collectionViewLayout() const { return m_layout.get(); }
    void setDataSource(CollectionViewDataSource *dataSource);
    CollectionViewDataSource *dataSource() const { return m_dataSource; }
    void setDelegate(CollectionViewDelegate *delegate) { m_delegate = delegate; }
    CollectionViewDelegate *delegate() const { return m_delegate; }

    void registerCell(const QString &identifier, CellFactory factory);
    CollectionViewCell *dequeueReusableCell(const QString &identifier, const IndexPath &indexPath);

    // Re-reads counts, prepares the layout and refills every visible cell.
    void reloadData();
    // Refills only these cells (those visible); the others are left untouched.
    void reloadItems(const QList<IndexPath> &indexPaths);
    // Prepares the layout again and places the cells, without refilling them.
    void invalidateLayout();

    int numberOfSections() const { return int(m_itemCounts.size()); }
    int numberOfItems(int section) const;

    QPointF contentOffset() const;
    void setContentOffset(const QPointF &offset);
    QSizeF boundsSize() const;
    QSizeF contentSize() const;
    // Scrolls the least needed to show the item whole.
    void scrollToItem(const IndexPath &indexPath);

    // Viewport coordinates; the topmost item (highest zIndex) wins.
    std::optional<IndexPath> indexPathForItemAt(const QPoint &viewportPoint) const;
    // Only visible items have a cell; null otherwise.
    CollectionViewCell *cellForItem(const IndexPath &indexPath) const;
    QList<CollectionViewCell *> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleItems() const;
    int cellWidgetCount() const;

    // A press on an item held this long (seconds, by platform::Clock) is a long press, reported
    // when it ends; a shorter one is a tap. 0.5 s unless set.
    void setMinimumPressDuration(double seconds) { m_minimumPressDuration = seconds; }
    double minimumPressDuration() const { return m_minimumPressDuration; }

    // Test API: act as a tap / long press on the item's cell; false when it is not laid out.
    bool tapItem(const IndexPath &indexPath);
    bool longPressItem(const IndexPath &indexPath);
    // Test API: a long press at a viewport point, on an item or off every item.
    void longPressAt(const QPoint &viewportPoint);

protected:
    bool viewportEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class CollectionViewCell;
    void relayout(bool prepare);
    // Once shown, the viewport's own size also while hidden (another tab is shown): a reload
    // meanwhile must not clamp the offset against a larger page.
    QSize pageSize() const;
    void updateScrollBars();
    void recycle(CollectionViewCell *cell);
    void cellPressed(CollectionViewCell *cell);
    void cellReleased(CollectionViewCell *cell, bool inside);

    std::unique_ptr<CollectionViewLayout> m_layout;
    CollectionViewDataSource *m_dataSource = nullptr;
    CollectionViewDelegate *m_delegate = nullptr;
    QHash<QString, CellFactory> m_factories;
    QHash<QString, QList<CollectionViewCell *>> m_pool;
    QHash<IndexPath, CollectionViewCell *> m_visible;
    QHash<IndexPath, int> m_zIndex;
    std::vector<int> m_itemCounts;
    bool m_inLayout = false;
    bool m_shownOnce = false;
    IndexPath m_pressed;
    QDateTime m_pressedAt;
    // A press on the viewport itself, off every cell: when and where it began.
    QDateTime m_offPressAt;
    QPoint m_offPressPoint;
    double m_minimumPressDuration = 0.5;
};

} // namespace platform
