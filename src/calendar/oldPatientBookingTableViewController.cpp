/*
 * Builds the existing-patient booking form as a scrolling column of seven white rows: contact,
 * address, birth date with gender and complaint mode, a complaint table, description with reports,
 * appointment date with preferred hour and slot, and submit. Each row is recorded in m_rows in
 * build order, and reloadForm() sizes or hides them through formRowHeight(). Every change in the
 * number of complaints or in the complaint mode must therefore end with reloadForm(). The
 * complaint table is driven by a complaintdataSource that receives a copy of complaintArray after
 * each add or remove. Tapping a complaint opens chooseComplaintViewController, whose pick returns
 * through selectComplaint.
 */
#include "oldPatientBookingTableViewController.h"

#include "SceneHandoffs.h"
#include "SlotGridLayout.h"
#include "app/ViewTag.h"
#include "app/complaintdataSource.h"
#include "app/previsitTableViewCell.h"
#include "chooseComplaintViewController.h"
#include "preferrredTimeTableViewCell.h"
#include "referdataSource.h"
#include "timeSlotCollectionViewCell.h"

#include "app/Extension.h"
#include "app/ImageOptionView.h"
#include "model/AppointmentRules.h"
#include "platform/Clock.h"
#include "platform/DatePicker.h"
#include "platform/Dispatch.h"
#include "platform/EscapeCloses.h"
#include "platform/Images.h"
#include "platform/PopoverPresentationController.h"
#include "platform/Storyboard.h"
#include "platform/TouchScroll.h"

#include <QCalendarWidget>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace calendar {

namespace {
const QString kFieldStyle = QStringLiteral(
    "QLineEdit, QTextEdit { background: white; border: 1px solid #8E8E93; border-radius: 10px;"
    " font-size: 16px; min-height: 44px; }");
const QString kPickerStyle = QStringLiteral(
    "QPushButton { background: white; color: #1F2D3D; border: 1px solid rgba(0,0,0,0.3);"
    " border-radius: 10px; font-size: 16px; min-height: 46px; text-align: left;"
    " padding-left: 12px; }");

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #5A6B7D; font-size: 14px; font-weight: 600;"));
    return label;
}

// Besides setting the icon, the image name is stored in the button's imageName property, so the
// name in use stays on the button itself.
void setImage(QPushButton *button, const QString &name)
{
    button->setIcon(platform::Images::icon(name));
    button->setProperty("imageName", name);
}
} // namespace

oldPatientBookingTableViewController::oldPatientBookingTableViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

oldPatientBookingTableViewController::~oldPatientBookingTableViewController() = default;

