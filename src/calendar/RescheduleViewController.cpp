/*
 * Runs a popup for moving one appointment to a new date and slot. The user picks an appointment
 * from the delegate's movable list, a date from the picker, an hour from the time list, and then a
 * slot in that hour's grid. offerTimes rebuilds the offered hours (array) and the selected hour's
 * slots (slotArray) from m_hours whenever the date or the delegate changes, and it re-finds the
 * chosen slot by its time. submit first checks that all three choices exist, then asks the
 * delegate for a problem, and only then starts an asynchronous move. finishSave either re-enables
 * the form or dismisses the popup and posts "reschedulesuccess". The shared choice state is
 * chosenAppointment, chosenDate, m_chosenHour, slotArray and selectedIntdex.
 */
#include "RescheduleViewController.h"

#include "SlotGridLayout.h"
#include "preferrredTimeTableViewCell.h"
#include "timeSlotCollectionViewCell.h"

#include "model/AppointmentRules.h"
#include "platform/Clock.h"
#include "platform/DatePicker.h"
#include "platform/Dispatch.h"
#include "platform/EscapeCloses.h"
#include "platform/Images.h"
#include "platform/NotificationCenter.h"
#include "platform/StoreText.h"

#include <QCalendarWidget>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace calendar {

namespace {
// "Asha Rao · 09/03/2026 · 09:00AM - 10:00AM", each part as stored.
QString appointmentText(const model::FirebaseAppointmentObject &r)
{
    // The name is trimmed, so a missing first or last name leaves no stray space; with both
    // missing the entry reads "(no name)".
    QStringList parts;
    const QString name = (r.patientFirstName.value_or(QString()) + QLatin1Char(' ') +
                          r.patientLastName.value_or(QString()))
                             .trimmed();
    parts.append(platform::isolated(name.isEmpty() ? QStringLiteral("(no name)") : name));
    // The date is formatted in platform::Clock's time zone; parts whose values are absent are
    // simply left out of the joined text.
    if (r.appointmentDate)
        parts.append(r.appointmentDate->toTimeZone(platform::Clock::timeZone())
                         .toString(QStringLiteral("dd/MM/yyyy")));
    if (r.appointmentTime)
        parts.append(platform::isolated(*r.appointmentTime));
    return parts.join(QStringLiteral(" \u00B7 "));
}

// One shared style for the appointment, date and time picker buttons.
const QString kPickerButtonStyle = QStringLiteral(
    "QPushButton { background: white; color: #1F2D3D; border: 1px solid rgba(0,0,0,0.3);"
    " border-radius: 5px; font-size: 17px; text-align: left; padding-left: 14px; }");
} // namespace

RescheduleViewController::RescheduleViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

