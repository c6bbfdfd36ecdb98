#pragma once

// The calendar's option popover; each option's title names a segue of the calendar.

#include "CalendarProtocols.h"

#include "platform/ViewController.h"

class QPushButton;

namespace calendar {

class PopOverOptionsController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit PopOverOptionsController(QWidget *parent = nullptr);

    optionSelectionDelegate *optionDelegate = nullptr;
    int appointmentId = 0;
    QList<QPushButton *> optionButtons;

    // The option titles shown, in order.
    static QStringList optionTitles();
    void optionClicked(QPushButton *sender);

protected:
    void viewDidLoad() override;
};

} // namespace calendar
