#pragma once

// The day board: today's appointments, live from the store, under four status tabs, with every
// status action on the rows (swipe, long press or right-click) and the popups that report back
// through notifications.
//
// Actions and the notes popup are bound to the appointment (its identifier) they were offered
// or opened for, never to a row number, so a snapshot that reorders the rows in between cannot
// send a write to another patient. A failed write puts the record back as stored and shows one
// calm banner until a write gets through. At local midnight the listener moves to the new day.

#include "DayAppointments.h"

#include "app/PageChooser.h"
#include "app/ScreenHandoffs.h"
#include "cloud/Firestore.h"
#include "model/FirebaseAppointmentObject.h"
#include "platform/BusyOverlay.h"
#include "platform/Dispatch.h"
#include "platform/PopoverPresentationController.h"
#include "platform/StoreTrouble.h"
#include "platform/TableView.h"
#include "platform/ViewController.h"

#include <QPointer>

#include <optional>

class QAbstractButton;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dayboard {

class homeVC : public platform::ViewController,
               public platform::TableViewDataSource,
               public platform::TableViewDelegate,
               public pageChoserDelegate,
               public platform::PopoverPresentationDelegate
{
    Q_OBJECT
public:
    explicit homeVC(QWidget *parent = nullptr);
    ~homeVC() override;

    // --- outlets -------------------------------------------------------------------------------
    platform::TableView *homeTableView = nullptr;
    cloud::Firestore *db = nullptr;
    QLineEdit *searchBar = nullptr;
    QPushButton *addBtn = nullptr;
    QPushButton *dropdownBtnForCalender = nullptr;
    QPushButton *allBtn = nullptr;
    QPushButton *checkedInBtn = nullptr;
    QPushButton *noShowBtn = nullptr;
    QPushButton *completedBtn = nullptr;
    QLabel *allUnderlineLbl = nullptr;
    QLabel *checkedInUnderlineLbl = nullptr;
    QLabel *noShowUnderlineLbl = nullptr;
    QLabel *completedBtnUnderlineLbl = nullptr;
    QLabel *firstColor = nullptr;
    QLabel *secondColor = nullptr;
    QLabel *thirdColor = nullptr;
    QLabel *fourthColor = nullptr;
    QLabel *fifthColor = nullptr;

    // --- state ---------------------------------------------------------------------------------
    // The rows as shown (the day after the tab filter); row n shows element n.
    AppointmentList FirebaseAppointmentArray;
    // Every record of the day, in the order the changes arrived.
    AppointmentList allAppointmentArray;
    qint64 selectedPage = 0;
    std::optional<QString> selectedRoom;
    qint64 selectedNotes = 0;

    // --- list ----------------------------------------------------------------------------------
    // Registers the listener on the current local day (showing the busy overlay until the first
    // snapshot); a listener of an earlier day is removed first.
    void fetchTodayAppointments();
    void applyDocumentChange(const cloud::DocumentChange &change);
    // What the listener does with each snapshot: applies its changes in order, filters again by
    // the chosen tab and shows the result (only the rows that changed when the rows stay put).
    void applySnapshot(const cloud::QuerySnapshot &snapshot);
    // The range the listener covers now.
    const DayRange &dayRange() const { return m_range; }
    // Moves the listener when the clock has left the day it covers; runs by itself at midnight.
    void checkDayChange();
    // True once the current listener has delivered its first snapshot.
    bool isLoaded() const { return !m_awaitingFirstSnapshot; }
    // The pending close of the last timed popup (room allocated, reschedule done).
    platform::DispatchWorkItem timedPopupClose() const { return m_popupClose; }
    // How long the timed popups stay (3 s); tests shorten it.
    void setTimedPopupSeconds(double seconds) { m_timedPopupSeconds = seconds; }

    void all();
    void checkedIn();
    void noShow();
    void completed();
    void resetStatusTabs();
    void showDefaultStatusTab();
    // The width a status tab needs to show its title in bold, as the chosen tab is drawn.
    static int statusTabWidth(const QPushButton *tab);

    void selectviewType();
    void navigateTabs(QAbstractButton *sender) override;
    void add_patient();
    void expandButtonTapped();

    // --- notifications and row buttons ---------------------------------------------------------
    void room1();
    void room2();
    void allocate(const QVariantMap &userInfo);
    // `poster`: the notes popup that posted them, told how the write went.
    void submitnotes(const QVariantMap &userInfo, QObject *poster = nullptr);
    void createpopupforreschedule();
    void addnotes(QAbstractButton *sender);
    void call(QAbstractButton *sender);
    void flag(QAbstractButton *sender);

    // --- store problems ------------------------------------------------------------------------
    // The banner shown while writes fail or the listener cannot reach the store.
    platform::StoreTrouble *storeBanner() const { return m_trouble; }
    // What the banner says, one line per problem; empty when all is well.
    QString storeProblem() const;

    // --- table ---------------------------------------------------------------------------------
    int numberOfRows(platform::TableView *tableView, int section) override;
    platform::TableViewCell *cellForRow(platform::TableView *tableView,
                                        const platform::IndexPath &indexPath) override;
    int heightForRow(platform::TableView *tableView, const platform::IndexPath &indexPath) override;
    void didSelectRow(platform::TableView *tableView,
                      const platform::IndexPath &indexPath) override;
    platform::SwipeActionsConfiguration
    leadingSwipeActions(platform::TableView *tableView,
                        const platform::IndexPath &indexPath) override;
    platform::SwipeActionsConfiguration
    trailingSwipeActions(platform::TableView *tableView,
                         const platform::IndexPath &indexPath) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewDidAppear() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    using Done = std::function<void(bool)>;

    void keepScroll(int value);
    void restoreKeptScroll();

    void buildView();
    QWidget *buildHeader();
    QWidget *buildTabs();
    void arrangeTabsBar();
    void listen(bool showBusy);
    void onSnapshot(quint64 generation, const cloud::QuerySnapshot *snapshot,
                    const cloud::Error *error);
    void refilterAndShow();
    // Shows the difference from `before` to the rows now as row deletes, inserts and reloads;
    // false when it cannot be told row by row.
    bool showRowChanges(const AppointmentList &before);
    void selectTab(qint64 page, QPushButton *button, QLabel *underline);
    void updateTabTitles();
    void scheduleDayCheck();
    void reloadList();

    // The record of the day with that identifier now (the listener may have replaced the object
    // since), else `fallback`.
    model::AppointmentPtr currentRecord(const QString &id,
                                        const model::AppointmentPtr &fallback = nullptr) const;
    model::AppointmentPtr recordForButton(QAbstractButton *sender) const;
    RescheduleTarget *rescheduleTarget() const;

    void changeStatus(const QString &id, int status, const cloud::Data &fields,
                      const QString &what);
    using Rollback = std::function<void()>;
    // `confirming`: the write is a Confirm, made only while the stored visit allows it.
    void writeFields(const QString &id, const cloud::Data &fields, const QString &what,
                     Rollback onFailure, std::function<void()> onSuccess = {},
                     bool confirming = false);

    void presentOverContext(std::unique_ptr<platform::ViewController> popup);
    void presentTimedPopup(std::unique_ptr<platform::ViewController> popup);
    void showRoomAllocated(const QString &room, const std::optional<QString> &name);
    void pushScreen(const QString &scene, const model::AppointmentPtr &record);

    void consentFormAction(const model::AppointmentPtr &record, const Done &done);
    void caseSheetAction(const model::AppointmentPtr &record, const Done &done);
    void paymentAction(const model::AppointmentPtr &record, const Done &done);
    void rescheduleAction(const model::AppointmentPtr &record, const Done &done);
    void engageAction(const model::AppointmentPtr &record, const Done &done);

    DayRange m_range;
    cloud::ListenerRegistration m_listener;
    quint64 m_generation = 0;
    bool m_awaitingFirstSnapshot = false;
    platform::BusyOverlay::Token m_busy;
    platform::DispatchWorkItem m_dayTimer;
    platform::DispatchWorkItem m_popupClose;
    double m_timedPopupSeconds = 3.0;
    QString m_notesAppointmentId;
    platform::StoreTrouble *m_trouble = nullptr;
    QLabel *m_dateLabel = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QGridLayout *m_tabsLayout = nullptr;
    QWidget *m_tabsRow = nullptr;
    QWidget *m_legend = nullptr;
    bool m_tabsBarWide = true;
    // Where the list was last scrolled to; a clamp by a passing resize does not count.
    std::optional<int> m_keptScroll;
};

} // namespace dayboard
