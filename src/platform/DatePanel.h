#pragma once

// A date panel: a calendar picker with Cancel and Done above it, shown over part of a screen
// while one date is picked. The panel keeps the date it last showed between openings; the owner
// sets the selectable range before each opening.
//
//     panel->setMaximumDate(today);            // once
//     panel->setMinimumDate(today.addYears(-10));
//     panel->show();
//     connect(panel, &DatePanel::done, ...);   // hidden again, with the picked date
//     connect(panel, &DatePanel::cancelled, ...);  // Cancel or Escape

#include <QDate>
#include <QFrame>

class QCalendarWidget;
class QPushButton;

namespace platform {

class DatePanel : public QFrame
{
    Q_OBJECT
public:
    explicit DatePanel(QWidget *parent = nullptr);

    QPushButton *btn_cancel = nullptr;
    QPushButton *btn_done = nullptr;
    QCalendarWidget *datePickerView = nullptr;

    // Invalid: no bound on that side.
    void setMinimumDate(const QDate &date);
    void setMaximumDate(const QDate &date);
    QDate minimumDate() const;
    QDate maximumDate() const;

    // The date the picker shows (always within the range).
    QDate date() const;
    void setDate(const QDate &date);

signals:
    void done(const QDate &date);
    void cancelled();
};

} // namespace platform
