/*
 * A virtualised table on a scroll area. The data source gives section and row counts and cells,
 * but only rows in view have live cell widgets; these are held in m_visible by flat row, and other
 * cells go to per-identifier reuse pools. Heights and measured or automatic flags are parallel
 * vectors by flat row, with prefix-sum offsets rebuilt lazily when marked dirty. layoutCells joins
 * scroll position, measuring and placing. An event filter on each cell and its children turns
 * presses into taps, long-press menus and swipes that uncover a drawer of action buttons.
 */
#include "TableView.h"

#include "TouchScroll.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <climits>

namespace platform {

namespace {
// Above this many idle cells of one identifier, recycled cells are deleted instead of pooled.
constexpr int kMaxPooledPerIdentifier = 32;
constexpr int kActionIconSize = 28;
constexpr int kMinActionWidth = 88;
// A drag past this share of the page width runs the first action when the configuration allows it;
// on an 800-pixel-wide viewport the threshold is 480.
constexpr double kFullSwipeFraction = 0.6;
// Action images are drawn dark for light backgrounds (menus, rows); on the coloured button
// they show in white.
QIcon whiteIcon(const QIcon &icon, qreal dpr)
{
    if (icon.isNull())
        return {};
    // Rendered at the action icon size and the device pixel ratio; SourceIn keeps the icon's alpha
    // and replaces its colour, so transparent parts stay transparent.
    QPixmap pixmap = icon.pixmap(QSize(kActionIconSize, kActionIconSize), dpr);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), Qt::white);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

int TableViewDelegate::heightForRow(TableView *, const IndexPath &)
{
    // The default leaves the decision to the table's own row height in rowHeightFor.
    return TableView::AutomaticDimension;
}

// The one press being tracked: the widget that got it, where and when it began (to recognise the
// same press when it is forwarded again), its flat row, and whether it became a swipe, a long
// press or a press that only closes a drawer. baseOffset is the drawer's offset when the press
// began on an open drawer.
struct TableView::Gesture
{
    bool active = false;
    QPointer<QWidget> receiver;
    QPoint startGlobal;
    quint64 timestamp = 0;
    int flat = -1;
    bool swiping = false;
    bool consumed = false; // the press only closes an open drawer
    bool longPressed = false;
    int baseOffset = 0;
};

// The single drawer being dragged or open: its row and edge, the actions asked for when the swipe
// began, the drawer widget and its buttons, their summed width, and the cell's current horizontal
// offset (negative for a trailing drawer).
struct TableView::Swipe
{
    int flat = -1;
    Edge edge = Edge::Trailing;
    SwipeActionsConfiguration config;
    QPointer<QWidget> drawer;
    QList<QPointer<QToolButton>> buttons;
    int drawerWidth = 0;
    int offset = 0;
};

TableView::TableView(QWidget *parent)
    : QAbstractScrollArea(parent), m_gesture(std::make_unique<Gesture>())
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(24);
    // Rows take mouse drags for their own gestures; the finger scrolls.
    enableTouchScroll(this, TouchScroll::FingerOnly);
    m_longPressTimer = new QTimer(this);
    m_longPressTimer->setSingleShot(true);
    // The long-press delay follows the platform's press-and-hold interval.
    m_longPressTimer->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(m_longPressTimer, &QTimer::timeout, this, &TableView::longPressTimeout);
}

TableView::~TableView()
{
    // Cells die with the viewport; the data source must not be asked for anything now.
    m_dataSource = nullptr;
    m_delegate = nullptr;
}

void TableView::setDataSource(TableViewDataSource *dataSource)
{
    m_dataSource = dataSource;
    reloadData();
}

void TableView::setDelegate(TableViewDelegate *delegate)
{
    m_delegate = delegate;
    reloadData();
}

void TableView::registerCell(const QString &identifier, CellFactory factory)
{
    m_factories.insert(identifier, std::move(factory));
}

TableViewCell *TableView::dequeueReusableCell(const QString &identifier, const IndexPath &indexPath)
{
    // A pooled cell of that identifier is taken first, last in first out, and told to prepare for
    // reuse; only an empty pool makes the registered factory build a new one. An unknown
    // identifier or a null result from the factory gives nullptr.
    TableViewCell *cell = nullptr;
    auto pooled = m_pool.find(identifier);
    if (pooled != m_pool.end() && !pooled->isEmpty()) {
        cell = pooled->takeLast();
        cell->prepareForReuse();
    } else {
        auto factory = m_factories.constFind(identifier);
        if (factory == m_factories.constEnd() || !*factory) {
            qWarning("TableView: no cell registered as \"%s\"", qPrintable(identifier));
            return nullptr;
        }
        cell = (*factory)();
        if (!cell)
            return nullptr;
        cell->hide();
        cell->setParent(viewport());
        // The identifier tag lets recycle() pool the cell later, and watch() puts it under the
        // gesture filter.
        cell->m_reuseIdentifier = identifier;
        watch(cell);
        // As wide as the page, so its first layout happens at the row width; its height stays its
        // own until it is measured.
        cell->resize(pageSize().width(), cell->height());
    }
    cell->m_indexPath = indexPath;
    return cell;
}

void TableView::setEstimatedRowHeight(int height)
{
    // Clamped to at least 1; it applies to rows set up by the next rebuildRows or insert, not to
    // rows already held.
    m_estimatedRowHeight = qMax(1, height);
}

void TableView::setRowHeight(int height)
{
    // The height of every row the delegate leaves automatic; AutomaticDimension means each such
    // row is measured from its cell.
    m_rowHeight = height;
    reloadData();
}

QSize TableView::pageSize() const
{
    // While hidden, the viewport may not have its final size, so the largest size the area could
    // give it is used instead.
    return isVisible() ? viewport()->size() : maximumViewportSize();
}

