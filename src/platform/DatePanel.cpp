/*
 * Builds a framed panel with Cancel and Done above a DatePicker. Both buttons hide the panel
 * before they emit, and Escape goes through Cancel. The range setters and getters turn an invalid
 * date into the calendar's own extreme dates and back again.
 */
#include "DatePanel.h"
#include "DatePicker.h"
#include "EscapeCloses.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform {

namespace {

// QCalendarWidget has no "unbounded"; these are its own defaults.
const QDate kEarliest(100, 1, 1);
// The two extremes also act as markers: a bound equal to either reads back as invalid.
const QDate kLatest(9999, 12, 31);

} // namespace

DatePanel::DatePanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("DateView"));
    setAttribute(Qt::WA_StyledBackground);
    // The selector QFrame#DateView matches only this frame by the object name just set, so child
    // frames keep their own look.
    setStyleSheet(QStringLiteral(
        "QFrame#DateView { background: #FFFFFF; border: 1px solid #C9D8E8; border-radius: 12px; }"
        "QCalendarWidget QToolButton { min-height: 44px; font-size: 17px; }"
        "QCalendarWidget QAbstractItemView { font-size: 17px; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 12);
    layout->setSpacing(8);

    auto *bar = new QHBoxLayout;
    btn_cancel = new QPushButton(tr("Cancel"), this);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    btn_done = new QPushButton(tr("Done"), this);
    btn_done->setObjectName(QStringLiteral("btn_done"));
    btn_done->setProperty("primary", true);
    for (auto *b : {btn_cancel, btn_done}) {
        b->setMinimumSize(110, 48);
        // Without focus, the buttons leave the keyboard with the calendar.
        b->setFocusPolicy(Qt::NoFocus);
    }
    bar->addWidget(btn_cancel);
    bar->addStretch(1);
    bar->addWidget(btn_done);
    layout->addLayout(bar);

    datePickerView = new DatePicker(this);
    datePickerView->setObjectName(QStringLiteral("datePickerView"));
    datePickerView->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    datePickerView->setGridVisible(false);
    datePickerView->setMinimumSize(420, 340);
    // Stretch 1 gives the calendar all the panel's spare height.
    layout->addWidget(datePickerView, 1);

    connect(btn_done, &QPushButton::clicked, this, [this] {
        // The panel is hidden before the signal, so receivers already see it closed and may show
        // it again.
        hide();
        emit done(date());
    });
    connect(btn_cancel, &QPushButton::clicked, this, [this] {
        hide();
        emit cancelled();
    });
    // Escape clicks Cancel, so it hides the panel and emits cancelled the same way.
    closeOnEscape(this, [this] { btn_cancel->click(); });
}

void DatePanel::setMinimumDate(const QDate &date)
{
    datePickerView->setMinimumDate(date.isValid() ? date : kEarliest);
}

void DatePanel::setMaximumDate(const QDate &date)
{
    datePickerView->setMaximumDate(date.isValid() ? date : kLatest);
}

QDate DatePanel::minimumDate() const
{
    const QDate d = datePickerView->minimumDate();
    // An unbounded side comes back invalid, matching what setMinimumDate accepts.
    return d == kEarliest ? QDate() : d;
}

QDate DatePanel::maximumDate() const
{
    const QDate d = datePickerView->maximumDate();
    return d == kLatest ? QDate() : d;
}

QDate DatePanel::date() const
{
    return datePickerView->selectedDate();
}

void DatePanel::setDate(const QDate &date)
{
    // The DatePicker may move a day it does not offer on to an offered one through its
    // selectionChanged handling, so date() can differ from the value set here.
    datePickerView->setSelectedDate(date);
}

} // namespace platform
