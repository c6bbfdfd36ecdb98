#pragma once

// The payment summary (scene "viewsummary"): a fixed summary picture. Its button closes the
// summary and the payment type popup behind it.

#include "platform/ViewController.h"

class QLabel;
class QPushButton;

namespace billing {

class viewSummaryTableViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit viewSummaryTableViewController(QWidget *parent = nullptr);

    QLabel *img_summary = nullptr;
    QPushButton *btn_done = nullptr;

    void viewsummary();

protected:
    void viewDidLoad() override;
};

// Closes the screen `vc` was presented from after `vc` itself: two levels at once.
void dismissTwoLevels(platform::ViewController *vc);

} // namespace billing