int TableView::numberOfRows(int section) const
{
    if (section < 0 || section >= numberOfSections())
        return 0;
    // m_sectionStarts holds one start per section plus a final total, so starts {0,3,3,7} give
    // sections of 3, 0 and 4 rows.
    return m_sectionStarts[section + 1] - m_sectionStarts[section];
}

int TableView::flatIndex(const IndexPath &p) const
{
    if (p.section < 0 || p.section >= numberOfSections() || p.row < 0 ||
        p.row >= numberOfRows(p.section))
        return -1;
    // With starts {0,3,3,7}, the path (2,1) is flat row 4.
    return m_sectionStarts[p.section] + p.row;
}

IndexPath TableView::pathForFlat(int flat) const
{
    // upper_bound finds the first start above flat, and the section before it holds the row: with
    // {0,3,3,7}, flat 3 or 4 stops at 7, so the section is 2 and the rows are 0 and 1.
    auto it = std::upper_bound(m_sectionStarts.begin(), m_sectionStarts.end(), flat);
    // Empty sections share a start; the last of them holding `flat` is the right one.
    const int section = int(it - m_sectionStarts.begin()) - 1;
    return IndexPath{section, flat - m_sectionStarts[section]};
}

int TableView::rowHeightFor(const IndexPath &indexPath) const
{
    if (m_delegate) {
        // The delegate wins when it gives a concrete height, with negative values raised to 0.
        const int h = m_delegate->heightForRow(const_cast<TableView *>(this), indexPath);
        if (h != AutomaticDimension)
            return qMax(0, h);
    }
    // Then the table-wide height, also clamped at 0, or AutomaticDimension.
    return m_rowHeight == AutomaticDimension ? AutomaticDimension : qMax(0, m_rowHeight);
}

void TableView::rebuildRows()
{
    m_sectionStarts.assign(1, 0);
    // Negative counts from the data source are taken as 0.
    const int sections = m_dataSource ? qMax(0, m_dataSource->numberOfSections(this)) : 0;
    for (int s = 0; s < sections; ++s)
        m_sectionStarts.push_back(m_sectionStarts.back() +
                                  qMax(0, m_dataSource->numberOfRows(this, s)));
    const int total = m_sectionStarts.back();
    // Every row starts at the estimate, unmeasured and automatic; rows with a fixed height then
    // take it at once and are marked measured, so makeCell never measures them.
    m_heights.assign(total, m_estimatedRowHeight);
    m_measured.assign(total, false);
    m_automatic.assign(total, true);
    for (int sec = 0, f = 0; sec < sections; ++sec) {
        // The inner loop stops at the next section's start, so f visits every flat row once while
        // row restarts at 0 in each section.
        for (int row = 0; f < m_sectionStarts[sec + 1]; ++row, ++f) {
            const int h = rowHeightFor(IndexPath{sec, row});
            if (h != AutomaticDimension) {
                m_heights[f] = h;
                m_measured[f] = true;
                m_automatic[f] = false;
            }
        }
    }
    m_offsetsDirty = true;
}

void TableView::recomputeOffsets()
{
    // One more offset than heights: offsets[i] is the top of row i and the last entry is the total
    // height, kept as qint64 so a long table cannot overflow int. Heights {44,60} give {0,44,104}.
    m_offsets.resize(m_heights.size() + 1);
    qint64 y = 0;
    for (size_t i = 0; i < m_heights.size(); ++i) {
        m_offsets[i] = y;
        y += m_heights[i];
    }
    m_offsets[m_heights.size()] = y;
    m_offsetsDirty = false;
}

void TableView::updateScrollBar()
{
    if (m_offsetsDirty)
        recomputeOffsets();
    const qint64 total = m_offsets.back();
    const int page = pageSize().height();
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(page);
    // The range is the total minus the page, clamped to 0..INT_MAX, so a total of 1000 with a page
    // of 600 gives a maximum of 400, and content shorter than the page gives 0.
    bar->setRange(0, int(qBound<qint64>(0, total - page, qint64(INT_MAX))));
    // The bar comes or goes with the rows: the scroll area places it now rather than on a later
    // turn of the event loop, so the rows are laid out and painted once, at the width they keep.
    QWidget *holder = bar->parentWidget();
    // Only under ScrollBarAsNeeded, and only when the bar's shown state disagrees with whether it
    // is needed now.
    if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && holder && isVisible() &&
        holder->isVisibleTo(this) != (bar->maximum() > 0)) {
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(this, &request);
    }
}

void TableView::recycle(TableViewCell *cell, bool hide)
{
    // reloadData passes hide false to keep shown cells on screen while they pass through the pool.
    if (hide)
        cell->hide();
    cell->setSelected(false);
    // Undoes any swipe offset, so a reused cell starts at x 0.
    cell->move(0, cell->y());
    const QString id = cell->m_reuseIdentifier;
    QList<TableViewCell *> &pool = m_pool[id];
    // Cells with no identifier (adopted from the data source) or beyond the pool limit are deleted
    // later instead of pooled.
    if (id.isEmpty() || pool.size() >= kMaxPooledPerIdentifier) {
        cell->hide();
        cell->deleteLater();
        return;
    }
    pool.append(cell);
}

