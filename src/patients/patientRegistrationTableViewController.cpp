/*
 * Builds the booking's registration form as a scrolling column of rows and turns Submit into a
 * chain of store calls. viewDidLoad reads oldPatient, patient, mobilenumber, selectDate and
 * selectTime once: it locks and fills the identity fields for an existing patient, or defaults the
 * gender for a new one, so values set after it are not shown. save_user checks the entries and the
 * day, then runs uploadPhotos, writePatient, addPatientDocument and writeAppointment as needed.
 * One shared Submit record is carried through their callbacks, and each callback checks a QPointer
 * guard. endFailed takes back the uploaded photos and re-enables Submit, while m_writtenPatientId
 * survives so a retry reuses the written patient.
 */
#include "patientRegistrationTableViewController.h"
#include "BookingBar.h"

#include "PatientScenes.h"
#include "RegistrationChecks.h"

#include "app/ClinicalPhotoStrip.h"
#include "app/ClinicalReportUpload.h"
#include "app/ViewTag.h"
#include "app/complaintdataSource.h"
#include "app/previsitTableViewCell.h"
#include "cloud/Firestore.h"
#include "model/AppointmentFields.h"
#include "model/AppointmentRules.h"
#include "model/PatientFields.h"
#include "platform/AlertController.h"
#include "platform/Clock.h"
#include "platform/DatePicker.h"
#include "platform/Dispatch.h"
#include "platform/EscapeCloses.h"
#include "platform/Images.h"
#include "platform/PopoverPresentationController.h"
#include "platform/StoreText.h"
#include "platform/StoreTrouble.h"
#include "platform/Storyboard.h"
#include "platform/TableView.h"
#include "platform/TouchScroll.h"
#include "platform/TouchSlider.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDebug>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace patients {

namespace {

// Shared by every line edit and text edit; the disabled colours are what the locked fields of an
// existing patient show.
const QString kFieldStyle = QStringLiteral(
    "QLineEdit, QTextEdit { background: white; color: #1F2D3D; border: 1px solid #8E8E93;"
    " border-radius: 10px; font-size: 17px; padding-left: 10px; min-height: 48px; }"
    "QLineEdit:disabled, QTextEdit:disabled { background: #F4F6F8; color: #3C4A58; }");
const QString kPickerStyle = QStringLiteral(
    "QPushButton { background: white; color: #1F2D3D; border: 1px solid rgba(0,0,0,0.3);"
    " border-radius: 10px; font-size: 17px; min-height: 50px; text-align: left;"
    " padding-left: 12px; }");
const QString kRadioStyle = QStringLiteral(
    "QPushButton { background: transparent; color: #1F2D3D; border: none; font-size: 17px;"
    " min-height: 50px; min-width: 110px; text-align: left; }");

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #5A6B7D; font-size: 15px; font-weight: 600;"));
    return label;
}

// Besides the icon, the image name is kept as the button's "imageName" property, so the state it
// shows can be read back from the button.
void setImage(QPushButton *button, const QString &name)
{
    button->setIcon(platform::Images::icon(name));
    button->setIconSize(QSize(26, 26));
    button->setProperty("imageName", name);
}

QString fieldText(const QLineEdit *field)
{
    return field->text();
}

} // namespace

// The state of one Submit tap, held by shared_ptr in every callback of the chain, so it lives
// until the last callback finishes even if the form is gone.
struct patientRegistrationTableViewController::Submit
{
    bool newPatient = true;
    // The new photo files taken from the photo strip when Submit was tapped; an empty list skips
    // the upload step.
    QStringList files;
    QStringList addresses;
    // Storage paths of `addresses`, taken back when the booking is not written.
    QStringList storedPaths;
    // Held while the busy overlay shows; endFailed or the booking's success releases it.
    platform::BusyOverlay::Token busy;
    QDateTime moment;
};

// The default draws ids from model::makeViewablePatientId; writePatient calls the generator once
// per attempt, and setViewableIdGenerator replaces it.
patientRegistrationTableViewController::patientRegistrationTableViewController(QWidget *parent)
    : platform::ViewController(parent), m_viewableId([] { return model::makeViewablePatientId(); })
{
}

patientRegistrationTableViewController::~patientRegistrationTableViewController() = default;

void patientRegistrationTableViewController::setViewableIdGenerator(
    std::function<QString()> generator)
{
    m_viewableId = std::move(generator);
}