void RescheduleViewController::viewDidLoad()
{
    // A translucent black backdrop (alpha 153 of 255) dims whatever lies behind the white panel.
    setBackgroundColor(QColor(0, 0, 0, 153));
    panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("reschedulePanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    panel->setStyleSheet(
        QStringLiteral("#reschedulePanel { background: white; border-radius: 16px; }"));
    panel->setFixedWidth(640);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(28, 24, 28, 24);
    column->setSpacing(12);

    auto *heading = new QLabel(QStringLiteral("Reschedule"), panel);
    heading->setStyleSheet(QStringLiteral("color: #1F2D3D; font-size: 24px; font-weight: 700;"));
    column->addWidget(heading);

    btn_appointment = new QPushButton(QStringLiteral("Choose appointment"), panel);
    btn_appointment->setObjectName(QStringLiteral("btn_appointment"));
    column->addWidget(btn_appointment);
    tbl_appointment = new platform::TableView(panel);
    tbl_appointment->setObjectName(QStringLiteral("tbl_appointment"));
    tbl_appointment->setMinimumHeight(240);
    tbl_appointment->registerCell(QStringLiteral("appointment"),
                                  [] { return new preferrredTimeTableViewCell; });
    column->addWidget(tbl_appointment);

    btn_date = new QPushButton(QStringLiteral("Choose date"), panel);
    btn_date->setObjectName(QStringLiteral("btn_date"));
    btn_time = new QPushButton(QStringLiteral("Choose time"), panel);
    btn_time->setObjectName(QStringLiteral("btn_time"));
    for (QPushButton *b : {btn_appointment, btn_time, btn_date}) {
        b->setFixedHeight(52);
        b->setStyleSheet(kPickerButtonStyle);
        b->setIcon(platform::Images::icon(QStringLiteral("down_arrow")));
        b->setLayoutDirection(Qt::RightToLeft); // the image at the right end
    }
    auto *pickers = new QHBoxLayout;
    pickers->addWidget(btn_date);
    pickers->addWidget(btn_time);
    column->addLayout(pickers);

    dateView = new QWidget(panel);
    dateView->setObjectName(QStringLiteral("dateView"));
    auto *dateColumn = new QVBoxLayout(dateView);
    dateColumn->setContentsMargins(0, 0, 0, 0);
    auto *dateBar = new QHBoxLayout;
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), dateView);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    btn_done = new QPushButton(QStringLiteral("Done"), dateView);
    btn_done->setObjectName(QStringLiteral("btn_done"));
    for (QPushButton *b : {btn_cancel, btn_done}) {
        b->setFlat(true);
        b->setFixedHeight(44);
        b->setStyleSheet(
            QStringLiteral("QPushButton { color: #0185F9; font-size: 17px; border: none; }"));
    }
    dateBar->addWidget(btn_cancel);
    dateBar->addStretch();
    dateBar->addWidget(btn_done);
    datePicker = new platform::DatePicker(dateView);
    datePicker->setObjectName(QStringLiteral("datePicker"));
    datePicker->setMinimumHeight(300);
    datePicker->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    dateColumn->addLayout(dateBar);
    dateColumn->addWidget(datePicker);
    column->addWidget(dateView);

    tbl_time = new platform::TableView(panel);
    tbl_time->setObjectName(QStringLiteral("tbl_time"));
    tbl_time->setMinimumHeight(240);
    tbl_time->registerCell(QStringLiteral("slot"), [] { return new preferrredTimeTableViewCell; });
    column->addWidget(tbl_time);

    lbl_row = new QLabel(panel);
    lbl_row->setObjectName(QStringLiteral("lbl_row"));
    lbl_row->setTextFormat(Qt::PlainText);
    lbl_row->setWordWrap(true);
    lbl_row->setStyleSheet(QStringLiteral("color: #1F2D3D; font-size: 16px;"));

    lbl_chhose_slot = new QLabel(QStringLiteral("Choose a slot"), panel);
    lbl_chhose_slot->setObjectName(QStringLiteral("lbl_chhose_slot"));
    lbl_chhose_slot->setStyleSheet(QStringLiteral("color: #5A6B7D; font-size: 16px;"));
    column->addWidget(lbl_chhose_slot);
    slotCollectionView = new platform::CollectionView(panel);
    slotCollectionView->setObjectName(QStringLiteral("slotCollectionView"));
    slotCollectionView->setFrameShape(QFrame::NoFrame);
    auto layout = std::make_unique<SlotGridLayout>();
    m_slotLayout = layout.get();
    slotCollectionView->setCollectionViewLayout(std::move(layout));
    slotCollectionView->registerCell(QStringLiteral("timeslot"),
                                     [] { return new timeSlotCollectionViewCell; });
    column->addWidget(slotCollectionView, 1);
    column->addWidget(lbl_row);

    lbl_message = new QLabel(panel);
    lbl_message->setObjectName(QStringLiteral("lbl_message"));
    lbl_message->setTextFormat(Qt::PlainText);
    lbl_message->setWordWrap(true);
    lbl_message->setStyleSheet(QStringLiteral("color: #C62828; font-size: 16px;"));
    column->addWidget(lbl_message);

    auto *actions = new QHBoxLayout;
    btn_close = new QPushButton(QStringLiteral("Close"), panel);
    btn_close->setObjectName(QStringLiteral("btn_close"));
    btn_submit = new QPushButton(QStringLiteral("Submit"), panel);
    btn_submit->setObjectName(QStringLiteral("btn_submit"));
    btn_close->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; color: #3688D2; border: 1px solid #3688D2;"
        " border-radius: 10px; font-size: 17px; min-height: 52px; min-width: 150px; }"));
    btn_submit->setStyleSheet(QStringLiteral(
        "QPushButton { background: #3688D2; color: white; border: none; border-radius: 10px;"
        " font-size: 17px; font-weight: 600; min-height: 52px; min-width: 150px; }"));
    actions->addStretch();
    actions->addWidget(btn_close);
    actions->addWidget(btn_submit);
    column->addLayout(actions);

    // At first only the heading, the three pickers and the action buttons are visible; the lists,
    // the date picker, the slot grid and the labels open on demand.
    dateView->hide();
    tbl_appointment->hide();
    lbl_message->hide();
    lbl_row->hide();
    tbl_time->hide();
    slotCollectionView->hide();
    lbl_chhose_slot->hide();
    tbl_time->setDelegate(this);
    tbl_time->setDataSource(this);
    tbl_appointment->setDelegate(this);
    tbl_appointment->setDataSource(this);
    // chosenAppointment may already have been set by setMoveDelegate before the view loaded; the
    // button's text is filled in here in that case.
    if (chosenAppointment)
        platform::setStoreText(btn_appointment, appointmentText(*chosenAppointment));
    slotCollectionView->setDelegate(this);
    slotCollectionView->setDataSource(this);
    // Today is both the earliest date that can be picked and the one shown first.
    datePicker->setMinimumDate(platform::Clock::now().date());
    datePicker->setSelectedDate(platform::Clock::now().date());
    // Only the days the calendar shows: a visit moved to another would be on no screen.
    datePicker->setOfferedDays(model::AppointmentRules::isBookableDay);

    // Escape closes whichever list or picker is open, as Cancel closes the picker.
    platform::closeOnEscape(dateView, [this] { selectCancel(); });
    for (platform::TableView *list : {tbl_appointment, tbl_time}) {
        // Escape hides the open list and re-centres the panel at its last height.
        platform::closeOnEscape(list, [this, list] {
            list->hide();
            setPanelHeight(viewHeight.value_or(260));
        });
    }

    connect(btn_done, &QPushButton::clicked, this, &RescheduleViewController::selectDate);
    connect(btn_cancel, &QPushButton::clicked, this, &RescheduleViewController::selectCancel);
    connect(btn_date, &QPushButton::clicked, this, &RescheduleViewController::chooseDate);
    connect(btn_time, &QPushButton::clicked, this, &RescheduleViewController::chooseTime);
    connect(btn_appointment, &QPushButton::clicked, this,
            &RescheduleViewController::chooseAppointment);
    connect(btn_submit, &QPushButton::clicked, this, &RescheduleViewController::submit);
    connect(btn_close, &QPushButton::clicked, this, &RescheduleViewController::cancel);

    // The slot times are loaded once per view load. On failure only a warning is logged and
    // m_hours is left as it was.
    const model::Decoded<model::SlotTimePtr> decoded = model::loadSlotTimes();
    if (decoded.ok())
        m_hours = decoded.records;
    else
        qWarning().noquote() << decoded.error;
    // This first offer has no chosen date yet, so the open check keeps every slot.
    offerTimes();
    setPanelHeight(260);
}

