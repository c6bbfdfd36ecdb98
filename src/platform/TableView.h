#pragma once

// A virtualized list like UITableView: only the rows in view exist as widgets (plus a small
// reuse pool), so a table of 100,000 rows costs as much as one of twenty. Rows come from a
// TableViewDataSource through registered cell factories; a TableViewDelegate answers heights,
// selection and the swipe actions of each row.
//
//     table->registerCell("homeTVCell", [] { return new HomeCell; });  // table takes ownership
//     table->setDataSource(this);
//     TableViewCell *MyScreen::cellForRow(TableView *t, const IndexPath &p) {
//         auto *cell = static_cast<HomeCell *>(t->dequeueReusableCell("homeTVCell", p));
//         cell->configure(records[p.row]);
//         return cell;
//     }
//
// Swipe actions: a horizontal drag on a row (mouse or touch) asks the delegate for that edge's
// actions at that moment and reveals them as buttons; a tap on a button runs its handler and
// closes the drawer, a tap elsewhere closes it. A long press or right-click on a row opens a menu
// of the same actions. reloadData() closes an open drawer.

#include "ContextualAction.h"
#include "IndexPath.h"
#include "TableViewCell.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QTimer;

namespace platform {

class TableView;
class SwipeDrawer;

// Non-owning: the data source and delegate must outlive their use by the table (usually the
// screen that owns the table).
class TableViewDataSource
{
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView *) { return 1; }
    virtual int numberOfRows(TableView *tableView, int section) = 0;
    // Return a cell from tableView->dequeueReusableCell(...), configured for the row. Null
    // leaves the row blank.
    virtual TableViewCell *cellForRow(TableView *tableView, const IndexPath &indexPath) = 0;
};

class TableViewDelegate
{
public:
    virtual ~TableViewDelegate() = default;
    // TableView::AutomaticDimension (the default): measured from the cell (heightForWidth or
    // sizeHint) when it first shows; estimatedRowHeight until then.
    virtual int heightForRow(TableView *, const IndexPath &);
    virtual void didSelectRow(TableView *, const IndexPath &) {}
    virtual SwipeActionsConfiguration leadingSwipeActions(TableView *, const IndexPath &)
    {
        return {};
    }
    virtual SwipeActionsConfiguration trailingSwipeActions(TableView *, const IndexPath &)
    {
        return {};
    }
};