// Builds every widget, then applies the fields set before loading (patient, dates, mobile number),
// then connects the buttons; reloadForm comes last so row heights match the single starting
// complaint.
void patientRegistrationTableViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("patientregister"));
    setBackgroundColor(QColor(0xF4, 0xF6, 0xF8));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Top bar: back, title, the slot's date and time.
    const BookingBar bar = addBookingBar(this, outer, QStringLiteral("registerBar"),
                                         QStringLiteral("Patient Registration"));
    btn_back = bar.back;
    btn_choose_date = new QPushButton(QStringLiteral("Appointment date"), this);
    btn_choose_date->setObjectName(QStringLiteral("btn_choose_date"));
    btn_choose_time = new QPushButton(QStringLiteral("Appointment time"), this);
    btn_choose_time->setObjectName(QStringLiteral("btn_choose_time"));
    for (QPushButton *b : {btn_choose_date, btn_choose_time}) {
        // They only show the slot chosen on an earlier screen; the form never changes it.
        b->setEnabled(false); // display only
        b->setStyleSheet(QStringLiteral(
            "QPushButton { color: white; background: rgba(255,255,255,0.16); border: 1px solid "
            "rgba(255,255,255,0.5); border-radius: 10px; font-size: 18px; font-weight: 600;"
            " min-height: 50px; padding: 0 16px; }"));
    }
    bar.row->addWidget(btn_choose_date);
    bar.row->addWidget(btn_choose_time);

    // Over the form's foot: coming, it moves no field under the finger.
    trouble = new platform::StoreTrouble(this);
    // Floats over the controller rather than taking a place in the layout, as the following
    // comment says.
    trouble->floatOver(this);

    m_scroll = new QScrollArea(this);
    platform::enableTouchScroll(m_scroll);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("registerContent"));
    content->setStyleSheet(QStringLiteral("#registerContent { background: #F4F6F8; }"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(28, 20, 28, 28);
    column->setSpacing(16);
    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);

    // Makes one white card, appends it to m_rows and returns only its layout; callers fetch the
    // card itself as m_rows.last(). The name is "formRow" plus the card's index, so the first card
    // is formRow0 and the seventh formRow6.
    auto makeRow = [&](const QString &heading) {
        auto *row = new QWidget(content);
        row->setObjectName(QStringLiteral("formRow%1").arg(m_rows.size()));
        row->setAttribute(Qt::WA_StyledBackground, true);
        // An id selector, so the white background and rounded corners stay on the card and do not
        // spread to the fields inside it.
        row->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 14px; }")
                               .arg(row->objectName()));
        auto *v = new QVBoxLayout(row);
        v->setContentsMargins(22, 16, 22, 16);
        v->setSpacing(10);
        if (!heading.isEmpty()) {
            auto *h = new QLabel(heading, row);
            h->setStyleSheet(QStringLiteral("color: #1F2D3D; font-size: 19px; font-weight: 700;"));
            v->addWidget(h);
        }
        column->addWidget(row);
        m_rows.append(row);
        return v;
    };
    // A line edit with the shared style, parented to the card it sits in.
    auto field = [&](QWidget *parent, const QString &name, const QString &placeholder) {
        auto *f = new QLineEdit(parent);
        f->setObjectName(name);
        f->setPlaceholderText(placeholder);
        f->setStyleSheet(kFieldStyle);
        return f;
    };

    // Row 0: name and contact.
    QVBoxLayout *r0 = makeRow(QStringLiteral("Patient"));
    QWidget *row0 = m_rows.last();
    auto *g0 = new QGridLayout;
    g0->setHorizontalSpacing(18);
    g0->setVerticalSpacing(6);
    txt_first_name = field(row0, QStringLiteral("txt_first_name"), QStringLiteral("First name"));
    txt_last_name = field(row0, QStringLiteral("txt_last_name"), QStringLiteral("Last name"));
    txt_mobilenumber =
        field(row0, QStringLiteral("txt_mobilenumber"), QStringLiteral("Mobile number"));
    txt_email = field(row0, QStringLiteral("txt_email"), QStringLiteral("E-mail address"));
    g0->addWidget(caption(QStringLiteral("First name"), row0), 0, 0);
    g0->addWidget(caption(QStringLiteral("Last name"), row0), 0, 1);
    g0->addWidget(txt_first_name, 1, 0);
    g0->addWidget(txt_last_name, 1, 1);
    g0->addWidget(caption(QStringLiteral("Mobile number"), row0), 2, 0);
    g0->addWidget(caption(QStringLiteral("E-mail"), row0), 2, 1);
    g0->addWidget(txt_mobilenumber, 3, 0);
    g0->addWidget(txt_email, 3, 1);
    r0->addLayout(g0);

    // Row 1: birth, gender and address.
    QVBoxLayout *r1 = makeRow(QString());
    QWidget *row1 = m_rows.last();
    auto *g1 = new QGridLayout;
    g1->setHorizontalSpacing(18);
    g1->setVerticalSpacing(6);
    // Its text is what save_user hands to the checks as dobTitle, so the title doubles as the
    // record of whether a date was chosen.
    btn_dob = new QPushButton(kNoDobTitle, row1);
    btn_dob->setObjectName(QStringLiteral("btn_dob"));
    btn_dob->setStyleSheet(kPickerStyle);
    btn_male = new QPushButton(QStringLiteral(" Male"), row1);
    btn_male->setObjectName(QStringLiteral("btn_male"));
    btn_female = new QPushButton(QStringLiteral(" Female"), row1);
    btn_female->setObjectName(QStringLiteral("btn_female"));
    for (QPushButton *b : {btn_male, btn_female}) {
        b->setStyleSheet(kRadioStyle);
        // Both start inactive; the new or existing patient branch below marks one of them active.
        setImage(b, QStringLiteral("inactive"));
    }
    auto *genders = new QHBoxLayout;
    genders->addWidget(btn_male);
    genders->addWidget(btn_female);
    genders->addStretch();
    txt_area = field(row1, QStringLiteral("txt_area"), QStringLiteral("Area"));
    txt_address = new QTextEdit(row1);
    platform::enableTouchScroll(txt_address);
    txt_address->setObjectName(QStringLiteral("txt_address"));
    txt_address->setAcceptRichText(false);
    txt_address->setStyleSheet(kFieldStyle);
    txt_address->setFixedHeight(96);
    txt_address->setPlaceholderText(QStringLiteral("Street address"));
    g1->addWidget(caption(QStringLiteral("Date of birth"), row1), 0, 0);
    g1->addWidget(caption(QStringLiteral("Gender"), row1), 0, 1);
    g1->addWidget(btn_dob, 1, 0);
    g1->addLayout(genders, 1, 1);
    g1->addWidget(caption(QStringLiteral("Area"), row1), 2, 0);
    g1->addWidget(caption(QStringLiteral("Address"), row1), 2, 1);
    g1->addWidget(txt_area, 3, 0, Qt::AlignTop);
    g1->addWidget(txt_address, 3, 1);
    r1->addLayout(g1);
    // Laid out by the clinic's form but neither read nor stored.
    txt_flat_name = field(row1, QStringLiteral("txt_flat_name"), QString());
    txt_streetname = field(row1, QStringLiteral("txt_streetname"), QString());
    txt_city = field(row1, QStringLiteral("txt_city"), QString());
    txt_pincode = field(row1, QStringLiteral("txt_pincode"), QString());
    for (QLineEdit *unused : {txt_flat_name, txt_streetname, txt_city, txt_pincode})
        unused->hide();

    // Row 2: the complaint rows.
    QVBoxLayout *r2 = makeRow(QStringLiteral("Complaints"));
    r2->setContentsMargins(10, 8, 10, 0);
    r2->setSpacing(0);
    QWidget *row2 = m_rows.last();
    tbl_complaint = new platform::TableView(row2);
    tbl_complaint->setObjectName(QStringLiteral("tbl_complaint"));
    tbl_complaint->setFrameShape(QFrame::NoFrame);
    tbl_complaint->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The factory runs for each cell the table creates, so each one is wired once; its handlers
    // find their row from the button at click time rather than from an index captured here.
    tbl_complaint->registerCell(QStringLiteral("complaint"), [this] {
        auto *cell = new previsitTableViewCell;
        wireComplaintCell(cell);
        return cell;
    });
    r2->addWidget(tbl_complaint, 1);

    // Row 3: another complaint, and the severity.
    QVBoxLayout *r3 = makeRow(QString());
    QWidget *row3 = m_rows.last();
    btn_add = new QPushButton(QStringLiteral("+  Add complaint"), row3);
    btn_add->setObjectName(QStringLiteral("btn_add"));
    btn_add->setStyleSheet(QStringLiteral(
        "QPushButton { color: #3688D2; background: #F2F7FC; border: 1px solid #3688D2;"
        " border-radius: 10px; font-size: 17px; font-weight: 600; min-height: 50px;"
        " padding: 0 18px; }"));
    r3->addWidget(btn_add, 0, Qt::AlignLeft);
    r3->addWidget(caption(QStringLiteral("Severity"), row3));
    auto *severityBox = new QWidget(row3);
    severityBox->setFixedHeight(56);
    slider = new platform::TouchSlider(Qt::Horizontal, severityBox);
    slider->setObjectName(QStringLiteral("slider"));
    // Severity runs 0 to 10; the label above the thumb starts at "0 " to match.
    slider->setRange(0, 10);
    slider->setFixedHeight(32); // the whole thumb, not the groove's height of it
    // The thumb is the "oval" image, pressed or not.
    slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 8px; background: #D6E9FA; border-radius: 4px; }"
        "QSlider::handle:horizontal, QSlider::handle:horizontal:pressed {"
        " image: url(:/images/oval.svg); width: 30px; margin: -11px 0; }"));
    lbl_severity_level = new QLabel(QStringLiteral("0 "), severityBox);
    lbl_severity_level->setObjectName(QStringLiteral("lbl_severity_level"));
    lbl_severity_level->setTextFormat(Qt::PlainText);
    lbl_severity_level->setStyleSheet(
        QStringLiteral("color: #3688D2; font-size: 16px; font-weight: 700;"));
    auto *sevLayout = new QVBoxLayout(severityBox);
    // The top margin of 22 leaves room for the severity label, which sits outside the layout at a
    // fixed spot.
    sevLayout->setContentsMargins(0, 22, 60, 0);
    sevLayout->addWidget(slider);
    // Placed by hand over the margin, not by the layout, so it stays at x 15 whatever the slider's
    // width.
    lbl_severity_level->setGeometry(15, 0, 40, 22);
    r3->addWidget(severityBox);

    // Row 4: description.
    QVBoxLayout *r4 = makeRow(QStringLiteral("Description"));
    QWidget *row4 = m_rows.last();
    lbl_description = new QLabel(QStringLiteral("Description"), row4);
    lbl_description->setObjectName(QStringLiteral("lbl_description"));
    txt_description = new QTextEdit(row4);
    platform::enableTouchScroll(txt_description);
    txt_description->setObjectName(QStringLiteral("txt_description"));
    txt_description->setAcceptRichText(false);
    txt_description->setStyleSheet(kFieldStyle);
    txt_description->setFixedHeight(110);
    r4->addWidget(lbl_description);
    r4->addWidget(txt_description);

    // Row 5: clinical report photos.
    QVBoxLayout *r5 = makeRow(QStringLiteral("Clinical reports"));
    QWidget *row5 = m_rows.last();
    clinical_image_collectionview = new ClinicalPhotoStrip(this, row5);
    r5->addWidget(clinical_image_collectionview);

    // Row 6: submit.
    QVBoxLayout *r6 = makeRow(QString());
    QWidget *row6 = m_rows.last();
    // Overrides the white card makeRow gave it. The selector counts on makeRow's numbering, so it
    // matches only while exactly six rows come before this one.
    row6->setStyleSheet(QStringLiteral("#formRow6 { background: transparent; }"));
    btn_submit = new QPushButton(QStringLiteral("Submit"), row6);
    btn_submit->setObjectName(QStringLiteral("btn_submit"));
    btn_submit->setStyleSheet(QStringLiteral(
        "QPushButton { background: #3688D2; color: white; border: none; border-radius: 12px;"
        " font-size: 20px; font-weight: 700; min-height: 60px; min-width: 280px; }"
        "QPushButton:disabled { background: #9DC3E6; }"));
    r6->addWidget(btn_submit, 0, Qt::AlignCenter);
    column->addStretch();

    // The date-of-birth panel over the form.
    dobView = new QWidget(this);
    dobView->setObjectName(QStringLiteral("dobView"));
    dobView->setAttribute(Qt::WA_StyledBackground, true);
    dobView->setStyleSheet(QStringLiteral(
        "#dobView { background: white; border: 1px solid #C9D6E3; border-radius: 14px; }"));
    auto *dobColumn = new QVBoxLayout(dobView);
    auto *dobBar = new QHBoxLayout;
    btn_dob_cancel = new QPushButton(QStringLiteral("Cancel"), dobView);
    btn_dob_cancel->setObjectName(QStringLiteral("btn_dob_cancel"));
    btn_dob_done = new QPushButton(QStringLiteral("Done"), dobView);
    btn_dob_done->setObjectName(QStringLiteral("btn_dob_done"));
    for (QPushButton *b : {btn_dob_cancel, btn_dob_done})
        b->setStyleSheet(QStringLiteral(
            "QPushButton { color: #3688D2; background: transparent; border: none;"
            " font-size: 18px; font-weight: 600; min-height: 48px; min-width: 90px; }"));
    dobBar->addWidget(btn_dob_cancel);
    dobBar->addStretch();
    dobBar->addWidget(btn_dob_done);
    dob_picker_view = new platform::DatePicker(dobView);
    dob_picker_view->setObjectName(QStringLiteral("dob_picker_view"));
    dob_picker_view->setMinimumSize(460, 340);
    dobColumn->addLayout(dobBar);
    dobColumn->addWidget(dob_picker_view);
    // A fixed size, which placeDobPanel reads to choose a spot.
    dobView->resize(500, 420);
    // The panel goes along with its field as the form scrolls, and Escape closes it.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &patientRegistrationTableViewController::placeDobPanel);
    platform::closeOnEscape(dobView, [this] { selectdobCancel(); });

    // 1-2: new or existing patient.
    if (!oldPatient.value_or(false)) {
        gender = QStringLiteral("Male");
        setGenderImages(true);
    } else if (patient) {
        for (QWidget *locked : std::initializer_list<QWidget *>{
                 txt_address, txt_area, txt_email, txt_last_name, txt_first_name, txt_mobilenumber,
                 btn_dob, btn_male, btn_female})
            locked->setEnabled(false);
        txt_address->setPlainText(patient->patientAddress.value_or(QString()));
        txt_area->setText(patient->patientArea.value_or(QString()));
        txt_email->setText(patient->patientMail.value_or(QString()));
        txt_last_name->setText(patient->patientLastName.value_or(QString()));
        txt_first_name->setText(patient->patientFirstName.value_or(QString()));
        txt_mobilenumber->setText(patient->patientNumber.value_or(QString()));
        // With no stored birth date the button shows today's date while dob stays unset, so
        // writeAppointment computes the age from now, which is 0.
        dob = patient->patientDOB;
        btn_dob->setText(
            (dob ? *dob : platform::Clock::now()).toString(QStringLiteral("dd/MM/yyyy")));
        // Stored genders come in any letter case; the texts written stay "Male" / "Female".
        const bool isMale = model::isMaleGender(patient->patientGender);
        gender = isMale ? QStringLiteral("Male") : QStringLiteral("Female");
        setGenderImages(isMale);
    }
    // 3: the picker stops ten years back.
    dobView->hide();
    // The picker then opens on the latest date allowed, ten years before today.
    dob_picker_view->setMaximumDate(platform::Clock::now().date().addYears(-10));
    dob_picker_view->setSelectedDate(dob_picker_view->maximumDate());
    // 4: one empty complaint row.
    complaintDataSource = new complaintdataSource(this);
    tbl_complaint->setDataSource(complaintDataSource);
    tbl_complaint->setDelegate(complaintDataSource);
    complaintArray.append(model::Selectcomplaint::makeNew());
    complaintDataSource->complaintArray = complaintArray;
    tbl_complaint->reloadData();
    // 7-8.
    txt_mobilenumber->setText(mobilenumber.value_or(QString()));
    if (selectDate && !selectDate->isEmpty())
        btn_choose_date->setText(*selectDate);
    if (selectTime && !selectTime->isEmpty())
        btn_choose_time->setText(QLatin1Char(' ') + *selectTime);
    // 10.
    lbl_description->hide();

    connect(btn_back, &QPushButton::clicked, this, &patientRegistrationTableViewController::back);
    connect(btn_submit, &QPushButton::clicked, this,
            &patientRegistrationTableViewController::save_user);
    connect(btn_male, &QPushButton::clicked, this, &patientRegistrationTableViewController::male);
    connect(btn_female, &QPushButton::clicked, this,
            &patientRegistrationTableViewController::female);
    connect(btn_dob, &QPushButton::clicked, this,
            &patientRegistrationTableViewController::dobTapped);
    connect(btn_dob_done, &QPushButton::clicked, this,
            &patientRegistrationTableViewController::selectdobDone);
    connect(btn_dob_cancel, &QPushButton::clicked, this,
            &patientRegistrationTableViewController::selectdobCancel);
    connect(btn_add, &QPushButton::clicked, this,
            &patientRegistrationTableViewController::addcomplaint);
    connect(slider, &QSlider::valueChanged, this, &patientRegistrationTableViewController::slide);
    // Fixes the heights of the complaint and severity cards for the one starting complaint.
    reloadForm();
}