void RescheduleViewController::setPanelHeight(int height)
{
    // Remembers the height, so that later calls can reuse it through viewHeight.value_or(260).
    viewHeight = height;
    panel->setMinimumHeight(height);
    panel->adjustSize();
    // Centres the panel but keeps it at least 20 from the top. For example, in an 800-tall view a
    // 500-tall panel sits at y 150, and a 900-tall one sits at y 20.
    panel->move((width() - panel->width()) / 2,
                std::max(20, (this->height() - panel->height()) / 2));
}

void RescheduleViewController::resizeEvent(QResizeEvent *event)
{
    platform::ViewController::resizeEvent(event);
    // Resizing can happen before viewDidLoad has created the panel, hence the check.
    if (panel)
        panel->move((width() - panel->width()) / 2, std::max(20, (height() - panel->height()) / 2));
}

void RescheduleViewController::setMoveDelegate(rescheduleScreenDelegate *delegate, QObject *owner)
{
    // The owner is stored beside the delegate; every later use checks both before calling the
    // delegate.
    m_delegate = delegate;
    m_delegateOwner = owner;
    appointments = delegate ? delegate->movableAppointments() : QList<model::AppointmentPtr>();
    chosenAppointment = delegate ? delegate->appointmentToMove() : nullptr;
    // Before the view loads there are no buttons or panel yet, so only the data is stored;
    // viewDidLoad fills in the button text later.
    if (btn_appointment)
        platform::setStoreText(btn_appointment, chosenAppointment
                                                    ? appointmentText(*chosenAppointment)
                                                    : QStringLiteral("Choose appointment"));
    if (panel)
        offerTimes();
}