void oldPatientBookingTableViewController::viewDidLoad()
{
    setBackgroundColor(QColor(0xF2, 0xF5, 0xF9));
    // Both sources are children of this controller, so they live as long as the form whose tables
    // point at them.
    dataSource = new referdataSource(this);
    complaintDataSource = new complaintdataSource(this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(20, 12, 20, 12);
    btn_back = new QPushButton(QStringLiteral("\u2039 Back"), this);
    btn_back->setObjectName(QStringLiteral("btn_back"));
    btn_back->setStyleSheet(QStringLiteral(
        "QPushButton { color: #3688D2; font-size: 18px; border: none; min-height: 44px; }"));
    auto *title = new QLabel(QStringLiteral("Book Appointment"), this);
    title->setStyleSheet(QStringLiteral("color: #1F2D3D; font-size: 24px; font-weight: 700;"));
    bar->addWidget(btn_back);
    bar->addSpacing(20);
    bar->addWidget(title);
    bar->addStretch();
    outer->addLayout(bar);

    m_scroll = new QScrollArea(this);
    platform::enableTouchScroll(m_scroll);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(12);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);

    // Every row made here is appended to m_rows, so a row's place in m_rows is the row number
    // formRowHeight() tests: 3 for complaints, 4 for description. Building the rows in another
    // order would resize the wrong ones.
    auto makeRow = [&](QWidget **out) {
        auto *row = new QWidget(content);
        row->setAttribute(Qt::WA_StyledBackground, true);
        row->setStyleSheet(QStringLiteral("background: white; border-radius: 12px;"));
        column->addWidget(row);
        m_rows.append(row);
        if (out)
            *out = row;
        return row;
    };
    // Makes a line edit with the shared field style and stores it through out, so the member
    // pointer is set before the row's grid places it.
    auto field = [&](QLineEdit **out, const char *name, const QString &placeholder,
                     QWidget *parent) {
        *out = new QLineEdit(parent);
        (*out)->setObjectName(QString::fromLatin1(name));
        (*out)->setPlaceholderText(placeholder);
        (*out)->setStyleSheet(kFieldStyle);
        (*out)->setTextMargins(10, 0, 0, 0); // the empty 10-point margin before the text
    };

    // Row 0: contact.
    QWidget *row0 = makeRow(nullptr);
    auto *g0 = new QGridLayout(row0);
    g0->setContentsMargins(18, 14, 18, 14);
    field(&txt_name, "txt_name", QStringLiteral("Patient name"), row0);
    field(&txt_mobilenumber, "txt_mobilenumber", QStringLiteral("Mobile number"), row0);
    field(&txt_email, "txt_email", QStringLiteral("E-mail"), row0);
    g0->addWidget(caption(QStringLiteral("Name"), row0), 0, 0);
    g0->addWidget(caption(QStringLiteral("Mobile"), row0), 0, 1);
    g0->addWidget(caption(QStringLiteral("E-mail"), row0), 0, 2);
    g0->addWidget(txt_name, 1, 0);
    g0->addWidget(txt_mobilenumber, 1, 1);
    g0->addWidget(txt_email, 1, 2);

    // Row 1: address.
    QWidget *row1 = makeRow(nullptr);
    auto *g1 = new QGridLayout(row1);
    g1->setContentsMargins(18, 14, 18, 14);
    field(&txt_flat_name, "txt_flat_name", QStringLiteral("Flat / house"), row1);
    field(&txt_streetname, "txt_streetname", QStringLiteral("Street"), row1);
    field(&txt_area, "txt_area", QStringLiteral("Area"), row1);
    field(&txt_city, "txt_city", QStringLiteral("City"), row1);
    field(&txt_pincode, "txt_pincode", QStringLiteral("PIN code"), row1);
    g1->addWidget(caption(QStringLiteral("Address"), row1), 0, 0);
    g1->addWidget(txt_flat_name, 1, 0);
    g1->addWidget(txt_streetname, 1, 1);
    g1->addWidget(txt_area, 1, 2);
    g1->addWidget(txt_city, 2, 0);
    g1->addWidget(txt_pincode, 2, 1);

    // Row 2: birth date, gender and the complaint mode.
    QWidget *row2 = makeRow(nullptr);
    auto *h2 = new QHBoxLayout(row2);
    h2->setContentsMargins(18, 14, 18, 14);
    btn_dob = new QPushButton(QStringLiteral("Date of birth"), row2);
    btn_dob->setObjectName(QStringLiteral("btn_dob"));
    btn_male = new QPushButton(QStringLiteral("Male"), row2);
    btn_male->setObjectName(QStringLiteral("btn_male"));
    btn_female = new QPushButton(QStringLiteral("Female"), row2);
    btn_female->setObjectName(QStringLiteral("btn_female"));
    btn_previous_complaint = new QPushButton(QStringLiteral("Previous complaint"), row2);
    btn_previous_complaint->setObjectName(QStringLiteral("btn_previous_complaint"));
    btn_new_complaints = new QPushButton(QStringLiteral("New complaints"), row2);
    btn_new_complaints->setObjectName(QStringLiteral("btn_new_complaints"));
    // The tags 1 and 2 are what complaints() reads to tell the two mode buttons apart.
    setViewTag(btn_previous_complaint, 1);
    setViewTag(btn_new_complaints, 2);
    btn_dob->setStyleSheet(kPickerStyle);
    btn_dob->setMinimumWidth(200);
    for (QPushButton *b : {btn_male, btn_female, btn_previous_complaint, btn_new_complaints}) {
        b->setFlat(true);
        b->setMinimumHeight(46);
        b->setStyleSheet(QStringLiteral("QPushButton { font-size: 16px; border: none; }"));
    }
    setImage(btn_male, QStringLiteral("inactive"));
    setImage(btn_female, QStringLiteral("inactive"));
    // These icons match previous = true, set further down, so the form opens in previous-complaint
    // mode with the complaint and description rows hidden.
    setImage(btn_previous_complaint, QStringLiteral("active"));
    setImage(btn_new_complaints, QStringLiteral("inactive"));
    h2->addWidget(btn_dob);
    h2->addSpacing(16);
    h2->addWidget(btn_male);
    h2->addWidget(btn_female);
    h2->addStretch();
    h2->addWidget(btn_previous_complaint);
    h2->addWidget(btn_new_complaints);

    // Row 3: the complaint table.
    QWidget *row3 = makeRow(nullptr);
    auto *v3 = new QVBoxLayout(row3);
    v3->setContentsMargins(12, 8, 12, 8);
    tbl_complaint = new platform::TableView(row3);
    tbl_complaint->setObjectName(QStringLiteral("tbl_complaint"));
    // Cells are wired once, when the table creates them, and a reused cell keeps its connections.
    // The handlers look up the row through complaintRowOf() or the view tag on each tap, so a
    // reused cell acts on the row it shows now.
    tbl_complaint->registerCell(QStringLiteral("complaint"), [this] {
        auto *cell = new previsitTableViewCell;
        wireComplaintCell(cell);
        return cell;
    });
    btn_add = new QPushButton(QStringLiteral("+ Add complaint"), row3);
    btn_add->setObjectName(QStringLiteral("btn_add"));
    btn_add->setStyleSheet(QStringLiteral(
        "QPushButton { color: #3688D2; font-size: 16px; border: none; min-height: 40px; }"));
    v3->addWidget(tbl_complaint, 1);
    v3->addWidget(btn_add, 0, Qt::AlignLeft);

    // Row 4: description and reports.
    QWidget *row4 = makeRow(nullptr);
    auto *v4 = new QVBoxLayout(row4);
    v4->setContentsMargins(18, 14, 18, 14);
    lbl_description = new QLabel(QStringLiteral("Description"), row4);
    lbl_description->setObjectName(QStringLiteral("lbl_description"));
    txt_description = new QTextEdit(row4);
    platform::enableTouchScroll(txt_description);
    txt_description->setObjectName(QStringLiteral("txt_description"));
    txt_description->setAcceptRichText(false);
    txt_description->setStyleSheet(kFieldStyle);
    txt_description->setFixedHeight(110);
    bgView = new QWidget(row4);
    bgView->setObjectName(QStringLiteral("bgView"));
    bgView->setFixedHeight(64);
    auto *h4 = new QHBoxLayout(bgView);
    btn_add_report = new QPushButton(QStringLiteral("Add clinical report"), bgView);
    btn_add_report->setObjectName(QStringLiteral("btn_add_report"));
    btn_add_report->setStyleSheet(QStringLiteral(
        "QPushButton { color: #3688D2; font-size: 16px; border: none; min-height: 44px; }"));
    h4->addWidget(btn_add_report);
    v4->addWidget(lbl_description);
    v4->addWidget(txt_description);
    v4->addWidget(bgView);

    // Row 5: date, preferred hour and slot.
    QWidget *row5 = makeRow(nullptr);
    auto *v5 = new QVBoxLayout(row5);
    v5->setContentsMargins(18, 14, 18, 14);
    auto *pickers = new QHBoxLayout;
    btn_choose_date = new QPushButton(QStringLiteral("Appointment date"), row5);
    btn_choose_date->setObjectName(QStringLiteral("btn_choose_date"));
    btn_choose_time = new QPushButton(QStringLiteral("Preferred time"), row5);
    btn_choose_time->setObjectName(QStringLiteral("btn_choose_time"));
    for (QPushButton *b : {btn_choose_date, btn_choose_time}) {
        b->setStyleSheet(kPickerStyle);
        // The right-to-left direction puts the button's icon, such as the down arrow set by
        // chooseTime(), at the right end.
        b->setLayoutDirection(Qt::RightToLeft);
        pickers->addWidget(b);
    }
    v5->addLayout(pickers);
    dateView = new QWidget(row5);
    dateView->setObjectName(QStringLiteral("dateView"));
    auto *dv = new QVBoxLayout(dateView);
    auto *dateBar = new QHBoxLayout;
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), dateView);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    btn_done = new QPushButton(QStringLiteral("Done"), dateView);
    btn_done->setObjectName(QStringLiteral("btn_done"));
    dateBar->addWidget(btn_cancel);
    dateBar->addStretch();
    dateBar->addWidget(btn_done);
    datePickerView = new platform::DatePicker(dateView);
    datePickerView->setObjectName(QStringLiteral("datePickerView"));
    dv->addLayout(dateBar);
    dv->addWidget(datePickerView);
    v5->addWidget(dateView);
    tbl_preferredTime = new platform::TableView(row5);
    tbl_preferredTime->setObjectName(QStringLiteral("tbl_preferredTime"));
    tbl_preferredTime->setFixedHeight(240);
    tbl_preferredTime->registerCell(QStringLiteral("preferredtime"),
                                    [] { return new preferrredTimeTableViewCell; });
    v5->addWidget(tbl_preferredTime);
    lbl_choose_slot = new QLabel(QStringLiteral("Choose a slot"), row5);
    lbl_choose_slot->setObjectName(QStringLiteral("lbl_choose_slot"));
    v5->addWidget(lbl_choose_slot);
    timeSlotCollectionView = new platform::CollectionView(row5);
    timeSlotCollectionView->setObjectName(QStringLiteral("timeSlotCollectionView"));
    timeSlotCollectionView->setFixedHeight(120);
    // The collection view takes ownership of the layout object.
    timeSlotCollectionView->setCollectionViewLayout(std::make_unique<SlotGridLayout>());
    timeSlotCollectionView->registerCell(QStringLiteral("timeslot"),
                                         [] { return new timeSlotCollectionViewCell; });
    v5->addWidget(timeSlotCollectionView);

    // Row 6: submit (saves nothing).
    QWidget *row6 = makeRow(nullptr);
    auto *h6 = new QHBoxLayout(row6);
    btn_submit = new QPushButton(QStringLiteral("Submit"), row6);
    btn_submit->setObjectName(QStringLiteral("btn_submit"));
    btn_submit->setStyleSheet(QStringLiteral(
        "QPushButton { background: #3688D2; color: white; border-radius: 10px; font-size: 18px;"
        " min-height: 54px; min-width: 200px; }"));
    h6->addStretch();
    h6->addWidget(btn_submit);
    column->addStretch();

    // The birth-date picker floats over the form at a fixed place instead of sitting in a row, so
    // showing it changes no row height.
    dobView = new QWidget(this);
    dobView->setObjectName(QStringLiteral("dobView"));
    dobView->setAttribute(Qt::WA_StyledBackground, true);
    dobView->setStyleSheet(QStringLiteral(
        "#dobView { background: white; border: 1px solid #C9D3DE; border-radius: 12px; }"));
    auto *dobColumn = new QVBoxLayout(dobView);
    auto *dobBar = new QHBoxLayout;
    btn_dob_cancel = new QPushButton(QStringLiteral("Cancel"), dobView);
    btn_dob_cancel->setObjectName(QStringLiteral("btn_dob_cancel"));
    btn_dob_done = new QPushButton(QStringLiteral("Done"), dobView);
    btn_dob_done->setObjectName(QStringLiteral("btn_dob_done"));
    dobBar->addWidget(btn_dob_cancel);
    dobBar->addStretch();
    dobBar->addWidget(btn_dob_done);
    dob_picker_view = new platform::DatePicker(dobView);
    dob_picker_view->setObjectName(QStringLiteral("dob_picker_view"));
    dobColumn->addLayout(dobBar);
    dobColumn->addWidget(dob_picker_view);
    dobView->setGeometry(200, 160, 460, 380);
    // Escape works as Cancel: it hides the picker without touching the button's text.
    platform::closeOnEscape(dobView, [this] { btn_dob_cancel->click(); });

    for (QWidget *row : std::as_const(m_rows))
        m_naturalHeights.append(row->sizeHint().height());

    // Loading, in order.
    previous = true;
    dobView->hide();
    // A birth date cannot be later than today.
    dob_picker_view->setMaximumDate(platform::Clock::now().date());
    tbl_complaint->setDelegate(complaintDataSource);
    tbl_complaint->setDataSource(complaintDataSource);
    lbl_choose_slot->hide();
    // The form starts with one blank complaint, so the complaint table shows one row. The data
    // source gets its own copy of the list.
    complaintArray.append(model::Selectcomplaint::makeNew());
    complaintDataSource->complaintArray = complaintArray;
    Extension::addDashedBorder(bgView, 4, QColor(142, 142, 147));
    tbl_preferredTime->hide();
    tbl_preferredTime->setDelegate(this);
    tbl_preferredTime->setDataSource(dataSource);
    lbl_description->hide();
    dateView->hide();
    timeSlotCollectionView->setDelegate(this);
    timeSlotCollectionView->setDataSource(this);
    // A date or time handed in before loading shows on its picker button. An empty string leaves
    // the placeholder.
    if (selectDate && !selectDate->isEmpty())
        btn_choose_date->setText(*selectDate);
    if (selectTime && !selectTime->isEmpty())
        btn_choose_time->setText(*selectTime);
    // Appointments start today at the earliest. The picker offers only the days that
    // AppointmentRules::isBookableDay accepts.
    datePickerView->setMinimumDate(platform::Clock::now().date());
    datePickerView->setSelectedDate(platform::Clock::now().date());
    datePickerView->setOfferedDays(model::AppointmentRules::isBookableDay);
    connect(btn_done, &QPushButton::clicked, this,
            &oldPatientBookingTableViewController::selectDateDone);
    connect(btn_cancel, &QPushButton::clicked, this,
            &oldPatientBookingTableViewController::selectCancel);
    connect(btn_dob_done, &QPushButton::clicked, this,
            &oldPatientBookingTableViewController::selectdobDone);
    connect(btn_dob_cancel, &QPushButton::clicked, this,
            &oldPatientBookingTableViewController::selectdobCancel);
    // On a decoding failure the error is logged and array keeps whatever it held, so the
    // preferred-hour table may be empty. The referral source always gets the same list as array.
    const model::Decoded<model::SlotTimePtr> decoded = model::loadSlotTimes();
    if (decoded.ok())
        array = decoded.records;
    else
        qWarning().noquote() << decoded.error;
    dataSource->referralsArray = array;

    connect(btn_back, &QPushButton::clicked, this, &oldPatientBookingTableViewController::back);
    connect(btn_male, &QPushButton::clicked, this, &oldPatientBookingTableViewController::male);
    connect(btn_female, &QPushButton::clicked, this, &oldPatientBookingTableViewController::female);
    connect(btn_dob, &QPushButton::clicked, this, &oldPatientBookingTableViewController::dob);
    connect(btn_choose_date, &QPushButton::clicked, this,
            &oldPatientBookingTableViewController::choosedate);
    connect(btn_choose_time, &QPushButton::clicked, this,
            &oldPatientBookingTableViewController::chooseTime);
    connect(btn_add, &QPushButton::clicked, this,
            &oldPatientBookingTableViewController::addcomplaint);
    connect(btn_add_report, &QPushButton::clicked, this,
            &oldPatientBookingTableViewController::add_report);
    // Both mode buttons call complaints(), which tells them apart by view tag.
    for (QPushButton *b : {btn_previous_complaint, btn_new_complaints})
        connect(b, &QPushButton::clicked, this, [this, b] { complaints(b); });
    // The table reloads first so its rows exist; reloadForm() then applies the starting heights.
    tbl_complaint->reloadData();
    reloadForm();
}