void patientRegistrationTableViewController::viewDidAppear()
{
    // Only the date-of-birth button gets the down arrow; the two slot buttons have any icon
    // cleared.
    for (QPushButton *b : {btn_choose_time, btn_choose_date, btn_dob})
        b->setIcon(b == btn_dob ? platform::Images::icon(QStringLiteral("down_arrow")) : QIcon());
}

void patientRegistrationTableViewController::setGenderImages(bool isMale)
{
    setImage(btn_male, isMale ? QStringLiteral("active") : QStringLiteral("inactive"));
    setImage(btn_female, isMale ? QStringLiteral("inactive") : QStringLiteral("active"));
}

void patientRegistrationTableViewController::male()
{
    gender = QStringLiteral("Male");
    setGenderImages(true);
}

void patientRegistrationTableViewController::female()
{
    gender = QStringLiteral("Female");
    setGenderImages(false);
}

// The panel has to be shown before placeDobPanel, which does nothing while it is hidden.
void patientRegistrationTableViewController::dobTapped()
{
    qInfo().noquote() << "it's touched";
    dobView->show();
    dobView->raise();
    placeDobPanel();
    // Escape closes it from the first key.
    dob_picker_view->setFocus(Qt::OtherFocusReason);
}

// Keeps the panel next to the birth-date button in controller coordinates. If the button has
// scrolled out of the viewport, the panel closes instead. It tries below, then above, then beside
// (right if it fits, else left), and finally clamps into the controller. For example, with height
// 800, a 420-high panel and a button spanning y 450 to 500, below needs 927 > 800, so the panel
// goes above at y 24.
void patientRegistrationTableViewController::placeDobPanel()
{
    if (!dobView || dobView->isHidden())
        return;
    const QRect viewport(m_scroll->viewport()->mapTo(this, QPoint(0, 0)),
                         m_scroll->viewport()->size());
    const QRect field(btn_dob->mapTo(this, QPoint(0, 0)), btn_dob->size());
    if (!viewport.intersects(field)) {
        selectdobCancel();
        return;
    }
    const int gap = 6;
    const QSize panel = dobView->size();
    // The max with 0 keeps clamp's upper bound at least its lower bound when the panel is bigger
    // than the controller; std::clamp requires that.
    const int lowestTop = std::max(0, height() - panel.height());
    const int rightmostLeft = std::max(0, width() - panel.width());
    QPoint at;
    // QRect::bottom() is the last pixel row, top + height - 1, hence the + 1 to reach the edge.
    if (field.bottom() + 1 + gap + panel.height() <= height()) {
        at = QPoint(field.left(), field.bottom() + 1 + gap); // below
    } else if (field.top() - gap - panel.height() >= 0) {
        at = QPoint(field.left(), field.top() - gap - panel.height()); // above
    } else {
        // Beside it, level with it as far as the screen allows.
        const int right = field.right() + 1 + gap;
        at = QPoint(right + panel.width() <= width() ? right : field.left() - gap - panel.width(),
                    field.top());
    }
    dobView->move(std::clamp(at.x(), 0, rightmostLeft), std::clamp(at.y(), 0, lowestTop));
}