class TableView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int AutomaticDimension = -1;
    using Edge = SwipeEdge;
    enum class ScrollPosition { None, Top, Middle, Bottom };
    // Makes a new, unconfigured cell; the table owns what it returns.
    using CellFactory = std::function<TableViewCell *()>;

    explicit TableView(QWidget *parent = nullptr);
    ~TableView() override;

    void setDataSource(TableViewDataSource *dataSource);
    TableViewDataSource *dataSource() const { return m_dataSource; }
    void setDelegate(TableViewDelegate *delegate);
    TableViewDelegate *delegate() const { return m_delegate; }

    void registerCell(const QString &identifier, CellFactory factory);
    // A pooled cell of that kind, or a new one from its factory; null (and a warning) when the
    // identifier was never registered.
    TableViewCell *dequeueReusableCell(const QString &identifier, const IndexPath &indexPath);

    void setEstimatedRowHeight(int height);
    int estimatedRowHeight() const { return m_estimatedRowHeight; }
    // Used when no delegate is set or it answers a fixed height; AutomaticDimension by default.
    void setRowHeight(int height);

    // Asks the data source again for everything; the scroll position is kept where possible.
    void reloadData();
    // Re-asks only these rows (visible ones get their cell again; heights are re-measured).
    void reloadRows(const QList<IndexPath> &indexPaths);
    // Rows were added to (paths as they are now) or taken from (paths as they were) the data
    // source: only those rows are asked for or dropped; the other cells, the scroll position, the
    // selection and an open swipe stay with their rows. Counts that do not add up to the data
    // source's afterwards make the table reload everything.
    void insertRows(const QList<IndexPath> &indexPaths);
    void deleteRows(const QList<IndexPath> &indexPaths);
    // Several changes as one: between the two calls deleteRows (paths as they were) comes first,
    // then insertRows (paths as they are now), then reloadRows (paths as they are now); the
    // cells are laid out once, at endUpdates.
    void beginUpdates();
    void endUpdates();

    // Builds up to `count` cells of that kind ahead of need (hidden, styled), so a first load
    // only fills them; for idle moments such as waiting for the data.
    void prepareCells(const QString &identifier, int count);

    int numberOfSections() const { return int(m_sectionStarts.size()) - 1; }
    int numberOfRows(int section) const;

    void scrollToRow(const IndexPath &indexPath, ScrollPosition position = ScrollPosition::None);
    // Viewport coordinates.
    std::optional<IndexPath> indexPathForRow(const QPoint &viewportPoint) const;
    QRect rectForRow(const IndexPath &indexPath) const;
    // Only visible rows have a cell; null otherwise.
    TableViewCell *cellForRowAtIndexPath(const IndexPath &indexPath) const;
    QList<TableViewCell *> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleRows() const;
    // Every cell widget the table holds, visible or pooled.
    int cellWidgetCount() const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    void selectRow(const IndexPath &indexPath);
    void deselectRow(const IndexPath &indexPath);

    // --- swipe actions -------------------------------------------------------------------------
    // The configuration as a swipe on that row would offer it now (asks the delegate).
    SwipeActionsConfiguration swipeActions(const IndexPath &indexPath, Edge edge);
    // Opens the drawer like a drag would; false when the row offers nothing on that edge.
    bool openSwipe(const IndexPath &indexPath, Edge edge);
    void closeSwipe();
    bool isSwipeOpen() const;
    std::optional<IndexPath> swipedRow() const;
    // The buttons of the open drawer, outermost first; empty when closed.
    QList<QAbstractButton *> visibleSwipeButtons() const;
    // Opens the drawer and taps the button titled `title`; false (drawer closed) when absent.
    bool triggerSwipeAction(const IndexPath &indexPath, Edge edge, const QString &title);
    // Taps the row: selects it and tells the delegate, like a click.
    bool tapRow(const IndexPath &indexPath);
    // The menu a long press or right-click opened (object name "swipeActionsMenu"), if open.
    QMenu *actionMenu() const { return m_actionMenu; }
    // Opens that menu for the row at a screen position; what long press and right-click call.
    bool showActionMenu(const IndexPath &indexPath, const QPoint &globalPos);

signals:
    void swipeOpened(const platform::IndexPath &indexPath, platform::SwipeEdge edge);
    void swipeClosed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Gesture;
    struct Swipe;

    // The viewport's size, also before the first show, when the viewport is not laid out yet.
    QSize pageSize() const;
    int flatIndex(const IndexPath &indexPath) const;
    IndexPath pathForFlat(int flat) const;
    int flatRowCount() const { return int(m_heights.size()); }
    void rebuildRows();
    void insertFlat(int section, int row);
    void deleteFlat(int flat);
    void checkCountsAfterUpdate();
    void recomputeOffsets();
    int rowHeightFor(const IndexPath &indexPath) const;
    void layoutCells();
    void updateScrollBar();
    void recycle(TableViewCell *cell, bool hide = true);
    TableViewCell *makeCell(int flat);
    void watch(QWidget *widget);
    void runAction(const ContextualAction &action, QWidget *source);
    void positionSwipe();
    void setSwipeOffset(int offset);
    void finishDrag();
    bool beginSwipe(int flat, Edge edge);
    void longPressTimeout();

    TableViewDataSource *m_dataSource = nullptr;
    TableViewDelegate *m_delegate = nullptr;
    QHash<QString, CellFactory> m_factories;
    QHash<QString, QList<TableViewCell *>> m_pool;
    QHash<int, TableViewCell *> m_visible; // flat row -> cell
    std::vector<int> m_sectionStarts{0};   // flat index of each section's first row, plus end
    std::vector<int> m_heights;            // per flat row
    std::vector<bool> m_automatic;         // height measured from the cell
    std::vector<bool> m_measured;          // automatic heights already measured
    std::vector<qint64> m_offsets;         // top of each flat row, plus total height
    bool m_offsetsDirty = true;
    bool m_inLayout = false;
    int m_updateDepth = 0;
    int m_estimatedRowHeight = 44;
    int m_rowHeight = AutomaticDimension;
    std::optional<IndexPath> m_selected;
    std::unique_ptr<Gesture> m_gesture;
    std::unique_ptr<Swipe> m_swipe;
    QPointer<QMenu> m_actionMenu;
    QTimer *m_longPressTimer = nullptr;
};

} // namespace platform