// This is called from the cell factory, so each new complaint cell is connected exactly once. The
// slider reports both while its value changes and when a drag is let go. Both lead to slide(),
// which reads the current value each time.
void oldPatientBookingTableViewController::wireComplaintCell(previsitTableViewCell *cell)
{
    QPushButton *complaint = cell->btn_complaint;
    connect(complaint, &QPushButton::clicked, this,
            [this, complaint] { selectcomplaint(complaint); });
    QPushButton *close = cell->btn_close;
    connect(close, &QPushButton::clicked, this, [this, close] { removecomplaint(close); });
    for (QPushButton *unit : {cell->btn_day, cell->btn_week, cell->btn_month, cell->btn_year})
        connect(unit, &QPushButton::clicked, this, [this, unit] { selectDuration(unit); });
    QSlider *slider = cell->slider;
    connect(slider, &QSlider::sliderReleased, this, [this, slider] { slide(slider); });
    connect(slider, &QSlider::valueChanged, this, [this, slider] { slide(slider); });
}

// Returns 0 to hide a row, a positive height to fix it, or -1 to leave it at its natural size.
// Only the complaint row (3) and the description row (4) vary, and both are hidden while previous
// is true. When shown, the complaint row is 280 pixels for the first complaint plus 150 for each
// further one, so three complaints give 2 × 150 + 280 = 580. An unset previous counts as false.
int oldPatientBookingTableViewController::formRowHeight(int row) const
{
    const bool collapsed = previous.value_or(false);
    if (row == 3)
        return collapsed ? 0 : int(complaintArray.size() - 1) * 150 + 280;
    if (row == 4 && collapsed)
        return 0;
    return -1;
}

