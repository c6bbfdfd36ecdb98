#pragma once

// A popup to pick an appointment, a date and a time slot. Submit asks the calendar that opened it
// to move the appointment there; "reschedulesuccess" is announced only once the store has saved
// the move. A choice missing, or a move the calendar refuses, is said on the popup itself.

#include "CalendarProtocols.h"

#include "model/SlotTime.h"
#include "platform/CollectionView.h"
#include "platform/DatePicker.h"
#include "platform/TableView.h"
#include "platform/ViewController.h"

#include <QPointer>

#include <optional>

class QLabel;
class QPushButton;

namespace calendar {

class SlotGridLayout;

class RescheduleViewController : public platform::ViewController,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate,
                                 public platform::CollectionViewDataSource,
                                 public platform::CollectionViewDelegate
{
    Q_OBJECT
public:
    explicit RescheduleViewController(QWidget *parent = nullptr);

    QLabel *lbl_chhose_slot = nullptr;
    QPushButton *btn_appointment = nullptr;
    platform::TableView *tbl_appointment = nullptr;
    QLabel *lbl_message = nullptr; // what to choose, or why the move cannot be made
    QLabel *lbl_row = nullptr;     // the calendar row the chosen time is stored as
    platform::TableView *tbl_time = nullptr;
    QPushButton *btn_time = nullptr;
    QPushButton *btn_date = nullptr;
    platform::DatePicker *datePicker = nullptr;
    QPushButton *btn_done = nullptr;
    QPushButton *btn_cancel = nullptr;
    QWidget *dateView = nullptr;
    QWidget *panel = nullptr; // its height is the popup's content height
    QPushButton *btn_submit = nullptr;
    QPushButton *btn_close = nullptr;
    std::optional<int> viewHeight;
    std::optional<platform::IndexPath> selectedIntdex;
    platform::CollectionView *slotCollectionView = nullptr;
    QList<model::SlotTimePtr> array; // the hours offered: those with a time not yet passed
    QList<model::SlotPtr> slotArray;
    QList<model::AppointmentPtr> appointments; // offered by the calendar
    model::AppointmentPtr chosenAppointment;
    std::optional<QDate> chosenDate;

    // The calendar that moves the appointment; `owner` is the object it lives in.
    void setMoveDelegate(rescheduleScreenDelegate *delegate, QObject *owner);
    // Reads the offered appointments again from the calendar, after the store changed what it
    // shows; the chosen appointment stays chosen while it is still offered.
    void refreshAppointments();
    bool isSaving() const { return m_saving; }

    void chooseAppointment();
    void chooseDate();
    void chooseTime();
    void selectDate();
    void selectCancel();
    void submit();
    void cancel();

    int numberOfRows(platform::TableView *tv, int) override;
    platform::TableViewCell *cellForRow(platform::TableView *tv,
                                        const platform::IndexPath &indexPath) override;
    int heightForRow(platform::TableView *, const platform::IndexPath &) override { return 48; }
    void didSelectRow(platform::TableView *, const platform::IndexPath &indexPath) override;

    int numberOfItems(platform::CollectionView *, int) override { return int(slotArray.size()); }
    platform::CollectionViewCell *cellForItem(platform::CollectionView *cv,
                                              const platform::IndexPath &indexPath) override;
    void didSelectItem(platform::CollectionView *, const platform::IndexPath &indexPath) override;

protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setPanelHeight(int height);
    // Offers only the times whose calendar row has not ended on the chosen day.
    void offerTimes();
    void showChosenRow();
    void showMessage(const QString &text);
    void finishSave(const rescheduleScreenDelegate::MoveOutcome &outcome);
    std::optional<QString> chosenSlotTime() const;
    SlotGridLayout *m_slotLayout = nullptr;
    QList<model::SlotTimePtr> m_hours; // every hour of the "slot" resource
    QString m_chosenHour;
    rescheduleScreenDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateOwner;
    bool m_saving = false;
};

} // namespace calendar
