/*
 * Declares the existing-patient booking screen, which acts as its own delegate for the
 * preferred-time table, as data source and delegate for the slot grid, and as the complaint
 * chooser's delegate. The preferred-time table's cells come from a separate referdataSource held
 * in dataSource, while this class answers its row heights and selections. The slot grid reads its
 * item count straight from slotArray. Button handlers that take a sender use it to tell which of
 * several repeated controls fired. Form rows live in m_rows inside m_scroll, and formRowHeight
 * reports their heights.
 */
#pragma once

// A second booking form for an existing patient: contact and address, birth date, gender, date,
// preferred hour and slot, complaints with duration and severity, description and the photo
// chooser. It keeps what is entered on screen only; nothing is saved.

#include "CalendarProtocols.h"

#include "model/Complaint.h"
#include "model/SlotTime.h"
#include "platform/CollectionView.h"
#include "platform/DatePicker.h"
#include "platform/TableView.h"
#include "platform/ViewController.h"

#include <optional>

class ImageOptionView;
class complaintdataSource;
class previsitTableViewCell;
class QCalendarWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QTextEdit;

namespace calendar {

class referdataSource;
class SlotGridLayout;

// Inherits four interfaces, so one object receives table, grid and complaint-chooser callbacks.
class oldPatientBookingTableViewController : public platform::ViewController,
                                             public platform::TableViewDelegate,
                                             public platform::CollectionViewDataSource,
                                             public platform::CollectionViewDelegate,
                                             public chooseComplaintDelegateProtocol
{
    Q_OBJECT
public:
    explicit oldPatientBookingTableViewController(QWidget *parent = nullptr);
    ~oldPatientBookingTableViewController() override;

    static constexpr int kRowCount = 7;

    QPushButton *btn_add = nullptr;
    QLineEdit *txt_mobilenumber = nullptr;
    platform::CollectionView *timeSlotCollectionView = nullptr;
    QWidget *bgView = nullptr;
    QPushButton *btn_new_complaints = nullptr;
    QPushButton *btn_previous_complaint = nullptr; // tag 1
    QLabel *lbl_choose_slot = nullptr;
    platform::TableView *tbl_preferredTime = nullptr;
    platform::TableView *tbl_complaint = nullptr;
    QLineEdit *txt_city = nullptr;
    QLineEdit *txt_pincode = nullptr;
    QLineEdit *txt_area = nullptr;
    QPushButton *btn_dob = nullptr;
    QLineEdit *txt_streetname = nullptr;
    QPushButton *btn_female = nullptr;
    QPushButton *btn_male = nullptr;
    QLineEdit *txt_email = nullptr;
    QLineEdit *txt_flat_name = nullptr;
    QLineEdit *txt_name = nullptr;
    QTextEdit *txt_description = nullptr;
    QLabel *lbl_description = nullptr;
    QPushButton *btn_add_report = nullptr;
    QPushButton *btn_choose_date = nullptr;
    QPushButton *btn_choose_time = nullptr;
    QPushButton *btn_submit = nullptr;
    QPushButton *btn_back = nullptr;
    QWidget *dateView = nullptr;
    platform::DatePicker *datePickerView = nullptr;
    QPushButton *btn_done = nullptr;
    QPushButton *btn_cancel = nullptr;
    QWidget *dobView = nullptr;
    QPushButton *btn_dob_cancel = nullptr;
    QPushButton *btn_dob_done = nullptr;
    QCalendarWidget *dob_picker_view = nullptr;
    std::unique_ptr<ImageOptionView> customView;
    QPushButton *bgButton = nullptr;

    // The hour rows of type SlotTime, kept apart from slotArray, which feeds the grid.
    QList<model::SlotTimePtr> array;
    QList<model::SlotPtr> slotArray;
    referdataSource *dataSource = nullptr;
    // Empty until a selection is stored; selectedIntdex below is a separate field and is not kept
    // in step with this one.
    std::optional<platform::IndexPath> selectedIndex;
    complaintdataSource *complaintDataSource = nullptr;
    std::optional<platform::IndexPath> selectedIntdex;
    // selectDate, selectTime and previous stay empty until the matching picker or button sets
    // them.
    std::optional<QString> selectDate;
    std::optional<QString> selectTime;
    std::optional<bool> previous;
    QList<model::SelectcomplaintPtr> complaintArray;

    // Height of a row of the form; -1: its natural height.
    int formRowHeight(int row) const;

    // actions
    void selectcomplaint(QWidget *sender);
    // complaints, removecomplaint and selectDuration receive the pressed button because several
    // cells or buttons share one handler.
    void complaints(QAbstractButton *sender);
    void male();
    void female();
    void dob();
    void selectdobDone();
    void selectdobCancel();
    void choosedate();
    void selectDateDone();
    void selectCancel();
    void chooseTime();
    void addcomplaint();
    void removecomplaint(QAbstractButton *sender);
    void selectDuration(QAbstractButton *sender);
    // Receives the moved slider so the handler can read that slider's own value.
    void slide(QSlider *sender);
    void add_report();
    void closePhotoChooser();
    void back();

    // chooseComplaintDelegateProtocol
    void selectComplaint(const QString &symptom, const QString &region) override;

    // preferred-time table
    int heightForRow(platform::TableView *, const platform::IndexPath &) override { return 40; }
    void didSelectRow(platform::TableView *tableView,
                      const platform::IndexPath &indexPath) override;
    // slot grid
    int numberOfItems(platform::CollectionView *, int) override { return int(slotArray.size()); }
    platform::CollectionViewCell *cellForItem(platform::CollectionView *cv,
                                              const platform::IndexPath &indexPath) override;
    void didSelectItem(platform::CollectionView *, const platform::IndexPath &indexPath) override;

protected:
    void viewDidLoad() override;

private:
    void reloadForm();
    // Gives no value when the control cannot be matched to a complaint row.
    std::optional<int> complaintRowOf(QWidget *control) const;
    // Connects a complaint cell's controls to this controller's handlers.
    void wireComplaintCell(previsitTableViewCell *cell);

    QScrollArea *m_scroll = nullptr;
    // The form's row widgets in top-to-bottom order inside m_scroll.
    QList<QWidget *> m_rows;
    QList<int> m_naturalHeights;
};

} // namespace calendar