// For a -1 row, resetting both limits drops any earlier fixed height and lets the layout size the
// row again. A hidden row keeps its last fixed height until it is shown.
void oldPatientBookingTableViewController::reloadForm()
{
    for (int r = 0; r < m_rows.size(); ++r) {
        const int h = formRowHeight(r);
        QWidget *row = m_rows.at(r);
        row->setVisible(h != 0);
        if (h > 0)
            row->setFixedHeight(h);
        else if (h < 0)
            row->setMinimumHeight(0), row->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

// The row comes from the cell holding the control, read at the time of the tap, so a reused cell
// reports the row it shows now. A control outside any cell, or a row beyond complaintArray, gives
// no value.
std::optional<int> oldPatientBookingTableViewController::complaintRowOf(QWidget *control) const
{
    if (const previsitTableViewCell *cell = previsitTableViewCell::holding(control)) {
        const int row = cell->indexPath().row;
        if (row >= 0 && row < complaintArray.size())
            return row;
    }
    return std::nullopt;
}

// The row is remembered in selectedIndex before the chooser opens, because the chosen symptom
// comes back later through selectComplaint(). A control outside a row leaves selectedIndex empty,
// and the pick is then dropped. If the storyboard yields no chooser, nothing is shown. The popover
// is 600 by 500, anchored at the form's centre with no arrow.
void oldPatientBookingTableViewController::selectcomplaint(QWidget *sender)
{
    const std::optional<int> row = complaintRowOf(sender);
    selectedIndex =
        row ? std::optional<platform::IndexPath>(platform::IndexPath{0, *row}) : std::nullopt;
    std::unique_ptr<chooseComplaintViewController> chooser =
        platform::Storyboard::main().instantiate<chooseComplaintViewController>(
            QStringLiteral("choosecomplaint"));
    if (!chooser)
        return;
    chooser->delegate = this;
    chooser->setModalPresentationStyle(platform::ModalPresentationStyle::Popover);
    chooser->setPreferredContentSize(QSize(600, 500));
    platform::PopoverPresentationController *popover = chooser->popoverPresentationController();
    popover->setBackgroundColor(Qt::white);
    popover->setSourceView(this);
    popover->setSourceRect(QRect(rect().center(), QSize(0, 0)));
    popover->setPermittedArrowDirections({});
    present(std::move(chooser), true);
}

// The row is checked again because complaints may have been removed while the chooser was open.
// The region name is not kept. The symptom is written through the stored element, and then only
// that row is redrawn.
void oldPatientBookingTableViewController::selectComplaint(const QString &symptom, const QString &)
{
    if (!selectedIndex || selectedIndex->row < 0 || selectedIndex->row >= complaintArray.size())
        return;
    complaintArray.at(selectedIndex->row)->symptom = symptom;
    tbl_complaint->reloadRows({*selectedIndex});
}

// Tag 1 selects previous-complaint mode; any other tag selects new-complaint mode. The two icons
// swap, and reloadForm() hides or shows rows 3 and 4 to match.
void oldPatientBookingTableViewController::complaints(QAbstractButton *sender)
{
    const bool isPrevious = viewTag(sender) == 1;
    previous = isPrevious;
    setImage(btn_previous_complaint,
             isPrevious ? QStringLiteral("active") : QStringLiteral("inactive"));
    setImage(btn_new_complaints,
             isPrevious ? QStringLiteral("inactive") : QStringLiteral("active"));
    reloadForm();
}

// Only the icons change; no field holds the chosen gender.
void oldPatientBookingTableViewController::male()
{
    setImage(btn_male, QStringLiteral("active"));
    setImage(btn_female, QStringLiteral("inactive"));
}

void oldPatientBookingTableViewController::female()
{
    setImage(btn_male, QStringLiteral("inactive"));
    setImage(btn_female, QStringLiteral("active"));
}

void oldPatientBookingTableViewController::dob()
{
    dobView->show();
    dobView->raise();
}

// The picked date is written as day/month/year, so 5 March 2001 becomes 05/03/2001.
void oldPatientBookingTableViewController::selectdobDone()
{
    dobView->hide();
    btn_dob->setText(dob_picker_view->selectedDate().toString(QStringLiteral("dd/MM/yyyy")));
}

void oldPatientBookingTableViewController::selectdobCancel()
{
    dobView->hide();
}

// Opening the date picker hides the slot grid and its label. They reappear only when a preferred
// hour is picked again in didSelectRow().
void oldPatientBookingTableViewController::choosedate()
{
    dateView->show();
    timeSlotCollectionView->hide();
    lbl_choose_slot->hide();
}

void oldPatientBookingTableViewController::selectDateDone()
{
    dateView->hide();
    btn_choose_date->setText(datePickerView->selectedDate().toString(QStringLiteral("dd/MM/yyyy")));
    reloadForm();
}

// Cancel keeps whatever date the button already shows.
void oldPatientBookingTableViewController::selectCancel()
{
    dateView->hide();
    reloadForm();
}

// Toggles the preferred-hour list, reloading its data only when it opens. The arrow icon is set in
// both cases.
void oldPatientBookingTableViewController::chooseTime()
{
    setImage(btn_choose_time, QStringLiteral("down_arrow"));
    if (tbl_preferredTime->isHidden()) {
        tbl_preferredTime->show();
        tbl_preferredTime->reloadData();
    } else {
        tbl_preferredTime->hide();
    }
}

// Reacts only to the preferred-hour list. The slot selection is cleared first, so an index picked
// under an earlier hour is not highlighted among the new hour's slots. An hour with no slot list
// gives an empty grid.
void oldPatientBookingTableViewController::didSelectRow(platform::TableView *tableView,
                                                        const platform::IndexPath &indexPath)
{
    if (tableView != tbl_preferredTime || indexPath.row >= array.size())
        return;
    selectedIntdex.reset();
    timeSlotCollectionView->show();
    lbl_choose_slot->show();
    const model::SlotTimePtr hour = array.at(indexPath.row);
    slotArray = hour->slot.value_or(QList<model::SlotPtr>());
    tbl_preferredTime->hide();
    btn_choose_time->setText(hour->time.value_or(QString()));
    setImage(btn_choose_time, QStringLiteral("down_arrow"));
    reloadForm();
    timeSlotCollectionView->reloadData();
}

// drawSlot receives the slot, its index and the selected index, or none if no slot is picked, and
// decides from them how the cell looks.
platform::CollectionViewCell *
oldPatientBookingTableViewController::cellForItem(platform::CollectionView *cv,
                                                  const platform::IndexPath &indexPath)
{
    auto *cell = static_cast<timeSlotCollectionViewCell *>(
        cv->dequeueReusableCell(QStringLiteral("timeslot"), indexPath));
    drawSlot(cell, slotArray.at(indexPath.item()), indexPath.item(),
             selectedIntdex ? std::optional<int>(selectedIntdex->item()) : std::nullopt);
    return cell;
}

// The whole grid is redrawn, so the previous choice loses its highlight and the new one gains it.
void oldPatientBookingTableViewController::didSelectItem(platform::CollectionView *,
                                                         const platform::IndexPath &indexPath)
{
    selectedIntdex = indexPath;
    timeSlotCollectionView->reloadData();
}

// The data source is given the whole list again after every add or remove; then the table and the
// row height are refreshed. Each new complaint adds 150 pixels to row 3.
void oldPatientBookingTableViewController::addcomplaint()
{
    complaintArray.append(model::Selectcomplaint::makeNew());
    complaintDataSource->complaintArray = complaintArray;
    tbl_complaint->reloadData();
    reloadForm();
}

// The row comes from the close button's view tag, set when its cell was filled; an out-of-range
// tag does nothing. Removing one of three complaints shrinks row 3 from 580 to 430 pixels.
void oldPatientBookingTableViewController::removecomplaint(QAbstractButton *sender)
{
    const int row = viewTag(sender);
    if (row < 0 || row >= complaintArray.size())
        return;
    complaintArray.removeAt(row);
    complaintDataSource->complaintArray = complaintArray;
    tbl_complaint->reloadData();
    reloadForm();
}

// unitOfTag maps the pressed unit button's view tag to the stored duration type. Only the touched
// row is redrawn.
void oldPatientBookingTableViewController::selectDuration(QAbstractButton *sender)
{
    const std::optional<int> row = complaintRowOf(sender);
    if (!row)
        return;
    complaintArray.at(*row)->type = previsitTableViewCell::unitOfTag(viewTag(sender));
    tbl_complaint->reloadRows({platform::IndexPath{0, *row}});
}

// The value is read now, but the severity label is updated on a later turn of the main event loop.
// The QPointer guards skip that update if the cell or the slider is destroyed in between.
void oldPatientBookingTableViewController::slide(QSlider *sender)
{
    const std::optional<int> row = complaintRowOf(sender);
    if (!row || !sender)
        return;
    const int n = sender->value();
    auto *cell = qobject_cast<previsitTableViewCell *>(
        tbl_complaint->cellForRowAtIndexPath(platform::IndexPath{0, *row}));
    QPointer<previsitTableViewCell> guard(cell);
    QPointer<QSlider> slider(sender);
    platform::Dispatch::mainAsync([guard, slider, n] {
        if (guard && slider)
            previsitTableViewCell::showSeverity(guard->lbl_severity_level, slider, n);
    });
}

// Opens the report source chooser: a dimmed button covering the whole window catches taps outside,
// and the option view sits centred above it. Its camera, gallery and cancel buttons all lead to
// closePhotoChooser(). If loadFromNib returns nothing, only the dimmed layer appears, and a tap on
// it still closes. Scrolling stays off until the chooser closes.
void oldPatientBookingTableViewController::add_report()
{
    const int offset = m_scroll->verticalScrollBar()->value();
    bgButton = new QPushButton(this);
    bgButton->setObjectName(QStringLiteral("bgButton"));
    bgButton->setGeometry(0, 0, width(), height());
    bgButton->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(0,0,0,153); border: none; }"));
    Q_UNUSED(offset);
    connect(bgButton, &QPushButton::clicked, this,
            &oldPatientBookingTableViewController::closePhotoChooser);
    bgButton->show();
    customView = ImageOptionView::loadFromNib();
    if (customView) {
        customView->setParent(this);
        customView->adjustSize();
        customView->move(rect().center() -
                         QPoint(customView->width() / 2, customView->height() / 2));
        for (QPushButton *b :
             {customView->btn_camera, customView->btn_gallery, customView->btn_cancel}) {
            if (b)
                connect(b, &QPushButton::clicked, this,
                        &oldPatientBookingTableViewController::closePhotoChooser);
        }
        customView->show();
        customView->raise();
    }
    m_scroll->verticalScrollBar()->setEnabled(false);
}

// Both views are removed with deleteLater because this runs from one of their own click signals,
// and deleting at once would destroy the sender mid-signal. The option view is first released from
// its owning pointer, so it is freed only once.
void oldPatientBookingTableViewController::closePhotoChooser()
{
    if (bgButton) {
        bgButton->deleteLater();
        bgButton = nullptr;
    }
    if (customView) {
        customView->hide();
        customView.release()->deleteLater();
    }
    m_scroll->verticalScrollBar()->setEnabled(true);
}

// Dismisses only when another controller presented this form; otherwise the button does nothing.
void oldPatientBookingTableViewController::back()
{
    if (presentingViewController())
        dismiss(true);
}

} // namespace calendar
