#pragma once

// The desk's calendar picker: a QCalendarWidget whose days that cannot be chosen (outside the
// selectable range, or not offered) look unavailable (a grey digit on a grey cell) instead of
// like any other day, and weekends are a red dark enough to read.

#include <QCalendarWidget>
#include <QDate>

#include <functional>

namespace platform {

class DatePicker : public QCalendarWidget
{
    Q_OBJECT
public:
    explicit DatePicker(QWidget *parent = nullptr);

    // Only the days `offered` accepts can be chosen: a selection that lands on another day, by
    // a tap or the keys, moves on to the next offered day in the direction it was going.
    void setOfferedDays(std::function<bool(const QDate &)> offered);
    // Within the selectable range and offered.
    bool isOffered(const QDate &day) const;

    static const QColor kUnavailableText;
    static const QColor kUnavailableCell;
    static const QColor kWeekendText;

protected:
    void paintCell(QPainter *painter, const QRect &rect, QDate date) const override;

private:
    void keepOffered();
    std::function<bool(const QDate &)> m_offered;
    QDate m_lastOffered;
};

} // namespace platform
