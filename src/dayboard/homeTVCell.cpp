#include "homeTVCell.h"

#include "platform/ImageLoader.h"
#include "platform/Images.h"
#include "platform/StoreText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace dayboard {

namespace {
constexpr int kPhoto = 72;
constexpr int kMarginH = 16;
constexpr int kMarginV = 6;

const char *const kCellStyle = R"(
QLabel { color: #1f2d3d; background: transparent; }
QLabel#userName { font-size: 19px; font-weight: 600; }
QLabel#age, QLabel#address { font-size: 15px; color: #4a5a6a; }
QLabel#patientId { font-size: 14px; color: #6b7b8c; }
QLabel#complaint { font-size: 15px; color: #1f2d3d; }
QLabel#timing { font-size: 15px; font-weight: 600; color: #1f5f99; }
QFrame#timingBackgroundView { background: #eaf3fc; border-radius: 10px; }
QLabel#roomCaption { font-size: 12px; font-weight: 600; color: #8a97a6; }
QLabel#roomNumber { font-size: 20px; font-weight: 600; color: #1f2d3d; }
QLabel#roomNumber[long="true"] { font-size: 15px; }
QPushButton#btn_notes, QPushButton#btn_call, QPushButton#btn_flag {
    background: #f3f6fa; border: none; border-radius: 24px; }
QPushButton#btn_notes:pressed, QPushButton#btn_call:pressed, QPushButton#btn_flag:pressed {
    background: #dde6ef; }
QToolButton#btn_status { background: transparent; border: none; padding: 0px; font-size: 13px;
    font-weight: 600; color: #000000; }
)";

QLabel *makeLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QPushButton *makeRoundButton(const char *name, const QString &tip, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(48, 48);
    button->setIconSize(QSize(26, 26));
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void setImage(QAbstractButton *button, const QString &name)
{
    if (button->property("imageName").toString() == name)
        return;
    button->setProperty("imageName", name);
    button->setIcon(platform::Images::icon(name));
}
} // namespace

homeTVCell::homeTVCell(QWidget *parent) : platform::TableViewCell(parent)
{
    setStyleSheet(QString::fromLatin1(kCellStyle));
    setSeparatorVisible(false);
    setSelectedBackgroundColor(QColor());

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kMarginH + 22, kMarginV + 14, kMarginH + 18, kMarginV + 14);
    row->setSpacing(18);

    profileImg = new QLabel(this);
    profileImg->setObjectName(QStringLiteral("profileImg"));
    profileImg->setFixedSize(kPhoto, kPhoto);
    profileImg->setScaledContents(true);
    profileImg->setMask(QRegion(0, 0, kPhoto, kPhoto, QRegion::Ellipse));
    row->addWidget(profileImg);

    auto *info = new QVBoxLayout;
    info->setSpacing(3);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(8);
    userName = makeLabel("userName", this);
    userName->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    nameLine->addWidget(userName);
    img_icon1 = new QLabel(this);
    img_icon1->setObjectName(QStringLiteral("img_icon1"));
    img_icon1->setPixmap(platform::Images::named(QStringLiteral("consentform"), QSize(20, 20)));
    img_icon1->setToolTip(tr("Consent form on file"));
    img_icon2 = new QLabel(this);
    img_icon2->setObjectName(QStringLiteral("img_icon2"));
    img_icon2->setPixmap(platform::Images::named(QStringLiteral("paymentIcon"), QSize(20, 20)));
    img_icon2->setToolTip(tr("Consultation paid"));
    nameLine->addWidget(img_icon1);
    nameLine->addWidget(img_icon2);
    nameLine->addStretch(1);
    info->addLayout(nameLine);

    auto *detailLine = new QHBoxLayout;
    detailLine->setSpacing(14);
    age = makeLabel("age", this);
    age->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    age->setMinimumWidth(64);
    address = makeLabel("address", this);
    patientId = makeLabel("patientId", this);
    patientId->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    patientId->setMinimumWidth(110);
    detailLine->addWidget(patientId);
    detailLine->addWidget(age);
    detailLine->addWidget(address, 1);
    info->addLayout(detailLine);
    complaint = makeLabel("complaint", this);
    info->addWidget(complaint);
    row->addLayout(info, 1);

    timingBackgroundView = new QFrame(this);
    timingBackgroundView->setObjectName(QStringLiteral("timingBackgroundView"));
    timingBackgroundView->setFixedSize(196, 44);
    auto *timingLayout = new QHBoxLayout(timingBackgroundView);
    timingLayout->setContentsMargins(8, 0, 8, 0);
    timing = makeLabel("timing", timingBackgroundView);
    timing->setAlignment(Qt::AlignCenter);
    timingLayout->addWidget(timing);
    row->addWidget(timingBackgroundView);

    auto *roomBox = new QVBoxLayout;
    roomBox->setSpacing(0);
    auto *roomCaption = new QLabel(tr("ROOM"), this);
    roomCaption->setObjectName(QStringLiteral("roomCaption"));
    roomCaption->setAlignment(Qt::AlignCenter);
    roomNumber = makeLabel("roomNumber", this);
    roomNumber->setAlignment(Qt::AlignCenter);
    roomBox->addStretch(1);
    roomBox->addWidget(roomCaption);
    roomBox->addWidget(roomNumber);
    roomBox->addStretch(1);
    auto *roomHolder = new QWidget(this);
    roomHolder->setFixedWidth(84);
    roomHolder->setLayout(roomBox);
    row->addWidget(roomHolder);