TableViewCell *TableView::makeCell(int flat)
{
    if (!m_dataSource)
        return nullptr;
    const IndexPath path = pathForFlat(flat);
    // The data source usually answers through dequeueReusableCell.
    TableViewCell *cell = m_dataSource->cellForRow(this, path);
    if (!cell)
        return nullptr;
    if (cell->parentWidget() != viewport()) {
        // Not from dequeueReusableCell: adopt it for this row only.
        cell->setParent(viewport());
        watch(cell);
    }
    // A cell the data source handed back while it is still listed in a pool is taken out, so it
    // cannot be given out twice.
    for (QList<TableViewCell *> &pool : m_pool)
        pool.removeOne(cell);
    cell->m_indexPath = path;
    cell->setSelected(m_selected && *m_selected == path);
    // Only rows not yet measured are measured: heightForWidth at the page width first, then
    // sizeHint. A result that differs from the stored height marks the offsets dirty, which makes
    // layoutCells run another pass.
    if (!m_measured[flat]) {
        const int width = pageSize().width();
        cell->ensurePolished();
        int h = cell->hasHeightForWidth() ? cell->heightForWidth(width) : -1;
        // When neither gives a positive height, the estimate stays, but the row still counts as
        // measured.
        if (h <= 0)
            h = cell->sizeHint().height();
        if (h > 0 && h != m_heights[flat]) {
            m_heights[flat] = h;
            m_offsetsDirty = true;
        }
        m_measured[flat] = true;
    }
    m_visible.insert(flat, cell);
    return cell;
}

void TableView::layoutCells()
{
    // Changing the scroll bar or showing cells can bring a scroll or resize back into layoutCells;
    // the flag turns such nested calls away.
    if (m_inLayout)
        return;
    m_inLayout = true;
    // A size mismatch means rows changed without the offsets being marked dirty.
    if (m_heights.size() + 1 != m_offsets.size())
        m_offsetsDirty = true;
    // At most three passes: measuring new cells can change heights and so which rows are in view,
    // and the loop ends after a pass that leaves the offsets clean.
    for (int pass = 0; pass < 3; ++pass) {
        updateScrollBar();
        const qint64 top = verticalScrollBar()->value();
        const qint64 bottom = top + pageSize().height();
        int first = 0, last = -1;
        if (!m_heights.empty() && pageSize().height() > 0) {
            // first is the row containing the top edge: with row tops {0,44,104} and top 50,
            // upper_bound stops at index 2, so first is 1.
            first = int(std::upper_bound(m_offsets.begin(), m_offsets.end() - 1, top) -
                        m_offsets.begin()) -
                    1;
            first = qMax(0, first);
            // last is the row before the first top at or below the bottom edge: with tops
            // {0,44,104} and bottom 104 it is row 1, and row 2, which starts exactly at the edge,
            // is left out.
            last = int(std::lower_bound(m_offsets.begin(), m_offsets.end() - 1, bottom) -
                       m_offsets.begin()) -
                   1;
            // Keeps last in range when the bottom edge lies past the total height.
            last = qMin(last, flatRowCount() - 1);
        }
        for (auto it = m_visible.begin(); it != m_visible.end();) {
            if (it.key() < first || it.key() > last) {
                // A drawer on a row that leaves the view is closed before its cell is recycled.
                if (m_swipe && m_swipe->flat == it.key())
                    closeSwipe();
                recycle(it.value());
                it = m_visible.erase(it);
            } else {
                ++it;
            }
        }
        for (int f = first; f <= last; ++f) {
            if (!m_visible.contains(f))
                makeCell(f);
        }
        if (!m_offsetsDirty)
            break;
    }
    const int top = verticalScrollBar()->value();
    const int width = pageSize().width();
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it) {
        TableViewCell *cell = it.value();
        // A fade that paints the window while the table is hidden has Qt deliver the viewport's
        // pending resize with its updates off for that moment; a cell made then takes that state
        // on, and Qt turns only the viewport's back on, so the row would never be drawn again.
        if (!cell->updatesEnabled() && viewport()->updatesEnabled() &&
            !cell->testAttribute(Qt::WA_ForceUpdatesDisabled))
            cell->setUpdatesEnabled(true);
        // Rows sit at their offset minus the scroll value, and the swiped row keeps its horizontal
        // offset.
        const int x = (m_swipe && m_swipe->flat == it.key()) ? m_swipe->offset : 0;
        cell->setGeometry(x, int(m_offsets[it.key()] - top), width, m_heights[it.key()]);
        cell->show();
    }
    // Runs after the cells are placed, so the drawer follows the swiped row's new y.
    positionSwipe();
    m_inLayout = false;
}

void TableView::reloadData()
{
    // The swipe state refers to a flat row that may no longer mean the same record.
    closeSwipe();
    // The cells in view stay shown while they go through the pool: most come straight back for
    // the rows now in view, and hiding and showing each again costs a relayout and a repaint.
    const QList<TableViewCell *> shown = m_visible.values();
    for (TableViewCell *cell : shown)
        recycle(cell, false);
    m_visible.clear();
    rebuildRows();
    // A selection whose path no longer exists after the rebuild is dropped.
    if (m_selected && flatIndex(*m_selected) < 0)
        m_selected.reset();
    layoutCells();
    const QList<TableViewCell *> reused = m_visible.values();
    // Only old cells that did not come back for a row in view are hidden.
    for (TableViewCell *cell : shown) {
        if (!reused.contains(cell) && !cell->isHidden())
            cell->hide();
    }
}

void TableView::reloadRows(const QList<IndexPath> &indexPaths)
{
    for (const IndexPath &path : indexPaths) {
        const int f = flatIndex(path);
        // Paths that do not name a row are skipped.
        if (f < 0)
            continue;
        if (m_swipe && m_swipe->flat == f)
            closeSwipe();
        const int h = rowHeightFor(path);
        // A fixed height replaces the stored one; an automatic row keeps its current height as the
        // estimate and is measured again when its cell is next made.
        m_heights[f] = h == AutomaticDimension ? m_heights[f] : h;
        m_automatic[f] = h == AutomaticDimension;
        m_measured[f] = !m_automatic[f];
        m_offsetsDirty = true;
        // Recycling the cell makes the next layout ask the data source for the row again.
        if (TableViewCell *cell = m_visible.take(f))
            recycle(cell);
    }
    // Inside beginUpdates/endUpdates, the layout waits for the outermost endUpdates.
    if (m_updateDepth == 0)
        layoutCells();
}

