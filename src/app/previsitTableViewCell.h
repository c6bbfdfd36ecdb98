#pragma once

// A complaint row of a booking form: symptom button, duration with its unit, severity slider.
// The owning form wires the controls; the row reports nothing itself.

#include "platform/TableViewCell.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class previsitTableViewCell : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit previsitTableViewCell(QWidget *parent = nullptr);

    QSlider *slider = nullptr;
    QLabel *lbl_severity_level = nullptr;
    QWidget *view_severity = nullptr;
    QPushButton *btn_year = nullptr;
    QPushButton *btn_month = nullptr;
    QPushButton *btn_week = nullptr;
    QPushButton *btn_day = nullptr;
    QLineEdit *txt_duration = nullptr;
    QPushButton *btn_close = nullptr;
    QPushButton *btn_complaint = nullptr;

    // The unit buttons' images: "active" for the unit of `type`, "inactive" for the others.
    void setUnit(const QString &type);
    QString activeUnit() const; // "" when none

    // The complaint row holding `control`, or null.
    static previsitTableViewCell *holding(QWidget *control);
    // The unit a unit button's tag stands for: 1 "Day", 2 "Week", 3 "Month", else "Year".
    static QString unitOfTag(int tag);
    // Shows `value` in `label`, moved over the slider's handle.
    static void showSeverity(QLabel *label, QSlider *slider, int value);

private:
    QString m_unit;
};
