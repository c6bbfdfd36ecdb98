/*
 * Extends QCalendarWidget so the user can only choose days the picker offers. Weekend digits get a
 * darker red. Each change of selection goes to keepOffered, which moves a selection that lands on
 * a day not offered. paintCell greys out every day that isOffered rejects.
 */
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
    // Sunday reuses the format copied from Saturday, so both weekend days look the same.
    setWeekdayTextFormat(Qt::Sunday, weekend);
    connect(this, &QCalendarWidget::selectionChanged, this, &DatePicker::keepOffered);
}

void DatePicker::setOfferedDays(std::function<bool(const QDate &)> offered)
{
    m_offered = std::move(offered);
    // Forgets the old direction, so the first search under the new filter goes forwards.
    m_lastOffered = QDate();
    // Re-checks the current selection under the new filter, then repaints, because which cells
    // look unavailable may have changed.
    keepOffered();
    updateCells();
}

bool DatePicker::isOffered(const QDate &day) const
{
    // Without a filter, every valid day inside the range is offered.
    return day.isValid() && day >= minimumDate() && day <= maximumDate() &&
           (!m_offered || m_offered(day));
}

void DatePicker::keepOffered()
{
    const QDate chosen = selectedDate();
    if (isOffered(chosen)) {
        m_lastOffered = chosen;
        return;
    }
    // Onwards in the direction the selection moved; back the other way at the end of the range.
    const int step = m_lastOffered.isValid() && chosen < m_lastOffered ? -1 : 1;
    for (const int direction : {step, -step}) {
        // Looks at most a year each way. If nothing is offered in either direction, the selection
        // stays where it landed.
        for (int n = 1; n <= 366; ++n) {
            const QDate day = chosen.addDays(qint64(direction) * n);
            if (!day.isValid() || day < minimumDate() || day > maximumDate())
                break;
            if (isOffered(day)) {
                setSelectedDate(day); // comes back here, offered
                return;
            }
        }
    }
}

void DatePicker::paintCell(QPainter *painter, const QRect &rect, QDate date) const
{
    if (isOffered(date)) {
        QCalendarWidget::paintCell(painter, rect, date);
        return;
    }
    // Saving and restoring keeps the fill and pen from leaking into the next cell's painting.
    painter->save();
    painter->fillRect(rect, kUnavailableCell);
    painter->setPen(kUnavailableText);
    // Only the day number is drawn, without the base class's formats for selection or weekends.
    painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
    painter->restore();
}

} // namespace platform
