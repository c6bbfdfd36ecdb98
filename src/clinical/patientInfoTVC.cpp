/*
 * Shows one appointment's patient sheet in a touch-scrolling page of two white cards, built once
 * in viewDidLoad from patientData; if no appointment was handed over by then, an empty one is put
 * in its place. viewDidAppear re-reads the pre-visit note and the clinical report photos from the
 * same appointment object each time the screen appears. The buttons open the previsit screen (with
 * this appointment for Edit, without one for updateDatas), the timeline, and a message-preference
 * popover taken from the main storyboard; back dismisses without animation.
 */
#include "patientInfoTVC.h"

#include "RecordText.h"
#include "ScreenHeader.h"
#include "SheetStyle.h"

#include "app/ScreenHandoffs.h"
#include "platform/ImageLoader.h"
#include "platform/Images.h"
#include "platform/StoreText.h"
#include "platform/Storyboard.h"
#include "platform/TouchScroll.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace clinical {

namespace {

// Labels are word-wrapped and their text can be selected with the mouse; unlike the row cell's
// helper, the text format is left at Qt's default.
QLabel *makeLabel(QWidget *parent, const QString &objectName, const QString &style)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setStyleSheet(style);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Section captions use the title style, and every value label uses the text style.
const QString kTitleStyle =
    QStringLiteral("font-size: 15px; font-weight: 700; color: #6B7A8C; letter-spacing: 1px;");
const QString kTextStyle = QStringLiteral("font-size: 19px; color: #1F2D3D;");

} // namespace

patientInfoTVC::patientInfoTVC(QWidget *parent) : platform::ViewController(parent)
{
    setObjectName(QStringLiteral("patientSelected"));
    setTitle(QStringLiteral("Patient Information"));
}