// A new size can move the button or push the panel out of bounds, so the panel is placed again.
void patientRegistrationTableViewController::resizeEvent(QResizeEvent *event)
{
    platform::ViewController::resizeEvent(event);
    placeDobPanel();
}

// Stores the picked day at midnight in the clock's time zone and shows it as dd/MM/yyyy, the same
// format the existing-patient fill uses.
void patientRegistrationTableViewController::selectdobDone()
{
    dobView->hide();
    const QDate picked = dob_picker_view->selectedDate();
    dob = picked.startOfDay(platform::Clock::timeZone());
    btn_dob->setText(picked.toString(QStringLiteral("dd/MM/yyyy")));
}

void patientRegistrationTableViewController::selectdobCancel()
{
    dobView->hide();
}

// Fixed heights for the complaint and severity cards; -1 leaves a card at its natural height. The
// complaint card grows by 150 per extra row from 280, so three complaints give 580. The list never
// empties, since removecomplaint keeps row 0.
int patientRegistrationTableViewController::formRowHeight(int row) const
{
    if (row == 2)
        return int(complaintArray.size() - 1) * 150 + 280;
    if (row == 3)
        return 180;
    return -1;
}

// Cards whose height is not positive are skipped and keep whatever they had.
void patientRegistrationTableViewController::reloadForm()
{
    for (int r = 0; r < m_rows.size(); ++r) {
        const int h = formRowHeight(r);
        if (h > 0)
            m_rows.at(r)->setFixedHeight(h);
    }
}

