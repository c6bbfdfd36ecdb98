/*
 * Booking popup over a dimmed backdrop. A card shows the chosen date and slot, with two choices
 * that open the existing-patient search or the new-patient form and pass the date and slot on. A
 * turned AddButton serves as the close button and is placed over the presenter's add button, or in
 * its usual corner, on each show and resize. selectDate and selectTime are read when the view
 * loads and again when a patient screen opens, while addButtonAnchor is read each time the close
 * button is placed.
 */
#include "AddOptionVC.h"

#include "AddButton.h"

#include "platform/StoreText.h"
#include "platform/Storyboard.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace calendar {

AddOptionVC::AddOptionVC(QWidget *parent) : platform::ViewController(parent) {}

void AddOptionVC::viewDidLoad()
{
    // Black at 153 of 255 alpha dims the calendar behind the card.
    setBackgroundColor(QColor(0, 0, 0, 153));
    auto *outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);

    auto *card = new QWidget(this);
    card->setObjectName(QStringLiteral("addOptionCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(
        QStringLiteral("#addOptionCard { background: white; border-radius: 18px; }"));
    card->setFixedWidth(620);
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 90));
    card->setGraphicsEffect(shadow);

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(36, 30, 36, 36);
    column->setSpacing(14);

    auto *heading = new QLabel(QStringLiteral("New Appointment"), card);
    heading->setStyleSheet(QStringLiteral("color: #1F2D3D; font-size: 26px; font-weight: 700;"));
    lbl_date = new QLabel(card);
    lbl_date->setObjectName(QStringLiteral("lbl_date"));
    // An unset date or time shows as an empty label.
    platform::setStoreText(lbl_date, selectDate.value_or(QString()));
    // The slot's text comes from the store's slot rows.
    lbl_time = new QLabel(card);
    lbl_time->setObjectName(QStringLiteral("lbl_time"));
    platform::setStoreText(lbl_time, selectTime.value_or(QString()));
    heading->setTextFormat(Qt::PlainText);
    for (QLabel *l : {lbl_date, lbl_time})
        l->setStyleSheet(QStringLiteral("color: #3688D2; font-size: 20px; font-weight: 600;"));
    auto *when = new QHBoxLayout;
    when->setSpacing(18);
    when->addWidget(lbl_date);
    when->addWidget(lbl_time);
    when->addStretch();
    column->addWidget(heading);
    column->addLayout(when);
    column->addSpacing(12);

    btn_existing_patient = new QPushButton(QStringLiteral("Existing Patient"), card);
    btn_existing_patient->setObjectName(QStringLiteral("btn_existing_patient"));
    btn_new_patient = new QPushButton(QStringLiteral("New Patient"), card);
    btn_new_patient->setObjectName(QStringLiteral("btn_new_patient"));
    auto *choices = new QHBoxLayout;
    choices->setSpacing(20);
    for (QPushButton *b : {btn_existing_patient, btn_new_patient}) {
        b->setFixedHeight(120);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(
            QStringLiteral("QPushButton { background: #F2F7FC; color: #1F2D3D; border: 2px solid "
                           "#3688D2; border-radius: 14px; font-size: 21px; font-weight: 600; }"
                           "QPushButton:pressed { background: #D6E9FA; }"));
        choices->addWidget(b);
    }
    column->addLayout(choices);
    outer->addWidget(card, 0, Qt::AlignCenter);

    btn_close = new AddButton(this);
    btn_close->setObjectName(QStringLiteral("btn_close"));
    // Stands where the calendar's add button stands, at the angle it has when this appears.
    btn_close->setRotation(-45);
    // Only sized here; its position comes from closeButtonPlace when the screen is shown or
    // resized.
    btn_close->resize(btn_close->sizeHint());

    connect(btn_existing_patient, &QPushButton::clicked, this,
            &AddOptionVC::addexistingappointment);
    connect(btn_new_patient, &QPushButton::clicked, this, &AddOptionVC::addnewpatient);
    connect(btn_close, &QAbstractButton::clicked, this, &AddOptionVC::close);
}

QRect AddOptionVC::closeButtonPlace() const
{
    // Before viewDidLoad there is no button, so there is no place either.
    if (!btn_close)
        return {};
    // The anchor counts only when it is visible and in the same top-level window. Its origin is
    // mapped through global coordinates into this screen's own.
    if (addButtonAnchor && addButtonAnchor->isVisible() && addButtonAnchor->window() == window())
        return QRect(mapFromGlobal(addButtonAnchor->mapToGlobal(QPoint(0, 0))),
                     addButtonAnchor->size());
    // The calendar's own corner for its add button.
    const QSize size = btn_close->size();
    // For example, on a 1024 by 768 screen a 72 by 72 button sits at (916, 668).
    return QRect(QPoint(width() - size.width() - 36, height() - size.height() - 28), size);
}

void AddOptionVC::resizeEvent(QResizeEvent *event)
{
    platform::ViewController::resizeEvent(event);
    if (btn_close)
        btn_close->setGeometry(closeButtonPlace());
}

void AddOptionVC::showEvent(QShowEvent *event)
{
    platform::ViewController::showEvent(event);
    if (btn_close) {
        btn_close->setGeometry(closeButtonPlace());
        // Raised so it stays above the card and the other children.
        btn_close->raise();
    }
}

void AddOptionVC::openPatientScreen(const QString &identifier)
{
    platform::Storyboard &board = storyboardOrMain();
    // An unknown identifier yields null, and nothing opens.
    std::unique_ptr<platform::ViewController> next = board.instantiateViewController(identifier);
    if (!next)
        return;
    // Date and slot go across as dynamic properties named selectDate and selectTime, as empty
    // strings when unset.
    next->setProperty("selectDate", selectDate.value_or(QString()));
    next->setProperty("selectTime", selectTime.value_or(QString()));
    // Presented from this popup rather than from the calendar.
    present(std::move(next), true);
}

void AddOptionVC::addexistingappointment()
{
    openPatientScreen(QStringLiteral("oldpatientsearch"));
}

void AddOptionVC::addnewpatient()
{
    openPatientScreen(QStringLiteral("patientmobile"));
}

void AddOptionVC::close()
{
    // Closes by asking the presenter to dismiss; with no presenter, nothing happens.
    if (platform::ViewController *presenter = presentingViewController())
        presenter->dismiss(true);
}

} // namespace calendar