void RescheduleViewController::refreshAppointments()
{
    if (!m_delegate || !m_delegateOwner)
        return;
    appointments = m_delegate->movableAppointments();
    // The appointment list is reloaded only while it is showing; a hidden list reloads when it is
    // next opened.
    if (tbl_appointment && !tbl_appointment->isHidden())
        tbl_appointment->reloadData();
    if (!chosenAppointment)
        return;
    // The calendar replaces a changed record: take the new one, or let the choice go.
    const std::optional<QString> id = chosenAppointment->appointmentId;
    // The chosen record is matched again by appointmentId in the new list, since the calendar
    // replaces changed records with new objects.
    const auto still =
        std::find_if(appointments.cbegin(), appointments.cend(),
                     [&](const model::AppointmentPtr &a) { return a && a->appointmentId == id; });
    chosenAppointment = still == appointments.cend() ? nullptr : *still;
    if (!btn_appointment)
        return;
    platform::setStoreText(btn_appointment, chosenAppointment
                                                ? appointmentText(*chosenAppointment)
                                                : QStringLiteral("Choose appointment"));
    // While a save is in flight, losing the choice is not reported, because finishSave will report
    // the outcome.
    if (!chosenAppointment && !m_saving)
        showMessage(tr("The chosen appointment was changed at another desk and is no longer "
                       "offered; choose again."));
}

void RescheduleViewController::offerTimes()
{
    // A slot counts as open unless the delegate says it has passed on the chosen date; without a
    // date or a live delegate, every slot is open.
    const auto open = [this](const model::SlotPtr &s) {
        if (!s || !chosenDate || !m_delegate || !m_delegateOwner)
            return true;
        return !m_delegate->slotHasPassed(*chosenDate, s->time.value_or(QString()));
    };
    // The chosen time is read before slotArray is replaced, so the selection can be found again by
    // its value after the rebuild.
    const std::optional<QString> chosenTime = chosenSlotTime();
    array.clear();
    for (const model::SlotTimePtr &hour : std::as_const(m_hours)) {
        QList<model::SlotPtr> kept;
        for (const model::SlotPtr &s : hour->slot.value_or(QList<model::SlotPtr>())) {
            if (open(s))
                kept.append(s);
        }
        // An hour whose slots have all passed is left out, but an hour that had no slots to begin
        // with is still offered.
        if (kept.isEmpty() && !hour->slot.value_or(QList<model::SlotPtr>()).isEmpty())
            continue;
        // Each offered hour is a copy, so filtering its slots never changes m_hours.
        auto offered = std::make_shared<model::slotTime>(*hour);
        offered->slot = kept;
        array.append(offered);
    }
    if (tbl_time)
        tbl_time->reloadData();
    // The hour shown keeps the times still open; a chosen time that has passed is dropped.
    slotArray.clear();
    for (const model::SlotTimePtr &hour : std::as_const(array)) {
        // The shown grid is re-taken from the rebuilt hour with the same time; if that hour was
        // dropped, slotArray stays empty.
        if (!m_chosenHour.isEmpty() && hour->time.value_or(QString()) == m_chosenHour)
            slotArray = hour->slot.value_or(QList<model::SlotPtr>());
    }
    selectedIntdex.reset();
    // If the chosen time was filtered out, selectedIntdex stays empty and submit will ask for a
    // time slot again.
    for (int i = 0; chosenTime && i < slotArray.size(); ++i) {
        if (slotArray.at(i)->time == chosenTime)
            selectedIntdex = platform::IndexPath::forItem(i, 0);
    }
    if (slotCollectionView)
        slotCollectionView->reloadData();
    showChosenRow();
}

void RescheduleViewController::showChosenRow()
{
    if (!lbl_row)
        return;
    const std::optional<QString> time = chosenSlotTime();
    QString text;
    if (time && m_delegate && m_delegateOwner) {
        // An empty row from the delegate means the time falls outside the calendar's slots.
        const QString row = m_delegate->slotRowFor(*time);
        text =
            row.isEmpty()
                ? tr("%1 is not within the calendar's slots.").arg(*time)
                : tr("%1 is stored in the calendar's %2 slot.").arg(*time, platform::isolated(row));
    }
    platform::setStoreText(lbl_row, text);
    // The label is hidden whenever there is nothing to say, for instance with no slot chosen or no
    // live delegate.
    lbl_row->setVisible(!text.isEmpty());
}