void TableView::deleteFlat(int f)
{
    if (m_swipe && m_swipe->flat == f)
        closeSwipe();
    if (TableViewCell *cell = m_visible.take(f))
        recycle(cell);
    // Visible keys above the deleted row move down by one, and the swipe's row follows.
    QHash<int, TableViewCell *> shifted;
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it)
        shifted.insert(it.key() > f ? it.key() - 1 : it.key(), it.value());
    m_visible = std::move(shifted);
    if (m_swipe && m_swipe->flat > f)
        --m_swipe->flat;
    m_heights.erase(m_heights.begin() + f);
    m_measured.erase(m_measured.begin() + f);
    m_automatic.erase(m_automatic.begin() + f);
    // Read before the section starts change, so path still names the deleted row.
    const IndexPath path = pathForFlat(f);
    for (size_t s = size_t(path.section) + 1; s < m_sectionStarts.size(); ++s)
        --m_sectionStarts[s];
    // A selection in the same section is dropped if it was this row, or moved up one row if it lay
    // below it.
    if (m_selected && m_selected->section == path.section) {
        if (m_selected->row == path.row)
            m_selected.reset();
        else if (m_selected->row > path.row)
            --m_selected->row;
    }
    m_offsetsDirty = true;
}

void TableView::insertFlat(int section, int row)
{
    // row may equal the section's count, which appends to the section.
    const int f = m_sectionStarts[section] + row;
    // Keys at or above the new flat row move up by one, so the new row has no cell yet.
    QHash<int, TableViewCell *> shifted;
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it)
        shifted.insert(it.key() >= f ? it.key() + 1 : it.key(), it.value());
    m_visible = std::move(shifted);
    if (m_swipe && m_swipe->flat >= f)
        ++m_swipe->flat;
    for (size_t s = size_t(section) + 1; s < m_sectionStarts.size(); ++s)
        ++m_sectionStarts[s];
    if (m_selected && m_selected->section == section && m_selected->row >= row)
        ++m_selected->row;
    const int h = rowHeightFor(IndexPath{section, row});
    // The new row takes its fixed height or the estimate, and it is measured when first shown if
    // it is automatic.
    m_heights.insert(m_heights.begin() + f, h == AutomaticDimension ? m_estimatedRowHeight : h);
    m_measured.insert(m_measured.begin() + f, h != AutomaticDimension);
    m_automatic.insert(m_automatic.begin() + f, h == AutomaticDimension);
    m_offsetsDirty = true;
}

void TableView::insertRows(const QList<IndexPath> &indexPaths)
{
    QList<IndexPath> paths = indexPaths;
    // Sorted ascending, so each path counts in the table as already grown by the earlier inserts:
    // (0,1) and (0,3) become rows 1 and 3 of the new list.
    std::sort(paths.begin(), paths.end(), [](const IndexPath &a, const IndexPath &b) {
        return a.section != b.section ? a.section < b.section : a.row < b.row;
    });
    for (const IndexPath &path : std::as_const(paths)) {
        if (path.section < 0 || path.section >= numberOfSections() || path.row < 0 ||
            path.row > numberOfRows(path.section)) {
            // An invalid path ends the call with a full reload, which also replaces the rows
            // inserted before it.
            reloadData();
            return;
        }
        insertFlat(path.section, path.row);
    }
    if (m_updateDepth == 0)
        checkCountsAfterUpdate();
}

void TableView::deleteRows(const QList<IndexPath> &indexPaths)
{
    QList<int> flats;
    for (const IndexPath &path : indexPaths) {
        const int f = flatIndex(path);
        if (f < 0) {
            reloadData();
            return;
        }
        flats.append(f);
    }
    // Deleted from the highest flat row down, so earlier deletions do not move rows still to be
    // deleted; sorting first lets unique drop duplicates.
    std::sort(flats.begin(), flats.end(), std::greater<int>());
    flats.erase(std::unique(flats.begin(), flats.end()), flats.end());
    for (int f : std::as_const(flats))
        deleteFlat(f);
    if (m_updateDepth == 0)
        checkCountsAfterUpdate();
}

void TableView::beginUpdates()
{
    ++m_updateDepth;
}

void TableView::endUpdates()
{
    // Extra calls at depth 0 are ignored; only the outermost endUpdates checks and lays out.
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    checkCountsAfterUpdate();
}

void TableView::checkCountsAfterUpdate()
{
    const int sections = m_dataSource ? qMax(0, m_dataSource->numberOfSections(this)) : 0;
    bool same = sections == numberOfSections();
    // Every section's row count must match the data source; any difference is recovered by a full
    // reload.
    for (int s = 0; same && s < sections; ++s)
        same = qMax(0, m_dataSource->numberOfRows(this, s)) == numberOfRows(s);
    if (!same) {
        qWarning("TableView: row changes do not match the data source; reloading");
        reloadData();
        return;
    }
    layoutCells();
}

