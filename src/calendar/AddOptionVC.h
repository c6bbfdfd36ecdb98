#pragma once

// The booking entry over the dimmed calendar: book the chosen slot for an existing or a new
// patient.

#include "platform/ViewController.h"

#include <QPointer>
#include <QRect>

#include <optional>

class QLabel;
class QPushButton;

namespace calendar {

class AddButton;

class AddOptionVC : public platform::ViewController
{
    Q_OBJECT
public:
    explicit AddOptionVC(QWidget *parent = nullptr);

    AddButton *btn_close = nullptr;
    QPushButton *btn_existing_patient = nullptr;
    QPushButton *btn_new_patient = nullptr;
    QLabel *lbl_date = nullptr;
    QLabel *lbl_time = nullptr;

    std::optional<QString> selectDate; // dd/MM/yyyy
    std::optional<QString> selectTime; // the slot text
    // The presenter's add button: the close button stands where it stands. Without one it
    // takes the add button's usual corner.
    QPointer<QWidget> addButtonAnchor;

    void addexistingappointment();
    void addnewpatient();
    void close();

    // Where the close button goes in this screen's coordinates.
    QRect closeButtonPlace() const;

protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void openPatientScreen(const QString &identifier);
};

} // namespace calendar