// Each lambda captures the clicked button, not a row number, so the row is looked up when the
// click happens and stays right after rows are added or removed.
void patientRegistrationTableViewController::wireComplaintCell(previsitTableViewCell *cell)
{
    // Each cell has its own severity control, which is hidden here.
    cell->view_severity->hide(); // the form has one severity for the booking
    QPushButton *complaint = cell->btn_complaint;
    connect(complaint, &QPushButton::clicked, this,
            [this, complaint] { selectcomplaint(complaint); });
    QPushButton *close = cell->btn_close;
    connect(close, &QPushButton::clicked, this, [this, close] { removecomplaint(close); });
    for (QPushButton *unit : {cell->btn_day, cell->btn_week, cell->btn_month, cell->btn_year})
        connect(unit, &QPushButton::clicked, this, [this, unit] { selectDuration(unit); });
}

// Finds the cell that holds the control and returns its row only while that row is still inside
// complaintArray; otherwise it returns nullopt.
std::optional<int> patientRegistrationTableViewController::complaintRowOf(QWidget *control) const
{
    if (const previsitTableViewCell *cell = previsitTableViewCell::holding(control)) {
        const int row = cell->indexPath().row;
        if (row >= 0 && row < complaintArray.size())
            return row;
    }
    return std::nullopt;
}

