#include "DatePicker.h"

#include <QPainter>
#include <QTextCharFormat>

namespace platform {

const QColor DatePicker::kUnavailableText(0x9A, 0xA8, 0xB6);
const QColor DatePicker::kUnavailableCell(0xF1, 0xF4, 0xF7);
const QColor DatePicker::kWeekendText(0xB4, 0x23, 0x18);

DatePicker::DatePicker(QWidget *parent) : QCalendarWidget(parent)
{
    // Qt's pure red weekends fall short of a readable contrast on white.
    QTextCharFormat weekend = weekdayTextFormat(Qt::Saturday);
    weekend.setForeground(kWeekendText);
    setWeekdayTextFormat(Qt::Saturday, weekend);
    setWeekdayTextFormat(Qt::Sunday, weekend);
}

void DatePicker::paintCell(QPainter *painter, const QRect &rect, QDate date) const
{
    if (date >= minimumDate() && date <= maximumDate()) {
        QCalendarWidget::paintCell(painter, rect, date);
        return;
    }
    painter->save();
    painter->fillRect(rect, kUnavailableCell);
    painter->setPen(kUnavailableText);
    painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
    painter->restore();
}

} // namespace platform
