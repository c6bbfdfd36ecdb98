#pragma once

// The week calendar (tab 1): slot rows from `week_slot` by six day columns, up to three names
// per slot and day in their category colours, the day counts, the category filter, the week
// buttons, slot choice for a booking, and the reschedule and confirm writes.

#include "CalendarProtocols.h"
#include "NameButton.h"
#include "WeekAppointments.h"
#include "WeekRules.h"
#include "patientFilterObject.h"

#include "cloud/Firestore.h"
#include "model/AppointmentObject.h"
#include "model/FirebaseAppointmentObject.h"
#include "platform/BusyOverlay.h"
#include "platform/CollectionView.h"
#include "platform/PopoverPresentationController.h"
#include "platform/StoreTrouble.h"
#include "platform/TableView.h"
#include "platform/ViewController.h"

#include <QPointer>
#include <QStringList>

#include <optional>

class QLabel;
class QPushButton;

namespace calendar {

class AddButton;
class CustomCollectionViewLayout;

class WeekViewController : public platform::ViewController,
                           public platform::CollectionViewDataSource,
                           public platform::CollectionViewDelegate,
                           public platform::TableViewDataSource,
                           public platform::TableViewDelegate,
                           public platform::PopoverPresentationDelegate,
                           public pageChoserDelegate,
                           public rescheduleDelegateProtocol,
                           public rescheduleScreenDelegate,
                           public setButtonColorDelegate,
                           public optionSelectionDelegate
{
    Q_OBJECT
public:
    explicit WeekViewController(QWidget *parent = nullptr);
    ~WeekViewController() override;

    // --- outlets (object names equal these names) -------------------------------------------
    QPushButton *btn_select_date_type = nullptr;
    AddButton *addBtn = nullptr;
    QPushButton *btn_filter = nullptr;
    QPushButton *btn_options = nullptr;
    QPushButton *btn_previous_week = nullptr; // tag 0
    QPushButton *btn_next_week = nullptr;     // tag 1
    platform::CollectionView *weekCollectionView = nullptr;
    platform::TableView *filterTableView = nullptr;
    QLabel *weekNumberLabel = nullptr;
    QLabel *lbl_week_range = nullptr;
    QLabel *lbl_mode = nullptr; // shows the reschedule mode

    // --- state -------------------------------------------------------------------------------
    std::optional<qint64> selectedFilter;
    const QList<patientFilterObject> filterArray;
    model::AppointmentPtr staticAppointmentData;
    QStringList timeSlotArray;
    QList<model::AppointmentObjectPtr> appointmentArray;
    std::optional<bool> isRescheduleSelect;
    model::AppointmentPtr rescheduleObject;
    QDateTime selectedDate;
    std::optional<platform::IndexPath> selectedIndex;
    std::optional<QString> selectDate;
    std::optional<QString> selectedTime;
    QList<platform::IndexPath> selectedCell;

    // The records of the loaded week, in arrival order.
    const QList<model::AppointmentPtr> &FirebaseAppointmentArray() const
    {
        return m_week.records();
    }
    const WeekAppointments &weekAppointments() const { return m_week; }
    // The range the appointment listener covers now.
    const WeekRange &loadedRange() const { return m_range; }

    // Set by the day board before it selects this tab.
    void setRescheduleSelect(bool on);
    void setRescheduleObject(model::AppointmentPtr appointment);

    // --- operations --------------------------------------------------------------------------
    void loadAppointmentData();
    void fetchWeekAppointments();
    void updateWeekLabel();
    void changeWeek(QAbstractButton *sender);
    void scrollToCurrentSlot();
    void selectFilter();
    void selectviewType();
    void addAppointment();
    void shopOptions(QWidget *sender);
    void selectAppointment(NameButton *button);
    // As a tap on that appointment's name.
    void selectAppointmentId(const QString &appointmentId);
    // Every appointment of a crowded slot to choose from.
    void showWholeSlot(const QStringList &appointmentIds);
    void handleLongPress(const platform::IndexPath &indexPath);

    // What the appointment listener does with each snapshot: apply its changes, then refill
    // the cells they touch (or the whole grid).
    void applyWeekSnapshot(const cloud::QuerySnapshot &snapshot);
    // Refills every visible cell.
    void reloadGrid();

    QDateTime dayOfColumn(int item) const;
    int dayAppointmentCount(const QDateTime &day) const;
    QList<model::AppointmentPtr> appointmentsForSlot(const QDateTime &day, const QString &slot,
                                                     qint64 category) const;

    // pageChoserDelegate
    void navigateTabs(QAbstractButton *button) override;
    // rescheduleDelegateProtocol
    void rescheduleAppointment(const model::AppointmentPtr &appointment) override;
    void confirmAppointment(const model::AppointmentPtr &appointment) override;
    // rescheduleScreenDelegate: the screen's move is the grid's own move, into the calendar's
    // slot row that holds the chosen time.
    QList<model::AppointmentPtr> movableAppointments() const override;
    model::AppointmentPtr appointmentToMove() const override;
    QString slotRowFor(const QString &slotTime) const override;
    bool slotHasPassed(const QDate &day, const QString &slotTime) const override;
    QString moveProblem(const model::AppointmentPtr &appointment, const QDate &day,
                        const QString &slotTime) const override;
    void moveAppointment(const model::AppointmentPtr &appointment, const QDate &day,
                         const QString &slotTime, std::function<void(MoveOutcome)> done) override;
    // setButtonColorDelegate
    ButtonColor setButtonColor(const QString &appointmentId) override;
    // optionSelectionDelegate
    void optionSelected(const QString &identifier) override;

    // CollectionView
    int numberOfSections(platform::CollectionView *) override;
    int numberOfItems(platform::CollectionView *, int section) override;
    platform::CollectionViewCell *cellForItem(platform::CollectionView *cv,
                                              const platform::IndexPath &indexPath) override;
    void didSelectItem(platform::CollectionView *, const platform::IndexPath &indexPath) override;
    void didLongPressItem(platform::CollectionView *,
                          const platform::IndexPath &indexPath) override;
    void didLongPressOutsideItems(platform::CollectionView *) override;
    // Filter table
    int numberOfRows(platform::TableView *, int section) override;
    platform::TableViewCell *cellForRow(platform::TableView *tv,
                                        const platform::IndexPath &indexPath) override;
    int heightForRow(platform::TableView *, const platform::IndexPath &) override { return 48; }
    void didSelectRow(platform::TableView *, const platform::IndexPath &indexPath) override;

    CustomCollectionViewLayout *layout() const { return m_layout; }
    // Shown while a listener cannot reach the store or a write was not saved.
    platform::StoreTrouble *storeTrouble() const { return m_trouble; }

signals:
    // After each grid reload caused by the store (tests and benchmarks wait on it).
    void gridReloaded();

protected:
    void viewDidLoad() override;
    void viewDidAppear() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildViews();
    void placeOverlays();
    void listenToWeek();
    void onWeekSnapshot(quint64 generation, const cloud::QuerySnapshot *snapshot,
                        const cloud::Error *error);
    void listenToSlots();
    void reloadPlaces(const QList<WeekAppointments::Place> &places);
    void updateModeLabel();
    bool isFutureCell(const platform::IndexPath &indexPath) const;
    void paintCell(const platform::IndexPath &indexPath, const QColor &color);
    void dropOtherSelections(const platform::IndexPath &keep);
    void showSlotConfirmation(const platform::IndexPath &indexPath);
    void showNameConfirmation(const model::AppointmentPtr &tapped);
    void showFullSlotAlert();
    void moveToSlot(const platform::IndexPath &indexPath);
    void moveNextTo(const model::AppointmentPtr &tapped);
    void leaveRescheduleMode();
    model::AppointmentPtr rescheduleTarget() const;
    // `moved` is the caller's copy of the record, updated with it; `done` hears the outcome.
    // Without `done` a refusal is said in an alert over the grid.
    void writeMove(const model::AppointmentPtr &target, const QDateTime &date, const QString &time,
                   const model::AppointmentPtr &moved, std::function<void(MoveOutcome)> done = {});
    void showRefusal(const QString &message, const model::AppointmentPtr &target);
    std::optional<QString> rowFor(const QString &slotTime) const;

    WeekAppointments m_week;
    bool m_jumpPending = false;
    bool m_jumpedToCurrentSlot = false;
    WeekRange m_range;
    cloud::Firestore *db = nullptr;
    cloud::ListenerRegistration m_weekListener;
    cloud::ListenerRegistration m_slotListener;
    quint64 m_weekGeneration = 0;
    // A listener started again after a failure keeps the week shown until its first snapshot.
    bool m_weekAwaitingFirst = false;
    platform::StoreTrouble *m_trouble = nullptr;
    platform::BusyOverlay::Token m_busy;
    CustomCollectionViewLayout *m_layout = nullptr;
};

} // namespace calendar