void RescheduleViewController::chooseAppointment()
{
    // Opening the appointment list closes the date picker and the time list; a second click on the
    // button closes the list again.
    if (tbl_appointment->isHidden()) {
        dateView->hide();
        tbl_time->hide();
        tbl_appointment->show();
        tbl_appointment->reloadData();
    } else {
        tbl_appointment->hide();
    }
    setPanelHeight(viewHeight.value_or(260));
}

void RescheduleViewController::chooseDate()
{
    // The slot grid is hidden while a date is being picked, since its slots belong to the previous
    // date.
    tbl_appointment->hide();
    dateView->show();
    lbl_chhose_slot->hide();
    slotCollectionView->hide();
    setPanelHeight(viewHeight.value_or(260));
}

void RescheduleViewController::selectDate()
{
    dateView->hide();
    // Without a picker, today's date is used.
    const QDate day = datePicker ? datePicker->selectedDate() : platform::Clock::now().date();
    chosenDate = day;
    btn_date->setText(day.toString(QStringLiteral("dd/MM/yyyy")));
    // The new date re-filters the hours and slots, and may drop a chosen slot that has now passed.
    offerTimes();
    setPanelHeight(viewHeight.value_or(260));
}

void RescheduleViewController::selectCancel()
{
    dateView->hide();
    setPanelHeight(viewHeight.value_or(260));
}

void RescheduleViewController::chooseTime()
{
    // The time list's button toggles: it opens the list, or hides it if it is already open.
    btn_time->setIcon(platform::Images::icon(QStringLiteral("down_arrow")));
    if (tbl_time->isHidden()) {
        tbl_appointment->hide();
        tbl_time->show();
        tbl_time->reloadData();
    } else {
        tbl_time->hide();
    }
    setPanelHeight(viewHeight.value_or(260));
}

int RescheduleViewController::numberOfRows(platform::TableView *tv, int)
{
    // One data source serves both tables: anything other than tbl_appointment is treated as the
    // time list.
    return int(tv == tbl_appointment ? appointments.size() : array.size());
}

platform::TableViewCell *RescheduleViewController::cellForRow(platform::TableView *tv,
                                                              const platform::IndexPath &indexPath)
{
    if (tv == tbl_appointment) {
        auto *cell = static_cast<preferrredTimeTableViewCell *>(
            tv->dequeueReusableCell(QStringLiteral("appointment"), indexPath));
        platform::setStoreText(cell->lbl_time, appointmentText(*appointments.at(indexPath.row)));
        return cell;
    }
    auto *cell = static_cast<preferrredTimeTableViewCell *>(
        tv->dequeueReusableCell(QStringLiteral("slot"), indexPath));
    cell->lbl_time->setText(array.at(indexPath.row)->time.value_or(QString()));
    return cell;
}

void RescheduleViewController::didSelectRow(platform::TableView *tv,
                                            const platform::IndexPath &indexPath)
{
    if (tv == tbl_appointment) {
        chosenAppointment = appointments.at(indexPath.row);
        tbl_appointment->hide();
        platform::setStoreText(btn_appointment, appointmentText(*chosenAppointment));
        setPanelHeight(viewHeight.value_or(260));
        return;
    }
    // The old selection is cleared because its index belonged to the previous hour's slot list.
    selectedIntdex.reset();
    const model::SlotTimePtr hour = array.at(indexPath.row);
    m_chosenHour = hour->time.value_or(QString());
    // An hour without slots shows an empty grid.
    slotArray = hour->slot.value_or(QList<model::SlotPtr>());
    showChosenRow();
    tbl_time->hide();
    btn_time->setText(hour->time.value_or(QString()));
    btn_time->setIcon(platform::Images::icon(QStringLiteral("down_arrow")));
    slotCollectionView->show();
    lbl_chhose_slot->show();
    slotCollectionView->reloadData();
    QPointer<RescheduleViewController> self(this);
    // The panel is re-sized 0.05 s later to the slot layout's content height plus 275. The
    // QPointer skips this if the controller has been destroyed by then.
    platform::Dispatch::mainAfter(
        0.05,
        [self] {
            if (self)
                self->setPanelHeight(int(self->m_slotLayout->collectionViewContentSize().height()) +
                                     275);
        },
        this);
}

platform::CollectionViewCell *
RescheduleViewController::cellForItem(platform::CollectionView *cv,
                                      const platform::IndexPath &indexPath)
{
    auto *cell = static_cast<timeSlotCollectionViewCell *>(
        cv->dequeueReusableCell(QStringLiteral("timeslot"), indexPath));
    // drawSlot receives the selected item's index, or nothing when no slot is chosen.
    drawSlot(cell, slotArray.at(indexPath.item()), indexPath.item(),
             selectedIntdex ? std::optional<int>(selectedIntdex->item()) : std::nullopt);
    return cell;
}