    btn_notes = makeRoundButton("btn_notes", tr("Notes for the doctor"), this);
    btn_call = makeRoundButton("btn_call", tr("Contact the patient"), this);
    btn_flag = makeRoundButton("btn_flag", tr("Flag"), this);
    setImage(btn_notes, QStringLiteral("notes"));
    setImage(btn_call, QStringLiteral("call"));
    row->addWidget(btn_notes);
    row->addWidget(btn_call);
    row->addWidget(btn_flag);

    btn_status = new QToolButton(this);
    btn_status->setObjectName(QStringLiteral("btn_status"));
    btn_status->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    btn_status->setFixedSize(124, 80);
    btn_status->setIconSize(QSize(40, 40));
    btn_status->setFocusPolicy(Qt::NoFocus);
    btn_status->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(btn_status);

    // Kept for their names; nothing fills them.
    numberVisitLbl = makeLabel("numberVisitLbl", this);
    numberOfVisitColor = makeLabel("numberOfVisitColor", this);
    status1 = makeLabel("status1", this);
    img_status = new QLabel(this);
    img_status->setObjectName(QStringLiteral("img_status"));
    for (QWidget *unused :
         {static_cast<QWidget *>(numberVisitLbl), static_cast<QWidget *>(numberOfVisitColor),
          static_cast<QWidget *>(status1), static_cast<QWidget *>(img_status)})
        unused->hide();
}

QString homeTVCell::imageNameOf(const QWidget *widget)
{
    return widget ? widget->property("imageName").toString() : QString();
}

QString homeTVCell::statusImageName(std::optional<qint64> status)
{
    switch (status.value_or(-1)) {
    case 0:
        return QStringLiteral("booked");
    case 1:
        return QStringLiteral("confirmed");
    case 2:
        return QStringLiteral("checkedin");
    case 3:
        return QStringLiteral("consulting");
    case 4:
        return QStringLiteral("checkedout");
    default:
        return QStringLiteral("no_show");
    }
}

QString homeTVCell::statusTitle(std::optional<qint64> status)
{
    switch (status.value_or(-1)) {
    case 0:
        return tr("Booked");
    case 1:
        return tr("Confirmed");
    case 2:
        return tr("Checked in");
    case 3:
        return tr("In room");
    case 4:
        return tr("Checked out");
    default:
        return tr("No show");
    }
}

QColor homeTVCell::statusColor(std::optional<qint64> status)
{
    switch (status.value_or(-1)) {
    case 0:
        return QColor(0x93, 0xC6, 0xF4);
    case 1:
        return QColor(0x31, 0x7F, 0x43);
    case 2:
        return QColor(0x36, 0x88, 0xD2);
    case 3:
        return QColor(0xD4, 0x00, 0xFF);
    case 4:
        return QColor(0x8a, 0x97, 0xa6);
    default:
        return QColor(0xE2, 0x30, 0x30);
    }
}

void homeTVCell::configure(const model::AppointmentPtr &appointment)
{
    if (!appointment)
        return;
    const model::FirebaseAppointmentObject &a = *appointment;

    platform::ImageLoader::shared().setImage(
        profileImg, a.patientImage.value_or(QString()),
        platform::Images::named(QStringLiteral("default_user"), QSize(kPhoto, kPhoto)));

    platform::setStoreText(age, QString::number(a.patientAge.value_or(0)));
    age->setToolTip(tr("Age"));

    const QString gender = a.patientGender.value_or(QString());
    // The name is isolated so that a right-to-left name keeps "(F)" after it.
    platform::setStoreText(
        userName,
        QStringLiteral("%1 (%2)").arg(
            platform::isolated(QStringLiteral("%1 %2").arg(
                a.patientFirstName.value_or(QString()).left(platform::kMaxIsolatedLength),
                a.patientLastName.value_or(QString()).left(platform::kMaxIsolatedLength))),
            gender.isEmpty() ? QStringLiteral("M") : gender.left(1)));

    platform::setStoreText(timing, a.appointmentTime.value_or(QString()));

    if (!a.patientArea || !a.patientArea->isEmpty())
        platform::setStoreText(address, a.patientArea.value_or(QString()));
    else
        platform::setStoreText(address, a.patientAddress.value_or(QString()));

    const QString room = a.room.value_or(QString());
    platform::setStoreText(roomNumber, room);
    if (roomNumber->property("long").toBool() != (room.size() > 3)) {
        roomNumber->setProperty("long", room.size() > 3);
        roomNumber->style()->unpolish(roomNumber);
        roomNumber->style()->polish(roomNumber);
    }
    platform::setStoreText(patientId, a.patientViewableId.value_or(QString()));
    setImage(btn_flag,
             a.isFlagged.value_or(false) ? QStringLiteral("flag1") : QStringLiteral("flag0"));
    platform::setStoreText(complaint, a.complaint.value_or(QString()));

    setImage(btn_status, statusImageName(a.appointmentStatus));
    btn_status->setText(statusTitle(a.appointmentStatus));

    img_icon1->setVisible(a.consentform && !a.consentform->isEmpty());
    img_icon2->setVisible(!a.consultation.isEmpty());

    const QColor stripe = statusColor(a.appointmentStatus);
    if (stripe != m_stripe) {
        m_stripe = stripe;
        update();
    }
}

void homeTVCell::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(kMarginH, kMarginV, -kMarginH, -kMarginV);
    QPainterPath path;
    path.addRoundedRect(card, 14, 14);
    p.fillPath(path, isSelected() ? QColor(0xf4, 0xf8, 0xfc) : QColor(Qt::white));
    p.setPen(QPen(QColor(0xdd, 0xe6, 0xef), 1));
    p.drawPath(path);
    // Status stripe along the card's left edge.
    p.save();
    p.setClipPath(path);
    p.fillRect(QRectF(card.left(), card.top(), 6, card.height()), m_stripe);
    p.restore();
}

} // namespace dayboard