void TableView::prepareCells(const QString &identifier, int count)
{
    auto factory = m_factories.constFind(identifier);
    if (factory == m_factories.constEnd() || !*factory)
        return;
    QList<TableViewCell *> &pool = m_pool[identifier];
    // Visible cells count towards the wanted number, and the cap bounds it: a count of 20 with 8
    // visible and none pooled makes 12 cells.
    const int wanted = qMin(count, kMaxPooledPerIdentifier);
    while (pool.size() + m_visible.size() < wanted) {
        TableViewCell *cell = (*factory)();
        if (!cell)
            return;
        cell->hide();
        cell->setParent(viewport());
        cell->m_reuseIdentifier = identifier;
        watch(cell);
        // As wide as its rows will be, so that filling it lays it out once.
        cell->resize(pageSize().width(), cell->height());
        cell->ensurePolished();
        // Children are polished too, so style work is done before the first row needs the cell.
        for (QWidget *child : cell->findChildren<QWidget *>())
            child->ensurePolished();
        pool.append(cell);
    }
}

void TableView::scrollToRow(const IndexPath &indexPath, ScrollPosition position)
{
    // Twice: measuring the rows that come into view can move the target.
    for (int pass = 0; pass < 2; ++pass) {
        const int f = flatIndex(indexPath);
        if (f < 0)
            return;
        if (m_offsetsDirty)
            recomputeOffsets();
        updateScrollBar();
        const qint64 top = m_offsets[f];
        const qint64 h = m_heights[f];
        const qint64 page = pageSize().height();
        const qint64 current = verticalScrollBar()->value();
        qint64 target = current;
        switch (position) {
        case ScrollPosition::Top:
            // Top aligns the row's top with the page top.
            target = top;
            break;
        case ScrollPosition::Bottom:
            // Bottom aligns the row's bottom with the page bottom.
            target = top + h - page;
            break;
        case ScrollPosition::Middle:
            // Middle centres the row: a top of 500, height of 40 and page of 600 give 500 - 280 =
            // 220.
            target = top - (page - h) / 2;
            break;
        case ScrollPosition::None:
            // None scrolls only as far as it takes to show the whole row, by the edge that lies
            // outside the page.
            if (top < current)
                target = top;
            else if (top + h > current + page)
                target = top + h - page;
            break;
        }
        // Clamped to 0..INT_MAX here; the scroll bar itself also clamps to its own range.
        verticalScrollBar()->setValue(int(qBound<qint64>(0, target, qint64(INT_MAX))));
        layoutCells();
    }
}

std::optional<IndexPath> TableView::indexPathForRow(const QPoint &viewportPoint) const
{
    // Stale offsets or an empty table give no row.
    if (m_heights.empty() || m_offsets.size() != m_heights.size() + 1)
        return std::nullopt;
    const qint64 y = qint64(viewportPoint.y()) + verticalScrollBar()->value();
    if (y < 0 || y >= m_offsets.back())
        return std::nullopt;
    // A row's top belongs to that row: with offsets {0,44,104}, y 44 is row 1.
    const int f =
        int(std::upper_bound(m_offsets.begin(), m_offsets.end(), y) - m_offsets.begin()) - 1;
    return pathForFlat(f);
}

QRect TableView::rectForRow(const IndexPath &indexPath) const
{
    const int f = flatIndex(indexPath);
    if (f < 0 || m_offsets.size() != m_heights.size() + 1)
        return {};
    // In viewport coordinates, so a row out of view gets a rectangle outside the viewport.
    return QRect(0, int(m_offsets[f] - verticalScrollBar()->value()), pageSize().width(),
                 m_heights[f]);
}

TableViewCell *TableView::cellForRowAtIndexPath(const IndexPath &indexPath) const
{
    const int f = flatIndex(indexPath);
    // Only rows with a live cell; a row scrolled out of view gives nullptr.
    return f < 0 ? nullptr : m_visible.value(f);
}

QList<TableViewCell *> TableView::visibleCells() const
{
    QList<int> keys = m_visible.keys();
    // QHash order is arbitrary, so the keys are sorted to give rows from top to bottom.
    std::sort(keys.begin(), keys.end());
    QList<TableViewCell *> cells;
    for (int f : keys)
        cells.append(m_visible.value(f));
    return cells;
}

QList<IndexPath> TableView::indexPathsForVisibleRows() const
{
    QList<int> keys = m_visible.keys();
    std::sort(keys.begin(), keys.end());
    QList<IndexPath> paths;
    for (int f : keys)
        paths.append(pathForFlat(f));
    return paths;
}

int TableView::cellWidgetCount() const
{
    // Live cells plus pooled ones; cells waiting for deleteLater are not counted.
    int count = int(m_visible.size());
    for (const QList<TableViewCell *> &pool : m_pool)
        count += int(pool.size());
    return count;
}

void TableView::selectRow(const IndexPath &indexPath)
{
    if (flatIndex(indexPath) < 0)
        return;
    // One row at most is selected: each visible cell is marked selected only if it is that row.
    // The delegate is not told; tapRow does that.
    m_selected = indexPath;
    for (auto it = m_visible.cbegin(); it != m_visible.cend(); ++it)
        it.value()->setSelected(pathForFlat(it.key()) == indexPath);
}