void RescheduleViewController::didSelectItem(platform::CollectionView *,
                                             const platform::IndexPath &indexPath)
{
    selectedIntdex = indexPath;
    // The whole grid is reloaded, so the previously selected cell is redrawn without its mark.
    slotCollectionView->reloadData();
    showChosenRow();
    setPanelHeight(viewHeight.value_or(260));
}

std::optional<QString> RescheduleViewController::chosenSlotTime() const
{
    // The range check covers an index left over from a longer slot list; a slot whose time is
    // empty counts as no choice.
    if (!selectedIntdex || selectedIntdex->item() < 0 || selectedIntdex->item() >= slotArray.size())
        return std::nullopt;
    const std::optional<QString> time = slotArray.at(selectedIntdex->item())->time;
    if (!time || time->isEmpty())
        return std::nullopt;
    return time;
}

void RescheduleViewController::showMessage(const QString &text)
{
    lbl_message->setText(text);
    lbl_message->setVisible(!text.isEmpty());
    setPanelHeight(viewHeight.value_or(260));
}

void RescheduleViewController::submit()
{
    // A second Submit is ignored while the first save is still running.
    if (m_saving)
        return;
    const std::optional<QString> slot = chosenSlotTime();
    QStringList missing;
    if (!chosenAppointment)
        missing.append(tr("the appointment to move"));
    if (!chosenDate)
        missing.append(tr("a date"));
    if (!slot)
        missing.append(tr("a time slot"));
    if (!missing.isEmpty()) {
        // The missing items are joined with commas and a final "and". For example, with all three
        // missing the message reads "Choose the appointment to move, a date and a time slot."
        const QString list =
            missing.size() == 1
                ? missing.constFirst()
                : QStringList(missing.mid(0, missing.size() - 1)).join(QStringLiteral(", ")) +
                      tr(" and ") + missing.constLast();
        showMessage(tr("Choose %1.").arg(list));
        return;
    }
    if (!m_delegate || !m_delegateOwner) {
        showMessage(tr("Open Reschedule from the week calendar to move an appointment."));
        return;
    }
    // The delegate checks the move synchronously; a non-empty answer is shown and nothing is
    // saved.
    const QString problem = m_delegate->moveProblem(chosenAppointment, *chosenDate, *slot);
    if (!problem.isEmpty()) {
        showMessage(problem);
        return;
    }
    showMessage(QString());
    m_saving = true;
    // The button stays disabled until finishSave runs.
    btn_submit->setEnabled(false);
    btn_submit->setText(tr("Saving\u2026"));
    QPointer<RescheduleViewController> self(this);
    m_delegate->moveAppointment(chosenAppointment, *chosenDate, *slot,
                                [self](rescheduleScreenDelegate::MoveOutcome outcome) {
                                    // If the popup has been destroyed before the result arrives, a
                                    // successful save is still announced.
                                    if (self)
                                        self->finishSave(outcome);
                                    else if (outcome.saved)
                                        platform::NotificationCenter::defaultCenter().post(
                                            QStringLiteral("reschedulesuccess"));
                                });
}

void RescheduleViewController::finishSave(const rescheduleScreenDelegate::MoveOutcome &outcome)
{
    // The form is restored first, whatever the outcome.
    m_saving = false;
    btn_submit->setEnabled(true);
    btn_submit->setText(tr("Submit"));
    // What the store holds refuses the move: the choices stay to be mended.
    if (!outcome.refusal.isEmpty()) {
        showMessage(outcome.refusal);
        return;
    }
    const bool saved = outcome.saved;
    // Either way the popup gives way: to the done popup, or to the calendar's banner that says
    // what was not saved over the grid as the store holds it.
    auto announce = [saved] {
        if (saved)
            platform::NotificationCenter::defaultCenter().post(QStringLiteral("reschedulesuccess"));
    };
    // When the popup was presented, the announcement waits until the dismissal finishes; otherwise
    // it is posted at once.
    if (presentingViewController())
        dismiss(true, announce);
    else
        announce();
}

void RescheduleViewController::cancel()
{
    // Does nothing unless the controller was presented.
    if (presentingViewController())
        dismiss(true);
}

} // namespace calendar
