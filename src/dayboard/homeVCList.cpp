// The list of the day board: the live listener, the snapshots it delivers, the status tabs that
// filter them and the table that shows them row by row.

#include "homeVC.h"

#include "AppointmentHandoff.h"
#include "homeTVCell.h"
#include "homeVCHelpers.h"

#include "app/SharedClass.h"
#include "app/ViewTag.h"
#include "model/AppointmentFields.h"
#include "platform/Clock.h"
#include "platform/Storyboard.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

namespace dayboard {

using model::AppointmentPtr;
using namespace homeVCHelpers;

// ---------------------------------------------------------------------------------------------
// Live list

void homeVC::fetchTodayAppointments()
{
    listen(true);
}

void homeVC::listen(bool showBusy)
{
    m_listener.remove();
    if (showBusy && !m_busy.isHeld())
        m_busy = SharedClass::sharedInstance().makeLoadingView();

    const QDateTime now = platform::Clock::now();
    m_range = dayRangeOf(now, platform::Clock::timeZone());
    console(QStringLiteral("start date %1 end date %2")
                .arg(m_range.start.toString(Qt::ISODate), m_range.end.toString(Qt::ISODate)));
    if (m_dateLabel)
        m_dateLabel->setText(QLocale().toString(m_range.start.date(), QLocale::LongFormat));

    const quint64 generation = ++m_generation;
    m_awaitingFirstSnapshot = true;
    QPointer<homeVC> self(this);
    m_listener = db->collection(model::kAppointmentsCollection)
                     .whereFieldGreaterOrEqual(model::AppointmentKey::appointmentDate,
                                               cloud::Timestamp::fromDateTime(m_range.start))
                     .whereFieldLess(model::AppointmentKey::appointmentDate,
                                     cloud::Timestamp::fromDateTime(m_range.end))
                     .addSnapshotListener(
                         [self, generation](const cloud::QuerySnapshot *snapshot,
                                            const cloud::Error *error) {
                             if (self)
                                 self->onSnapshot(generation, snapshot, error);
                         },
                         this);
    scheduleDayCheck();
}

void homeVC::onSnapshot(quint64 generation, const cloud::QuerySnapshot *snapshot,
                        const cloud::Error *error)
{
    if (generation != m_generation)
        return; // a listener of an earlier day or attempt
    // Gone at once rather than on the next turn of the event loop: the first rows are then
    // painted once, not under the overlay and again when it goes.
    m_busy.release();
    if (!snapshot) {
        const cloud::Error failure =
            error ? *error : cloud::Error{cloud::Error::Code::Unknown, QString()};
        console(QStringLiteral("Error fetching snapshots: ") + failure.toString());
        // Listening again with a growing pause: a listener whose first read failed is given up
        // by the store, and a fresh first snapshot is what shows the store is back. The rows
        // shown stay until then.
        QPointer<homeVC> self(this);
        m_trouble->listenerFailed(failure, [self] {
            if (self)
                self->listen(false);
        });
        return;
    }
    m_trouble->listenerResumed();
    applySnapshot(*snapshot);
}

void homeVC::applySnapshot(const cloud::QuerySnapshot &snapshot)
{
    if (m_awaitingFirstSnapshot) {
        // A new day or a new attempt: its first snapshot states the whole list.
        m_awaitingFirstSnapshot = false;
        allAppointmentArray.clear();
    }
    for (const cloud::DocumentChange &change : snapshot.documentChanges())
        applyDocumentChange(change);
    refilterAndShow();
}

void homeVC::applyDocumentChange(const cloud::DocumentChange &change)
{
    dayboard::applyDocumentChange(allAppointmentArray, change, platform::Clock::now());
}

void homeVC::refilterAndShow()
{
    AppointmentList shown = filterByStatus(allAppointmentArray, selectedPage);
    AppointmentList before = std::move(FirebaseAppointmentArray);
    FirebaseAppointmentArray = std::move(shown);
    updateTabTitles();
    if (!homeTableView)
        return;
    // The tabs are laid out for their new counts before the next paint, not after it: a paint
    // in between shows the old places, and the bar and everything below it are painted again.
    if (isVisible() && m_tabsRow) {
        for (QLayout *l : {m_tabsRow->layout(), static_cast<QLayout *>(m_tabsLayout), layout()})
            if (l)
                l->activate();
    }
    // An empty list has no rows to keep: filling it is one reload, not a row inserted at a time.
    if (before.isEmpty() || homeTableView->numberOfRows(0) != before.size() ||
        !showRowChanges(before)) {
        reloadList();
        return;
    }
    m_emptyLabel->setVisible(FirebaseAppointmentArray.isEmpty() && !m_awaitingFirstSnapshot);
}

bool homeVC::showRowChanges(const AppointmentList &before)
{
    const AppointmentList &after = FirebaseAppointmentArray;
    // Rows are told apart by their appointment; the changes of a snapshot keep the order of
    // the rows that stay, so the new list is the old one less some rows, plus some rows.
    QHash<QString, int> oldRow;
    QHash<QString, int> newRow;
    for (int i = 0; i < before.size(); ++i) {
        const QString id =
            before.at(i) ? before.at(i)->appointmentId.value_or(QString()) : QString();
        if (id.isEmpty() || oldRow.contains(id))
            return false; // rows without a single identity: show everything again
        oldRow.insert(id, i);
    }
    for (int i = 0; i < after.size(); ++i) {
        const QString id = after.at(i) ? after.at(i)->appointmentId.value_or(QString()) : QString();
        if (id.isEmpty() || newRow.contains(id))
            return false;
        newRow.insert(id, i);
    }
    QList<platform::IndexPath> deleted;
    QList<platform::IndexPath> inserted;
    QList<platform::IndexPath> changed;
    for (int i = 0; i < before.size(); ++i)
        if (!newRow.contains(*before.at(i)->appointmentId))
            deleted.append(platform::IndexPath{0, i});
    int lastOld = -1;
    for (int i = 0; i < after.size(); ++i) {
        const AppointmentPtr &now = after.at(i);
        const auto was = oldRow.constFind(*now->appointmentId);
        if (was == oldRow.constEnd()) {
            inserted.append(platform::IndexPath{0, i});
            continue;
        }
        if (*was < lastOld)
            return false; // moved rows: not a change the table can show row by row
        lastOld = *was;
        // Only a row on screen that shows something else is drawn again; the listener's copy
        // of a change already shown repaints nothing.
        const auto *cell = static_cast<const homeTVCell *>(
            homeTableView->cellForRowAtIndexPath(platform::IndexPath{0, *was}));
        if (cell && !cell->shows(*now))
            changed.append(platform::IndexPath{0, i});
    }
    if (deleted.isEmpty() && inserted.isEmpty() && changed.isEmpty())
        return true;
    homeTableView->beginUpdates();
    homeTableView->deleteRows(deleted);
    homeTableView->insertRows(inserted);
    homeTableView->reloadRows(changed);
    homeTableView->endUpdates();
    return true;
}

void homeVC::reloadList()
{
    if (!homeTableView)
        return;
    homeTableView->reloadData();
    m_emptyLabel->setVisible(FirebaseAppointmentArray.isEmpty() && !m_awaitingFirstSnapshot);
    m_emptyLabel->setGeometry(homeTableView->viewport()->rect().adjusted(0, 0, 0, -200));
}

void homeVC::scheduleDayCheck()
{
    m_dayTimer.cancel();
    // Re-checked at least every minute, so a clock change or a sleeping machine is caught too.
    const qint64 ms = platform::Clock::now().msecsTo(m_range.end);
    const double seconds = qBound<qint64>(qint64(50), ms, qint64(60'000)) / 1000.0;
    m_dayTimer = platform::Dispatch::mainAfter(
        seconds, [this] { checkDayChange(); }, this);
}

void homeVC::checkDayChange()
{
    if (!m_range.contains(platform::Clock::now())) {
        console(QStringLiteral("A new day began: moving the list to it"));
        listen(false);
        return; // listen() schedules the next check
    }
    scheduleDayCheck();
}

// ---------------------------------------------------------------------------------------------
// Tabs

void homeVC::resetStatusTabs()
{
    for (QPushButton *b : {allBtn, checkedInBtn, noShowBtn, completedBtn})
        b->setChecked(false);
    for (QLabel *l :
         {allUnderlineLbl, checkedInUnderlineLbl, noShowUnderlineLbl, completedBtnUnderlineLbl})
        l->setVisible(false);
}

void homeVC::showDefaultStatusTab()
{
    allUnderlineLbl->setVisible(true);
    allBtn->setChecked(true);
    checkedInUnderlineLbl->setVisible(false);
    noShowUnderlineLbl->setVisible(false);
    completedBtnUnderlineLbl->setVisible(false);
}

void homeVC::selectTab(qint64 page, QPushButton *button, QLabel *underline)
{
    selectedPage = page;
    FirebaseAppointmentArray = filterByStatus(allAppointmentArray, page);
    reloadList();
    resetStatusTabs();
    underline->setVisible(true);
    button->setChecked(true);
}

void homeVC::all()
{
    selectTab(0, allBtn, allUnderlineLbl);
}

void homeVC::checkedIn()
{
    selectTab(model::CheckedIn, checkedInBtn, checkedInUnderlineLbl);
}

void homeVC::noShow()
{
    selectTab(model::NoShow, noShowBtn, noShowUnderlineLbl);
}

void homeVC::completed()
{
    selectTab(model::CheckedOut, completedBtn, completedBtnUnderlineLbl);
}

void homeVC::updateTabTitles()
{
    if (!allBtn)
        return;
    int counts[6] = {};
    for (const AppointmentPtr &r : std::as_const(allAppointmentArray))
        if (r && r->appointmentStatus && *r->appointmentStatus >= 0 && *r->appointmentStatus < 6)
            ++counts[*r->appointmentStatus];
    const auto title = [](const QString &name, qsizetype n) {
        return QStringLiteral("%1  %2").arg(name).arg(n);
    };
    allBtn->setText(title(tr("All"), allAppointmentArray.size()));
    checkedInBtn->setText(title(tr("Checked in"), counts[model::CheckedIn]));
    noShowBtn->setText(title(tr("No show"), counts[model::NoShow]));
    completedBtn->setText(title(tr("Completed"), counts[model::CheckedOut]));
    // The chosen tab is drawn bold: every tab is as wide as its bold title, so choosing one
    // neither clips it nor moves the others.
    for (QPushButton *tab : {allBtn, checkedInBtn, noShowBtn, completedBtn})
        tab->setFixedWidth(statusTabWidth(tab));
}

// ---------------------------------------------------------------------------------------------
// Table

int homeVC::numberOfRows(platform::TableView *, int)
{
    return int(FirebaseAppointmentArray.size());
}

platform::TableViewCell *homeVC::cellForRow(platform::TableView *tableView,
                                            const platform::IndexPath &indexPath)
{
    auto *cell = static_cast<homeTVCell *>(tableView->dequeueReusableCell(kCellId, indexPath));
    if (!cell || indexPath.row < 0 || indexPath.row >= FirebaseAppointmentArray.size())
        return cell;
    const AppointmentPtr &record = FirebaseAppointmentArray.at(indexPath.row);
    cell->configure(record);
    const QString id = record ? record->appointmentId.value_or(QString()) : QString();
    for (QPushButton *b : {cell->btn_notes, cell->btn_call, cell->btn_flag}) {
        b->setProperty(kTagProperty, indexPath.row);
        b->setProperty("appointmentId", id);
    }
    return cell;
}

int homeVC::heightForRow(platform::TableView *, const platform::IndexPath &)
{
    // Every card has the same height; a fixed height spares measuring thousands of rows.
    return homeTVCell::kRowHeight;
}

void homeVC::didSelectRow(platform::TableView *, const platform::IndexPath &indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= FirebaseAppointmentArray.size())
        return;
    platform::Storyboard &board = storyboardOrMain();
    std::unique_ptr<platform::ViewController> info =
        board.instantiateViewController(QStringLiteral("patientSelected"));
    if (!info)
        return;
    handAppointment(info.get(), FirebaseAppointmentArray.at(indexPath.row));
    present(std::move(info), true);
}

// ---------------------------------------------------------------------------------------------
// Records by identity

AppointmentPtr homeVC::currentRecord(const QString &id, const AppointmentPtr &fallback) const
{
    if (!id.isEmpty())
        if (AppointmentPtr now = firstWithId(allAppointmentArray, id))
            return now;
    return fallback;
}

AppointmentPtr homeVC::recordForButton(QAbstractButton *sender) const
{
    if (!sender)
        return nullptr;
    const QString id = sender->property("appointmentId").toString();
    if (!id.isEmpty())
        return firstWithId(allAppointmentArray, id);
    const int row = viewTag(sender);
    if (row < 0 || row >= FirebaseAppointmentArray.size())
        return nullptr;
    return FirebaseAppointmentArray.at(row);
}

} // namespace dayboard
