/*
 * Shows one appointment as a popup card over a darkened backdrop. A click on the backdrop or
 * Escape closes it. viewDidLoad builds the backdrop and a fixed-size card, then
 * setupAppointmentDetails fills the card from appointmentObject, so the appointment must be set
 * before the view loads. Call, reschedule and confirm are wired to this popup: reschedule and
 * confirm hand the appointment to the delegate and dismiss, and call presents the "contact" scene
 * with the patient's number and mail.
 */
#include "selectAppointmentVC.h"

#include "SceneHandoffs.h"
#include "selectAppointmentDetailTVC.h"

#include "model/AppointmentRules.h"
#include "platform/EscapeCloses.h"
#include "platform/ImageLoader.h"
#include "platform/Images.h"
#include "platform/StoreText.h"
#include "platform/Storyboard.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace calendar {

selectAppointmentVC::selectAppointmentVC(QWidget *parent) : platform::ViewController(parent) {}

QString selectAppointmentVC::nameWithGender(const model::FirebaseAppointmentObject &appointment)
{
    // A missing gender and an empty one both end as "M"; otherwise the initial is the first
    // character of the stored gender.
    const QString gender = appointment.patientGender.value_or(QString());
    const QString initial =
        gender.isEmpty() ? QStringLiteral("M") : platform::displayableStoreText(gender.left(1));
    // Isolated, so that a right-to-left name keeps "(F)" after it.
    return platform::isolated(appointment.patientFirstName.value_or(QString())) + QLatin1Char('(') +
           initial + QLatin1Char(')');
}

void selectAppointmentVC::viewDidLoad()
{
    // An alpha of 153 out of 255 darkens the calendar behind to about 60%.
    setBackgroundColor(QColor(0, 0, 0, 153));
    btn_bg = new QPushButton(this);
    btn_bg->setObjectName(QStringLiteral("btn_bg"));
    btn_bg->setFlat(true);
    btn_bg->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    connect(btn_bg, &QPushButton::clicked, this, &selectAppointmentVC::close);
    platform::closeOnEscape(this, [this] { close(); });

    m_detail = new selectAppointmentDetailTVC(this);
    m_detail->setObjectName(QStringLiteral("selectAppointmentTVC"));
    // The card's widget pointers start null, so its view is loaded before setupAppointmentDetails
    // reads them.
    m_detail->loadViewIfNeeded();
    // resizeEvent centres this fixed size: in a 1024×768 window the card sits at (232, 144).
    m_detail->setFixedSize(560, 480);
    setupAppointmentDetails();
}

void selectAppointmentVC::resizeEvent(QResizeEvent *event)
{
    platform::ViewController::resizeEvent(event);
    // The backdrop button covers the whole popup, so any click outside the card lands on it and
    // closes the popup.
    if (btn_bg)
        btn_bg->setGeometry(rect());
    if (m_detail) {
        m_detail->move((width() - m_detail->width()) / 2, (height() - m_detail->height()) / 2);
        // Kept above the full-size backdrop button so that clicks on the card never reach the
        // backdrop.
        m_detail->raise();
    }
}

void selectAppointmentVC::setupAppointmentDetails()
{
    selectAppointmentTVC = m_detail;
    // Without an appointment, the card stays empty and its buttons stay unwired.
    if (!selectAppointmentTVC || !appointmentObject)
        return;
    selectAppointmentDetailTVC *detail = selectAppointmentTVC;
    detail->setStyleSheet(QStringLiteral("selectAppointmentDetailTVC { border-radius: 5px; }"));
    if (detail->img_profile) {
        platform::ImageLoader::shared().setImage(
            detail->img_profile, appointmentObject->patientImage.value_or(QString()),
            platform::Images::named(QStringLiteral("default_user")));
    }
    platform::setStoreText(detail->lbl_name, nameWithGender(*appointmentObject));
    platform::setStoreText(detail->lbl_appointment_time,
                           appointmentObject->appointmentTime.value_or(QString()));
    platform::setStoreText(detail->lbl_complaint, appointmentObject->complaint.value_or(QString()));
    platform::setStoreText(detail->lbl_patientid,
                           appointmentObject->patientViewableId.value_or(QString()));
    // UniqueConnection keeps a repeated setup from connecting a second time, which would run each
    // handler twice per click.
    connect(detail->btn_call, &QPushButton::clicked, this, &selectAppointmentVC::callbuttonPressed,
            Qt::UniqueConnection);
    connect(detail->btn_reschedule, &QPushButton::clicked, this, &selectAppointmentVC::reschedule,
            Qt::UniqueConnection);
    connect(detail->btn_confirm, &QPushButton::clicked, this, &selectAppointmentVC::confirm,
            Qt::UniqueConnection);
    // Offered as the store would take them: a checked-in visit is moved, not confirmed again.
    using model::AppointmentRules::Change;
    const std::optional<qint64> status = appointmentObject->appointmentStatus;
    detail->btn_confirm->setVisible(model::AppointmentRules::allows(Change::Confirm, status));
    detail->btn_reschedule->setVisible(model::AppointmentRules::allows(Change::Move, status));
}

void selectAppointmentVC::close()
{
    dismiss(true);
}

void selectAppointmentVC::callbuttonPressed()
{
    platform::Storyboard &board = storyboardOrMain();
    std::unique_ptr<platform::ViewController> contact =
        board.instantiateViewController(QStringLiteral("contact"));
    // An unregistered scene name yields nothing, and the button then does nothing.
    if (!contact)
        return;
    // The contact screen's buttons act on these; without them every one of them does nothing.
    if (appointmentObject)
        handContact(contact.get(), appointmentObject->patientNumber,
                    appointmentObject->patientMail);
    contact->setModalPresentationStyle(platform::ModalPresentationStyle::OverCurrentContext);
    contact->setModalTransitionStyle(platform::ModalTransitionStyle::CrossDissolve);
    present(std::move(contact), true);
}

void selectAppointmentVC::reschedule()
{
    // Without a delegate, the button does nothing and the popup stays open.
    if (!delegate)
        return;
    // The delegate receives the appointment before the popup goes away.
    delegate->rescheduleAppointment(appointmentObject);
    dismiss(true);
}

void selectAppointmentVC::confirm()
{
    if (!delegate)
        return;
    delegate->confirmAppointment(appointmentObject);
    dismiss(true);
}

} // namespace calendar