void patientInfoTVC::viewDidLoad()
{
    setBackgroundColor(QColor(0xF4, 0xF6, 0xF9));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The header shows the title set in the constructor and supplies the back button; the Timeline
    // action is added beside it.
    auto *header = new ScreenHeader(title(), this);
    btn_back = header->backButton();
    connect(btn_back, &QPushButton::clicked, this, &patientInfoTVC::back);
    btn_timeline = header->addAction(QStringLiteral("Timeline"), QStringLiteral("btn_timeline"));
    connect(btn_timeline, &QPushButton::clicked, this, &patientInfoTVC::timeline);
    outer->addWidget(header);

    auto *scroll = new QScrollArea(this);
    platform::enableTouchScroll(scroll);
    // The page takes the viewport's width, and scrolling starts once the cards need more height
    // than the view has.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("infoPage"));
    // One style sheet on the page colours both cards, which share the object name card.
    page->setStyleSheet(QStringLiteral("#infoPage { background: #F4F6F9; }"
                                       "#card { background: white; border-radius: 14px; }"));
    scroll->setWidget(page);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(28, 24, 28, 24);
    pageLayout->setSpacing(18);

    // The patient card: picture, name, ids and contact, time and severity.
    auto *card = new QWidget(page);
    card->setObjectName(QStringLiteral("card"));
    // A plain QWidget paints its style-sheet background and rounded corners only with this
    // attribute set.
    card->setAttribute(Qt::WA_StyledBackground);
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(24, 24, 24, 24);
    cardRow->setSpacing(24);
    img_profile = new QLabel(card);
    img_profile->setObjectName(QStringLiteral("img_profile"));
    img_profile->setFixedSize(140, 140);
    img_profile->setAlignment(Qt::AlignCenter);
    // A 70-pixel radius on the 140-pixel box draws a circle behind the picture.
    img_profile->setStyleSheet(QStringLiteral("border-radius: 70px; background: #E8EEF5;"));
    cardRow->addWidget(img_profile, 0, Qt::AlignTop);
    auto *details = new QGridLayout;
    details->setHorizontalSpacing(18);
    details->setVerticalSpacing(8);
    lbl_patient_name =
        makeLabel(card, QStringLiteral("lbl_patient_name"),
                  QStringLiteral("font-size: 28px; font-weight: 700; color: #1F2D3D;"));
    details->addWidget(lbl_patient_name, 0, 0, 1, 2);
    // Titles, target members and object names are parallel lists: title i goes to row i+1 column 0
    // and value label i to column 1, so ADDRESS lands in row 3.
    const QStringList rowTitles = {QStringLiteral("PATIENT ID"), QStringLiteral("E-MAIL"),
                                   QStringLiteral("ADDRESS")};
    QLabel **rowLabels[] = {&lbl_patient_id, &lbl_email, &lbl_address};
    const QStringList rowNames = {QStringLiteral("lbl_patient_id"), QStringLiteral("lbl_email"),
                                  QStringLiteral("lbl_address")};
    for (int i = 0; i < 3; ++i) {
        auto *t = makeLabel(card, QString(), kTitleStyle);
        t->setText(rowTitles.at(i));
        details->addWidget(t, i + 1, 0, Qt::AlignTop);
        *rowLabels[i] = makeLabel(card, rowNames.at(i), kTextStyle);
        details->addWidget(*rowLabels[i], i + 1, 1);
    }
    // Only the value column stretches, so the titles keep their natural width.
    details->setColumnStretch(1, 1);
    cardRow->addLayout(details, 1);

    auto *side = new QVBoxLayout;
    side->setSpacing(12);
    timingBackgroundView = new QWidget(card);
    timingBackgroundView->setObjectName(QStringLiteral("timingBackgroundView"));
    timingBackgroundView->setFixedHeight(44);
    roundTimingBackground(timingBackgroundView);
    auto *pill = new QHBoxLayout(timingBackgroundView);
    pill->setContentsMargins(20, 0, 20, 0);
    lbl_appointment_time =
        makeLabel(timingBackgroundView, QStringLiteral("lbl_appointment_time"),
                  QStringLiteral("font-size: 18px; font-weight: 600; color: white;"));
    // The helper turned word wrap on; the time is set back to one line inside the pill.
    lbl_appointment_time->setWordWrap(false);
    pill->addWidget(lbl_appointment_time);
    side->addWidget(timingBackgroundView);
    auto *severityRow = new QHBoxLayout;
    auto *severityTitle = makeLabel(card, QString(), kTitleStyle);
    severityTitle->setText(QStringLiteral("SEVERITY"));
    severityRow->addWidget(severityTitle);
    lbl_severity = makeLabel(card, QStringLiteral("lbl_severity"),
                             QStringLiteral("font-size: 22px; font-weight: 700; color: #D0021B;"));
    severityRow->addWidget(lbl_severity);
    severityRow->addStretch();
    side->addLayout(severityRow);
    btn_preference = new QPushButton(QStringLiteral("Message Preference"), card);
    btn_preference->setObjectName(QStringLiteral("btn_preference"));
    btn_preference->setFixedHeight(44);
    stylePreferenceButton(btn_preference);
    connect(btn_preference, &QPushButton::clicked, this, &patientInfoTVC::messagepreferance);
    side->addWidget(btn_preference);
    side->addStretch();
    cardRow->addLayout(side);
    pageLayout->addWidget(card);

    // Complaints, the pre-visit note and its photos.
    auto *notes = new QWidget(page);
    notes->setObjectName(QStringLiteral("card"));
    notes->setAttribute(Qt::WA_StyledBackground);
    auto *notesLayout = new QVBoxLayout(notes);
    notesLayout->setContentsMargins(24, 20, 24, 24);
    notesLayout->setSpacing(8);
    lbl_title_symptoms = makeLabel(notes, QStringLiteral("lbl_title_symptoms"), kTitleStyle);
    lbl_title_symptoms->setText(QStringLiteral("COMPLAINTS"));
    notesLayout->addWidget(lbl_title_symptoms);
    lbl_symptoms = makeLabel(notes, QStringLiteral("lbl_symptoms"), kTextStyle);
    notesLayout->addWidget(lbl_symptoms);
    notesLayout->addSpacing(10);
    auto *descriptionRow = new QHBoxLayout;
    lbl_title_description = makeLabel(notes, QStringLiteral("lbl_title_description"), kTitleStyle);
    lbl_title_description->setText(QStringLiteral("PRE-VISIT NOTE"));
    descriptionRow->addWidget(lbl_title_description);
    descriptionRow->addStretch();
    btn_edit = new QPushButton(QStringLiteral("Edit note"), notes);
    btn_edit->setObjectName(QStringLiteral("btn_edit"));
    btn_edit->setMinimumHeight(44);
    btn_edit->setStyleSheet(
        QStringLiteral("QPushButton { color: #3688D2; border: 1px solid #3688D2; border-radius: "
                       "8px; font-size: 17px; padding: 0 18px; background: white; }"
                       "QPushButton:pressed { background: #D6E9FA; }"));
    connect(btn_edit, &QPushButton::clicked, this, &patientInfoTVC::edit);
    descriptionRow->addWidget(btn_edit);
    notesLayout->addLayout(descriptionRow);
    lbl_description = makeLabel(notes, QStringLiteral("lbl_description"), kTextStyle);
    notesLayout->addWidget(lbl_description);
    notesLayout->addSpacing(10);
    lbl_report = makeLabel(notes, QStringLiteral("lbl_report"), kTitleStyle);
    lbl_report->setText(QStringLiteral("CLINICAL REPORTS"));
    notesLayout->addWidget(lbl_report);
    // The strip is set read-only; its photos are supplied by refresh().
    clinical_image_collectionview = new ClinicalPhotoStrip(this, notes);
    clinical_image_collectionview->setReadOnly(true);
    notesLayout->addWidget(clinical_image_collectionview);
    pageLayout->addWidget(notes);
    pageLayout->addStretch();

    // An appointment that was never handed over becomes an empty one, so every field below falls
    // back to its default and refresh() finds an object to read.
    if (!patientData)
        patientData = std::make_shared<model::FirebaseAppointmentObject>();
    const model::FirebaseAppointmentObject &r = *patientData;
    // Missing optional fields are shown as empty text.
    platform::setStoreText(lbl_appointment_time, r.appointmentTime.value_or(QString()));
    platform::setStoreText(lbl_email, r.patientMail.value_or(QString()));
    platform::setStoreText(lbl_address, addressOrArea(r.patientAddress, r.patientArea));
    platform::setStoreText(lbl_patient_id, r.patientViewableId.value_or(QString()));
    // A missing severity is shown as 1.
    lbl_severity->setText(QString::number(r.severity.value_or(1)));
    platform::ImageLoader::shared().setImage(
        img_profile, r.patientImage.value_or(QString()),
        platform::Images::named(QStringLiteral("default_user")));
    platform::setStoreText(lbl_patient_name, patientNameLine(r));
    // Complaints hide when the field is absent or when it is empty.
    const bool noComplaints = !r.patientSymptoms || r.patientSymptoms->isEmpty();
    lbl_title_symptoms->setVisible(!noComplaints);
    lbl_symptoms->setVisible(!noComplaints);
    // The note hides only when it is present and empty. An absent note keeps its title with empty
    // text, unlike complaints: nullopt shows the title, and "" hides both.
    const bool emptyInformation = r.appointmentInformation && r.appointmentInformation->isEmpty();
    lbl_title_description->setVisible(!emptyInformation);
    lbl_description->setVisible(!emptyInformation);
    platform::setStoreText(lbl_description, r.appointmentInformation.value_or(QString()));
    platform::setStoreText(lbl_symptoms, complaintText(r.patientSymptoms));
}

