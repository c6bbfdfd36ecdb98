#pragma once

// The desk's calendar picker: a QCalendarWidget whose days outside the selectable range look
// unavailable (a grey digit on a grey cell) instead of like any other day, and weekends are
// a red dark enough to read.

#include <QCalendarWidget>

namespace platform {

class DatePicker : public QCalendarWidget
{
    Q_OBJECT
public:
    explicit DatePicker(QWidget *parent = nullptr);

    static const QColor kUnavailableText;
    static const QColor kUnavailableCell;
    static const QColor kWeekendText;

protected:
    void paintCell(QPainter *painter, const QRect &rect, QDate date) const override;
};

} // namespace platform