void TableView::deselectRow(const IndexPath &indexPath)
{
    // Comparing the optional with a path is false when nothing is selected.
    if (m_selected != indexPath)
        return;
    m_selected.reset();
    if (TableViewCell *cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected(false);
}

bool TableView::tapRow(const IndexPath &indexPath)
{
    if (flatIndex(indexPath) < 0)
        return false;
    // Acts as a finger tap does: closes any drawer, brings the row fully into view, selects it,
    // then tells the delegate.
    closeSwipe();
    scrollToRow(indexPath);
    selectRow(indexPath);
    if (m_delegate)
        m_delegate->didSelectRow(this, indexPath);
    return true;
}

// --- swipe actions -------------------------------------------------------------------------------

SwipeActionsConfiguration TableView::swipeActions(const IndexPath &indexPath, Edge edge)
{
    // With no delegate or an invalid path there are no actions.
    if (!m_delegate || flatIndex(indexPath) < 0)
        return {};
    return edge == Edge::Leading ? m_delegate->leadingSwipeActions(this, indexPath)
                                 : m_delegate->trailingSwipeActions(this, indexPath);
}

bool TableView::beginSwipe(int flat, Edge edge)
{
    closeSwipe();
    TableViewCell *cell = m_visible.value(flat);
    // Without a live cell or without actions it returns false and creates nothing.
    if (!cell)
        return false;
    // Asked now, not earlier: the screen binds the actions to the row's record at this moment.
    SwipeActionsConfiguration config = swipeActions(pathForFlat(flat), edge);
    if (config.isEmpty())
        return false;
    m_swipe = std::make_unique<Swipe>();
    m_swipe->flat = flat;
    m_swipe->edge = edge;
    m_swipe->config = std::move(config);
    // The drawer holds one button per action, each as tall as the row; their summed width is the
    // offset at which the drawer is fully open.
    auto *drawer = new QWidget(viewport());
    drawer->setObjectName(QStringLiteral("swipeDrawer"));
    m_swipe->drawer = drawer;
    for (int i = 0; i < m_swipe->config.actions.size(); ++i) {
        const ContextualAction &action = m_swipe->config.actions.at(i);
        auto *button = new QToolButton(drawer);
        QString name = action.title();
        // Spaces are dropped from the object name: "Mark done" gives "swipeAction_Markdone".
        name.remove(QLatin1Char(' '));
        button->setObjectName(QStringLiteral("swipeAction_") + name);
        button->setText(action.title());
        button->setIcon(whiteIcon(action.image(), devicePixelRatioF()));
        button->setIconSize(QSize(kActionIconSize, kActionIconSize));
        button->setToolButtonStyle(action.image().isNull() ? Qt::ToolButtonTextOnly
                                                           : Qt::ToolButtonTextUnderIcon);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: white; "
                                             "border: none; font-weight: 600; padding: 4px; }")
                                  .arg(action.backgroundColor().name()));
        const int width =
            qMax(kMinActionWidth, button->fontMetrics().horizontalAdvance(action.title()) + 24);
        button->resize(width, cell->height());
        m_swipe->drawerWidth += width;
        connect(button, &QToolButton::clicked, this, [this, i, button] {
            // The click is ignored if this drawer has since been closed or replaced, or the action
            // list no longer has that index.
            if (!m_swipe || i >= m_swipe->config.actions.size() ||
                m_swipe->drawer != button->parent())
                return;
            runAction(m_swipe->config.actions.at(i), button);
        });
        m_swipe->buttons.append(button);
    }
    positionSwipe();
    drawer->show();
    // lower() puts the drawer beneath its siblings and positionSwipe raises the cell, so the row
    // covers the drawer except where it has slid aside.
    drawer->lower();
    return true;
}

void TableView::positionSwipe()
{
    // Buttons are laid from the swiped edge inwards: on an 800-wide row, trailing buttons of 88
    // and 100 take 712..800 and 612..712. When the swiped row has no live cell, the drawer is
    // hidden.
    if (!m_swipe || !m_swipe->drawer)
        return;
    TableViewCell *cell = m_visible.value(m_swipe->flat);
    if (!cell) {
        m_swipe->drawer->hide();
        return;
    }
    const QRect row(0, cell->y(), pageSize().width(), cell->height());
    m_swipe->drawer->setGeometry(row);
    // Outermost action at the swiped edge.
    int x = m_swipe->edge == Edge::Leading ? 0 : row.width();
    for (QToolButton *button : std::as_const(m_swipe->buttons)) {
        if (!button)
            continue;
        const int w = button->width();
        if (m_swipe->edge == Edge::Leading) {
            button->setGeometry(x, 0, w, row.height());
            x += w;
        } else {
            x -= w;
            button->setGeometry(x, 0, w, row.height());
        }
    }
    cell->move(m_swipe->offset, cell->y());
    cell->raise();
}

void TableView::setSwipeOffset(int offset)
{
    // Only the cell moves; the drawer stays put and shows as the cell slides away. Trailing
    // offsets are negative.
    if (!m_swipe)
        return;
    m_swipe->offset = offset;
    if (TableViewCell *cell = m_visible.value(m_swipe->flat))
        cell->move(offset, cell->y());
}

bool TableView::openSwipe(const IndexPath &indexPath, Edge edge)
{
    const int f = flatIndex(indexPath);
    if (f < 0)
        return false;
    closeSwipe();
    // Opens the drawer in code, fully, with the row first brought into view.
    scrollToRow(indexPath);
    if (!beginSwipe(f, edge))
        return false;
    // Fully open means an offset of the drawer width in the swipe direction.
    setSwipeOffset(edge == Edge::Leading ? m_swipe->drawerWidth : -m_swipe->drawerWidth);
    emit swipeOpened(indexPath, edge);
    return true;
}

void TableView::closeSwipe()
{
    if (!m_swipe)
        return;
    // m_swipe is cleared first, so a closeSwipe reached from the signal or a button handler
    // returns at once.
    std::unique_ptr<Swipe> swipe = std::move(m_swipe);
    if (TableViewCell *cell = m_visible.value(swipe->flat))
        cell->move(0, cell->y());
    if (swipe->drawer) {
        swipe->drawer->hide();
        // Later: this may run inside one of the drawer's own button clicks.
        swipe->drawer->deleteLater();
    }
    emit swipeClosed();
}

bool TableView::isSwipeOpen() const
{
    // A drawer that exists at offset 0 does not count as open.
    return m_swipe && m_swipe->offset != 0;
}

std::optional<IndexPath> TableView::swipedRow() const
{
    if (!m_swipe)
        return std::nullopt;
    return pathForFlat(m_swipe->flat);
}

