#pragma once

// The payment page: titled after a payment kind ("Consultation" when none is set), with its
// summary picture and cash and card radio buttons whose choice is kept nowhere.

#include "platform/ViewController.h"

#include <optional>

class QLabel;
class QPushButton;

namespace billing {

class paymentTableViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit paymentTableViewController(QWidget *parent = nullptr);

    QPushButton *btn_card = nullptr;
    QPushButton *btn_back = nullptr;
    QPushButton *btn_cash = nullptr;
    std::optional<QString> pagename;
    QLabel *img_summary = nullptr;

    void cash();
    void card();
    void back();

protected:
    void viewDidLoad() override;

private:
    void selectRadio(QPushButton *chosen);
};

} // namespace billing