// Records the row before the chooser opens, because the chosen complaint comes back later through
// selectComplaint. If the storyboard gives no chooser or binding fails, nothing is shown, though
// selectedIndex has already been set. The guard turns a late answer into a no-op once the form is
// destroyed.
void patientRegistrationTableViewController::selectcomplaint(QWidget *sender)
{
    selectedIndex = complaintRowOf(sender);
    platform::Storyboard &board = storyboardOrMain();
    std::unique_ptr<platform::ViewController> chooser =
        board.instantiateViewController(QStringLiteral("choosecomplaint"));
    if (!chooser)
        return;
    QPointer<patientRegistrationTableViewController> guard(this);
    if (!bindComplaintChooser(chooser.get(),
                              [guard](const QString &symptom, const QString &region) {
                                  if (guard)
                                      guard->selectComplaint(symptom, region);
                              }))
        return;
    chooser->setModalPresentationStyle(platform::ModalPresentationStyle::Popover);
    chooser->setPreferredContentSize(QSize(600, 500));
    platform::PopoverPresentationController *popover = chooser->popoverPresentationController();
    popover->setBackgroundColor(Qt::white);
    popover->setSourceView(this);
    // With no sender, the popover points at a zero-size rectangle in the controller's centre;
    // otherwise it anchors 8 pixels below the button's top.
    QRect source(rect().center(), QSize(0, 0));
    if (sender) {
        const QPoint top = sender->mapTo(this, QPoint(0, 0));
        source = QRect(top.x(), top.y() + 8, sender->width(), sender->height());
    }
    popover->setSourceRect(source);
    // An empty set of directions, so the popover shows no arrow.
    popover->setPermittedArrowDirections({});
    present(std::move(chooser), true);
}

// The bounds are checked again because rows may have been removed while the chooser was open. The
// region is keyed by the row object, so choosing again for the same row replaces it, and a removed
// row takes its region with it.
void patientRegistrationTableViewController::selectComplaint(const QString &symptom,
                                                             const QString &region)
{
    if (!selectedIndex || *selectedIndex < 0 || *selectedIndex >= complaintArray.size())
        return;
    const model::SelectcomplaintPtr &row = complaintArray.at(*selectedIndex);
    row->symptom = symptom;
    regionArray.append(region);
    m_rowRegion.insert(row.get(), region);
    tbl_complaint->reloadRows({platform::IndexPath{0, *selectedIndex}});
}

// Collects regions in row order and skips rows with none. Rows A (region X), B (none) and C (Y)
// give [X, Y].
QStringList patientRegistrationTableViewController::regionsOfRows() const
{
    QStringList regions;
    for (const model::SelectcomplaintPtr &row : complaintArray) {
        const auto it = m_rowRegion.constFind(row.get());
        if (it != m_rowRegion.constEnd())
            regions.append(*it);
    }
    return regions;
}

// Assigns the list to the data source again, reloads the table so the new row shows, and grows the
// complaint card.
void patientRegistrationTableViewController::addcomplaint()
{
    complaintArray.append(model::Selectcomplaint::makeNew());
    complaintDataSource->complaintArray = complaintArray;
    tbl_complaint->reloadData();
    reloadForm();
}

void patientRegistrationTableViewController::removecomplaint(QWidget *sender)
{
    // The row is taken from the button's view tag. Row 0 is refused, so the form always keeps at
    // least one complaint.
    const int row = viewTag(sender);
    if (row <= 0 || row >= complaintArray.size())
        return;
    m_rowRegion.remove(complaintArray.at(row).get());
    complaintArray.removeAt(row);
    complaintDataSource->complaintArray = complaintArray;
    tbl_complaint->reloadData();
    reloadForm();
}

void patientRegistrationTableViewController::selectDuration(QWidget *sender)
{
    const std::optional<int> row = complaintRowOf(sender);
    if (!row)
        return;
    // The duration unit comes from the clicked button's tag and the row from the cell that holds
    // it; only that row is redrawn.
    complaintArray.at(*row)->type = previsitTableViewCell::unitOfTag(viewTag(sender));
    tbl_complaint->reloadRows({platform::IndexPath{0, *row}});
}

// The value is read when the signal fires, but the label is updated in a later turn of the main
// loop, and only if the form still exists. At submit, the label's text is parsed back into the
// severity.
void patientRegistrationTableViewController::slide()
{
    const int n = slider->value();
    QPointer<patientRegistrationTableViewController> guard(this);
    platform::Dispatch::mainAsync([guard, n] {
        if (guard)
            previsitTableViewCell::showSeverity(guard->lbl_severity_level, guard->slider, n);
    });
}

// Dismisses through the presenter without animation. Once that finishes, if the presenter and the
// controller under it both still exist, the presenter is dismissed too, with animation.
void patientRegistrationTableViewController::back()
{
    ViewController *presenter = presentingViewController();
    if (!presenter)
        return;
    QPointer<ViewController> below(presenter->presentingViewController());
    QPointer<ViewController> guardPresenter(presenter);
    presenter->dismiss(false, [below, guardPresenter] {
        // The search or number screen goes too, back to the booking entry.
        if (guardPresenter && below)
            guardPresenter->dismiss(true);
    });
}

// A one-button alert presented over the form with animation.
void patientRegistrationTableViewController::alert(const QString &title, const QString &message)
{
    auto box = std::make_unique<platform::AlertController>(title, message);
    box->addAction(QStringLiteral("OK"));
    present(std::move(box), true);
}

// --- submit ------------------------------------------------------------------------------------