QList<QAbstractButton *> TableView::visibleSwipeButtons() const
{
    QList<QAbstractButton *> buttons;
    if (!isSwipeOpen())
        return buttons;
    for (QToolButton *button : std::as_const(m_swipe->buttons)) {
        if (button)
            buttons.append(button);
    }
    return buttons;
}

bool TableView::triggerSwipeAction(const IndexPath &indexPath, Edge edge, const QString &title)
{
    // Opens the drawer and clicks the button whose action has this title, so the action runs as a
    // tap would run it; an unknown title closes the drawer and gives false.
    if (!openSwipe(indexPath, edge))
        return false;
    for (int i = 0; i < m_swipe->config.actions.size(); ++i) {
        if (m_swipe->config.actions.at(i).title() == title && m_swipe->buttons.value(i)) {
            m_swipe->buttons.at(i)->click();
            return true;
        }
    }
    closeSwipe();
    return false;
}

void TableView::runAction(const ContextualAction &action, QWidget *source)
{
    // A copy: the handler may reload the table, which drops the configuration it came from.
    ContextualAction copy = action;
    // The handler may delete the table, so the completion and the close after it check the guard
    // first.
    QPointer<TableView> self(this);
    auto completion = [self](bool) {
        if (self)
            self->closeSwipe();
    };
    // The handler gets a completion that closes the drawer, and closeSwipe also runs after the
    // handler returns, so the drawer closes whether or not the completion is called.
    if (copy.handler())
        copy.handler()(copy, source, completion);
    if (self)
        closeSwipe();
}

void TableView::finishDrag()
{
    if (!m_swipe)
        return;
    // A drag past the full-swipe threshold runs the first action; otherwise the drawer snaps open
    // at half its width or more, else closes. With a drawer 176 wide, a drag of 90 gives 180 >=
    // 176 and opens it.
    const int offset = qAbs(m_swipe->offset);
    if (m_swipe->config.performsFirstActionWithFullSwipe &&
        offset > kFullSwipeFraction * pageSize().width()) {
        // The action and cell are taken before closeSwipe discards the swipe state holding them.
        const ContextualAction first = m_swipe->config.actions.first();
        TableViewCell *cell = m_visible.value(m_swipe->flat);
        closeSwipe();
        runAction(first, cell);
        return;
    }
    if (offset * 2 >= m_swipe->drawerWidth) {
        const int open = m_swipe->drawerWidth;
        setSwipeOffset(m_swipe->edge == Edge::Leading ? open : -open);
        emit swipeOpened(pathForFlat(m_swipe->flat), m_swipe->edge);
    } else {
        closeSwipe();
    }
}