void patientInfoTVC::viewDidAppear()
{
    refresh();
}

// Only ever shows the note again and never hides it, and rebuilds the photo list from scratch; it
// does nothing without an appointment.
void patientInfoTVC::refresh()
{
    if (!patientData)
        return;
    const model::FirebaseAppointmentObject &r = *patientData;
    platform::setStoreText(lbl_description, r.appointmentInformation.value_or(QString()));
    // A note written meanwhile shows its title again.
    if (r.appointmentInformation && !r.appointmentInformation->isEmpty()) {
        lbl_title_description->setVisible(true);
        lbl_description->setVisible(true);
    }
    // Each clinicalReports address becomes an entry paired with true. With no reports, the caption
    // and the strip hide.
    clinical_image_array.clear();
    for (const QString &address : r.clinicalReports.value_or(QStringList()))
        clinical_image_array.append({address, true});
    lbl_report->setVisible(!clinical_image_array.isEmpty());
    clinical_image_collectionview->setVisible(!clinical_image_array.isEmpty());
    clinical_image_collectionview->setPhotos(clinical_image_array);
}

// Opens the storyboard's previsit screen modally, with animation, and returns silently when
// nothing is built for that name. The appointment is handed over only when record is non-null.
void patientInfoTVC::openPreVisit(const model::AppointmentPtr &record)
{
    platform::Storyboard &board = storyboardOrMain();
    std::unique_ptr<platform::ViewController> note =
        board.instantiateViewController(QStringLiteral("previsit"));
    if (!note)
        return;
    if (record)
        ::handAppointment(note.get(), record);
    // present takes ownership of the new screen.
    present(std::move(note), true);
}

void patientInfoTVC::edit()
{
    openPreVisit(patientData);
}

void patientInfoTVC::updateDatas()
{
    // Opens the pre-visit screen without handing over any appointment.
    openPreVisit(nullptr);
}

void patientInfoTVC::timeline()
{
    platform::Storyboard &board = storyboardOrMain();
    // The timeline gets no appointment; nothing happens when the storyboard yields no screen.
    if (std::unique_ptr<platform::ViewController> t =
            board.instantiateViewController(QStringLiteral("timeline")))
        present(std::move(t), true);
}

// Uses the main storyboard directly rather than storyboardOrMain, and shows a 200 by 200 white
// popover with no arrow.
void patientInfoTVC::messagepreferance()
{
    std::unique_ptr<platform::ViewController> popover =
        platform::Storyboard::main().instantiateViewController(
            QStringLiteral("message_preferance"));
    if (!popover)
        return;
    popover->setModalPresentationStyle(platform::ModalPresentationStyle::Popover);
    popover->setPreferredContentSize(QSize(200, 200));
    platform::PopoverPresentationController *pop = popover->popoverPresentationController();
    pop->setBackgroundColor(Qt::white);
    pop->setSourceView(this);
    // The anchor is the button's rectangle in this screen's coordinates, moved down 190 pixels: a
    // 220×44 button at (600, 120) anchors at (600, 310).
    QRect anchor(btn_preference->mapTo(this, QPoint(0, 0)), btn_preference->size());
    anchor.translate(0, 190);
    pop->setSourceRect(anchor);
    // This screen is the delegate, and its popoverShouldDismiss always answers true.
    pop->setDelegate(this);
    pop->setPermittedArrowDirections({});
    present(std::move(popover), true);
}

void patientInfoTVC::back()
{
    // Dismissed without animation.
    dismiss(false);
}

} // namespace clinical