void patientRegistrationTableViewController::save_user()
{
    // Ignores taps while a chain is running; the disabled button blocks them as well.
    if (m_submitting)
        return;
    // A duration still being typed counts, as its editing ends with the tap.
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    // A snapshot of the typed text for the checks; the first failed check is shown as an alert and
    // nothing is sent.
    RegistrationEntries entries;
    entries.newPatient = !oldPatient.value_or(false);
    entries.complaints = complaintArray;
    entries.severityLabel = lbl_severity_level->text();
    entries.firstName = fieldText(txt_first_name);
    entries.lastName = fieldText(txt_last_name);
    entries.mobile = fieldText(txt_mobilenumber);
    entries.email = fieldText(txt_email);
    entries.dobTitle = btn_dob->text();
    entries.area = fieldText(txt_area);
    entries.address = txt_address->toPlainText();
    if (const std::optional<CheckFailure> failed = firstFailedCheck(entries)) {
        alert(failed->title, failed->message);
        return;
    }
    // Said before any photo goes up or a patient is written; the booking's write refuses it too.
    const QDate day = appointmentDay(selectDate, platform::Clock::now())
                          .toTimeZone(platform::Clock::timeZone())
                          .date();
    if (!model::AppointmentRules::isBookableDay(day)) {
        alert(QStringLiteral("Hey!"), model::AppointmentRules::closedDayMessage());
        return;
    }
    auto run = std::make_shared<Submit>();
    run->newPatient = entries.newPatient;
    run->files = clinical_image_collectionview->newPhotoFiles();
    // Stops before m_submitting is set, so Submit stays enabled and no alert shows; only
    // submitFailed reports it.
    if (!run->newPatient && (!patient || patient->patientId.value_or(QString()).isEmpty())) {
        emit submitFailed(QStringLiteral("The patient record has no identifier."));
        return;
    }
    m_submitting = true;
    btn_submit->setEnabled(false);
    // An existing patient booked without photos gets no overlay, since that path is a single
    // write.
    if (run->newPatient || !run->files.isEmpty())
        run->busy = platform::BusyOverlay::show(window());
    // Photos go up first and then lead to the patient or booking write; without photos the chain
    // starts at the patient write for a new patient, or goes straight to the booking.
    if (!run->files.isEmpty())
        uploadPhotos(run);
    else if (run->newPatient)
        writePatient(run, 0);
    else
        writeAppointment(run);
}

// Any failed photo ends the attempt with an alert naming that file. On success the download
// addresses and storage paths are kept in run, for the booking and for removal if a later step
// fails.
void patientRegistrationTableViewController::uploadPhotos(const std::shared_ptr<Submit> &run)
{
    QPointer<patientRegistrationTableViewController> guard(this);
    uploadClinicalReports(run->files, this, [guard, run](const ClinicalUploads &uploads) {
        if (!guard)
            return;
        if (!uploads.ok()) {
            guard->endFailed(run, QStringLiteral("Clinical report"),
                             QStringLiteral("The photo %1 could not be uploaded: %2")
                                 .arg(platform::isolated(QFileInfo(uploads.failedFile).fileName()),
                                      uploads.error));
            return;
        }
        run->addresses = uploads.addresses;
        run->storedPaths = uploads.paths;
        if (run->newPatient)
            guard->writePatient(run, 0);
        else
            guard->writeAppointment(run);
    });
}

void patientRegistrationTableViewController::writePatient(const std::shared_ptr<Submit> &run,
                                                          int attempt)
{
    // m_writtenPatientId is set only after a successful patient write, and endFailed does not
    // clear it, so a Submit after a failed booking reuses that patient instead of writing a second
    // one.
    if (m_writtenPatientId) { // a retry books with the patient written before
        writeAppointment(run);
        return;
    }
    // A fresh candidate on each attempt, checked against patients that already hold it as
    // patientId.
    const QString candidate = m_viewableId();
    QPointer<patientRegistrationTableViewController> guard(this);
    cloud::Firestore::firestore()
        .collection(model::kPatientsCollection)
        .whereField(model::PatientKey::patientId, candidate)
        .getDocuments(
            [guard, run, attempt, candidate](const cloud::QuerySnapshot *found,
                                             const cloud::Error *error) {
                if (!guard)
                    return;
                if (error) {
                    guard->trouble->writeFailed(QStringLiteral("new patient"), *error);
                    guard->endFailed(run, {}, {});
                    return;
                }
                // About 1.8e7 ids: a clash draws again.
                if (!found->isEmpty() && attempt < 50) {
                    guard->writePatient(run, attempt + 1);
                    return;
                }
                guard->addPatientDocument(run, candidate);
            },
            this);
}

// Writes the patient under a new generated document id, kept apart from the viewable id. Only
// after this succeeds are both ids stored and the booking written.
void patientRegistrationTableViewController::addPatientDocument(const std::shared_ptr<Submit> &run,
                                                                const QString &viewableId)
{
    const QDateTime now = platform::Clock::now();
    model::NewPatient p;
    // Falls back to now for an unchosen birth date and to "Male" for an unset gender;
    // writeAppointment uses the same fallbacks.
    p.dob = dob.value_or(now);
    p.email = txt_email->text();
    p.firstName = txt_first_name->text();
    p.lastName = txt_last_name->text();
    p.gender = gender.value_or(QStringLiteral("Male"));
    p.mobile = txt_mobilenumber->text();
    p.signupDatetime = now;
    p.address = txt_address->toPlainText();
    p.area = txt_area->text();
    p.viewableId = viewableId;
    const cloud::DocumentReference doc =
        cloud::Firestore::firestore().collection(model::kPatientsCollection).document();
    const QString id = doc.documentID();
    QPointer<patientRegistrationTableViewController> guard(this);
    const cloud::Completion tracked = trouble->trackWrite(QStringLiteral("new patient"));
    doc.setData(
        p.toDocument(),
        [guard, run, id, viewableId, tracked](const cloud::Error *error) {
            // Reported to the trouble tracker before the guard check, so the outcome is recorded
            // even when the form is gone.
            tracked(error);
            if (!guard)
                return;
            if (error) {
                qWarning().noquote() << QStringLiteral("Error adding document: ") + error->message;
                guard->endFailed(run, {}, {});
                return;
            }
            qInfo().noquote() << QStringLiteral("Document added with ID: ") + id;
            qInfo().noquote() << "It's success";
            guard->m_writtenPatientId = id;
            guard->m_writtenViewableId = viewableId;
            guard->writeAppointment(run);
        },
        this);
}