bool TableView::showActionMenu(const IndexPath &indexPath, const QPoint &globalPos)
{
    if (flatIndex(indexPath) < 0)
        return false;
    closeSwipe();
    const SwipeActionsConfiguration leading = swipeActions(indexPath, Edge::Leading);
    const SwipeActionsConfiguration trailing = swipeActions(indexPath, Edge::Trailing);
    // Leading actions come first, then a separator (only when both lists have actions), then
    // trailing ones. Only one menu lives at a time, and it deletes itself when closed.
    if (leading.isEmpty() && trailing.isEmpty())
        return false;
    if (m_actionMenu)
        m_actionMenu->close();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("swipeActionsMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Guarded, since the cell may be recycled or deleted while the menu is open; the viewport
    // stands in as the action's source then.
    QPointer<TableViewCell> cell = cellForRowAtIndexPath(indexPath);
    for (const SwipeActionsConfiguration *config : {&leading, &trailing}) {
        if (config == &trailing && !leading.isEmpty() && !trailing.isEmpty())
            menu->addSeparator();
        for (const ContextualAction &action : config->actions) {
            QAction *item = menu->addAction(action.image(), action.title());
            connect(item, &QAction::triggered, this, [this, action, cell] {
                runAction(action, cell ? static_cast<QWidget *>(cell.data()) : viewport());
            });
        }
    }
    m_actionMenu = menu;
    menu->popup(globalPos);
    return true;
}

void TableView::longPressTimeout()
{
    Gesture &g = *m_gesture;
    // Fires only for a press still held that has not turned into a swipe or a drawer-closing
    // press.
    if (!g.active || g.swiping || g.consumed)
        return;
    g.longPressed = true;
    // The pressed button is shown released, since its release is then taken by the gesture.
    if (auto *button = qobject_cast<QAbstractButton *>(g.receiver.data()))
        button->setDown(false);
    // When there is no menu to show, longPressed is reset so the release can still act as a tap.
    if (!showActionMenu(pathForFlat(g.flat), g.startGlobal))
        g.longPressed = false;
}

// --- input -----------------------------------------------------------------------------------

void TableView::watch(QWidget *widget)
{
    // The filter goes on the widget and each child it has now; children added later are caught
    // through ChildAdded in eventFilter, so a press anywhere in a row reaches the gesture code.
    widget->installEventFilter(this);
    const QList<QWidget *> children = widget->findChildren<QWidget *>();
    for (QWidget *child : children)
        child->installEventFilter(this);
}

bool TableView::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return QAbstractScrollArea::eventFilter(watched, event);
    Gesture &g = *m_gesture;
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        // A widget added later to a watched cell is watched as well.
        if (child->isWidgetType())
            child->installEventFilter(this);
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: { // a quick second tap arrives as a double click
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            break;
        const QPoint global = me->globalPosition().toPoint();
        // The same press again, propagated from a child that ignored it.
        if (g.active && g.timestamp == me->timestamp() && g.startGlobal == global)
            return g.consumed;
        // A press that is not on a row leaves the gesture state alone and goes on.
        const auto path = indexPathForRow(viewport()->mapFromGlobal(global));
        if (!path)
            break;
        // Each new press starts from a fresh state.
        g = Gesture{};
        g.active = true;
        g.receiver = static_cast<QWidget *>(watched);
        g.startGlobal = global;
        g.timestamp = me->timestamp();
        g.flat = flatIndex(*path);
        // While a drawer exists, any press on a row is taken: on the open row it can keep dragging
        // the drawer from its current offset, anywhere else it closes the drawer.
        if (m_swipe) {
            if (m_swipe->flat == g.flat && isSwipeOpen()) {
                // A drag continues from the open drawer; a tap closes it.
                g.baseOffset = m_swipe->offset;
            } else {
                closeSwipe();
            }
            g.consumed = true;
            return true;
        }
        // Otherwise the press goes on to the cell or its button while the long-press timer runs.
        m_longPressTimer->start();
        return false;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        // Moves after a long press, or with the button up, are ignored.
        if (!g.active || !(me->buttons() & Qt::LeftButton) || g.longPressed)
            break;
        const QPoint delta = me->globalPosition().toPoint() - g.startGlobal;
        if (!g.swiping) {
            const int threshold = QApplication::startDragDistance();
            // Vertical movement past the drag distance cancels the long press; the finger is
            // scrolling.
            if (qAbs(delta.y()) > threshold)
                m_longPressTimer->stop();
            // A swipe starts only once horizontal movement reaches the drag distance and exceeds
            // the vertical: with a threshold of 10, a move of (12, 5) starts one and (12, 15) does
            // not.
            if (qAbs(delta.x()) < threshold || qAbs(delta.x()) <= qAbs(delta.y()))
                return g.consumed;
            m_longPressTimer->stop();
            if (g.baseOffset == 0) {
                // A leftward drag uncovers the trailing actions, a rightward one the leading
                // actions.
                const Edge edge = delta.x() < 0 ? Edge::Trailing : Edge::Leading;
                if (!beginSwipe(g.flat, edge)) {
                    g.active = false;
                    return g.consumed;
                }
            } else if (!m_swipe) {
                g.active = false;
                return true;
            }
            g.swiping = true;
            g.consumed = true;
            // The pressed button is shown released, so lifting the finger does not click it.
            if (auto *button = qobject_cast<QAbstractButton *>(g.receiver.data()))
                button->setDown(false);
        }
        if (!m_swipe)
            return true;
        // A trailing drawer 176 wide dragged -250 from offset 0 stops at -176, unless a full swipe
        // is allowed and the limit becomes the page width.
        int offset = g.baseOffset + delta.x();
        const int limit = m_swipe->config.performsFirstActionWithFullSwipe ? pageSize().width()
                                                                           : m_swipe->drawerWidth;
        if (m_swipe->edge == Edge::Trailing)
            offset = qBound(-limit, offset, 0);
        else
            offset = qBound(0, offset, limit);
        setSwipeOffset(offset);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (!g.active || me->button() != Qt::LeftButton)
            break;
        m_longPressTimer->stop();
        // A release that ends a long press, a swipe or a drawer-closing press is taken: a swipe
        // settles through finishDrag, and a closing press closes any drawer left.
        if (g.longPressed || g.swiping || g.consumed) {
            const bool swiping = g.swiping;
            g.active = false;
            if (swiping)
                finishDrag();
            else if (!g.longPressed)
                closeSwipe();
            return true;
        }
        // A plain tap reaches the cell itself only when no child (a button) took it.
        if (auto *cell = qobject_cast<TableViewCell *>(watched)) {
            g.active = false;
            const QPoint global = me->globalPosition().toPoint();
            // The finger must lift inside the cell and the row must still be live, so sliding off
            // the row, or a row scrolled away, cancels the tap.
            if (cell->rect().contains(cell->mapFromGlobal(global)) && m_visible.contains(g.flat))
                tapRow(pathForFlat(g.flat));
        }
        break;
    }
    case QEvent::ContextMenu: {
        auto *ce = static_cast<QContextMenuEvent *>(event);
        // A context menu event, such as a right click, shows the same action menu as a long press;
        // a row without actions passes it on.
        const auto path = indexPathForRow(viewport()->mapFromGlobal(ce->globalPos()));
        if (path && showActionMenu(*path, ce->globalPos()))
            return true;
        break;
    }
    default:
        break;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool TableView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A tap below the last row closes an open drawer.
        if (m_swipe) {
            closeSwipe();
            return true;
        }
        break;
    case QEvent::Resize: {
        auto *re = static_cast<QResizeEvent *>(event);
        if (re->oldSize().width() != re->size().width()) {
            // Automatic heights depend on the width: measure the rows again as they show.
            closeSwipe();
            // Fixed-height rows stay measured and automatic ones are measured again; every cell is
            // recycled, so each comes back laid out at the new width.
            for (size_t f = 0; f < m_measured.size(); ++f)
                m_measured[f] = m_measured[f] && !m_automatic[f];
            for (TableViewCell *cell : std::as_const(m_visible))
                recycle(cell);
            m_visible.clear();
        }
        // The page height may have changed in any case, which moves the scroll range and the rows
        // in view.
        m_offsetsDirty = true;
        layoutCells();
        break;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TableView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Laid out again once the base has resized the viewport.
    layoutCells();
}

void TableView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // Once visible, pageSize() reads the real viewport size instead of the largest possible one,
    // so the rows are laid out again.
    layoutCells();
}

void TableView::scrollContentsBy(int, int dy)
{
    // Cells are placed again from the new scroll value instead of scrolling the viewport's pixels;
    // a vertical scroll closes the drawer unless layoutCells itself moved the bar.
    if (dy != 0 && m_swipe && !m_inLayout)
        closeSwipe();
    layoutCells();
}

} // namespace platform
