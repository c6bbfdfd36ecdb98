#pragma once

// A popup to pick a date and a time slot; submit announces "reschedulesuccess". It moves no
// appointment: the calendar's reschedule mode does that.

#include "model/SlotTime.h"
#include "platform/CollectionView.h"
#include "platform/TableView.h"
#include "platform/ViewController.h"

#include <optional>

class QCalendarWidget;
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
    platform::TableView *tbl_time = nullptr;
    QPushButton *btn_time = nullptr;
    QPushButton *btn_date = nullptr;
    QCalendarWidget *datePicker = nullptr;
    QPushButton *btn_done = nullptr;
    QPushButton *btn_cancel = nullptr;
    QWidget *dateView = nullptr;
    QWidget *panel = nullptr; // its height is the popup's content height
    QPushButton *btn_submit = nullptr;
    QPushButton *btn_close = nullptr;
    std::optional<int> viewHeight;
    std::optional<platform::IndexPath> selectedIntdex;
    platform::CollectionView *slotCollectionView = nullptr;
    QList<model::SlotTimePtr> array;
    QList<model::SlotPtr> slotArray;

    void chooseDate();
    void chooseTime();
    void selectDate();
    void selectCancel();
    void submit();
    void cancel();

    int numberOfRows(platform::TableView *, int) override { return int(array.size()); }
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
    SlotGridLayout *m_slotLayout = nullptr;
};

} // namespace calendar