// Builds the booking from the form's current text, not from the entries checked in save_user, then
// hands it to AppointmentRules::book.
void patientRegistrationTableViewController::writeAppointment(const std::shared_ptr<Submit> &run)
{
    const QDateTime now = platform::Clock::now();
    model::NewAppointment a;
    a.appointmentDate = appointmentDay(selectDate, now);
    a.appointmentInformation = txt_description->toPlainText();
    a.appointmentTime = selectTime.value_or(QString());
    // A new patient booked with photos gets the day's midnight, as stored bookings have it.
    a.bookingDate =
        run->newPatient && !run->files.isEmpty() ? platform::Clock::startOfDay(now) : now;
    a.clinicalReports = run->addresses;
    a.patientAddress = txt_address->toPlainText();
    a.patientArea = txt_area->text();
    a.patientAge = model::ageInYears(dob.value_or(now), now);
    a.patientEmail = txt_email->text();
    a.patientGender = gender.value_or(QStringLiteral("Male"));
    a.patientFirstName = txt_first_name->text();
    a.patientLastName = txt_last_name->text();
    a.patientNumber = txt_mobilenumber->text();
    // When the label does not give a severity, the booking stores 1.
    a.severity = severityFromLabel(lbl_severity_level->text()).value_or(1);
    for (const model::SelectcomplaintPtr &row : std::as_const(complaintArray))
        a.patientSymptoms.append({row->symptom.value_or(QString()),
                                  row->duration.value_or(QString()),
                                  row->type.value_or(QString())});
    a.complaint = complaintText(regionsOfRows());
    // A new patient uses the ids saved by addPatientDocument; an existing one uses its record's
    // ids, whose patientId save_user has already checked is not empty.
    if (run->newPatient) {
        a.patientId = m_writtenPatientId.value_or(QString());
        a.patientViewableId = m_writtenViewableId;
    } else {
        a.patientId = patient->patientId.value_or(QString());
        a.patientViewableId = patient->patientViewableId.value_or(QString());
    }
    const cloud::CollectionReference appointments =
        cloud::Firestore::firestore().collection(model::kAppointmentsCollection);
    const cloud::DocumentReference doc = appointments.document();
    const QString id = doc.documentID();
    QPointer<patientRegistrationTableViewController> guard(this);
    const cloud::Completion tracked = trouble->trackWrite(QStringLiteral("booking"));
    // The slot is counted in the store as the booking is written, whatever week is shown.
    model::AppointmentRules::book(
        doc, a, platform::Clock::timeZone(), [guard, run, id, tracked](const cloud::Error *error) {
            // A refusal is neither passed to the trouble tracker nor taken as a plain failure. Its
            // message is shown as an alert, or, when the form is gone, only the photos are
            // removed.
            if (model::AppointmentRules::isRefusal(error)) {
                if (guard)
                    guard->endFailed(run, QStringLiteral("Hey!"), error->message);
                else
                    removeClinicalReports(run->storedPaths);
                return;
            }
            tracked(error);
            // When the form is gone, a failed write still removes the photos, which is why book is
            // given no context object.
            if (!guard) {
                if (error)
                    removeClinicalReports(run->storedPaths);
                return;
            }
            if (error) {
                qWarning().noquote() << QStringLiteral("Error adding document: ") + error->message;
                guard->endFailed(run, {}, {});
                return;
            }
            // Submit stays disabled after success; closeChain is expected to take the form away.
            run->busy.release();
            guard->m_submitting = false;
            emit guard->booked(id);
            guard->closeChain();
            qInfo().noquote() << QStringLiteral("Document added with ID: ") + id;
        }); // no context: a failure must still take back the photos when the form is gone
}

// With an empty message no alert is shown, and submitFailed carries the tracker's not-saved text
// instead.
void patientRegistrationTableViewController::endFailed(const std::shared_ptr<Submit> &run,
                                                       const QString &title, const QString &message)
{
    // Nothing refers to this attempt's photos: take them back; the next Submit uploads afresh.
    removeClinicalReports(run->storedPaths);
    // Cleared so the run keeps no paths that have already been removed.
    run->storedPaths.clear();
    run->addresses.clear();
    run->busy.release();
    m_submitting = false;
    btn_submit->setEnabled(true);
    if (!message.isEmpty())
        alert(title, message);
    emit submitFailed(message.isEmpty() ? trouble->notSavedText() : message);
}

// Walks three presenters up from the form and dismisses at the third, which takes down everything
// above it. When the chain is shorter than that, nothing is dismissed.
void patientRegistrationTableViewController::closeChain()
{
    ViewController *under = presentingViewController();
    ViewController *entry = under ? under->presentingViewController() : nullptr;
    ViewController *calendar = entry ? entry->presentingViewController() : nullptr;
    if (calendar)
        calendar->dismiss(true);
}

} // namespace patients
