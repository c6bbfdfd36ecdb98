/*
 * Draws one appointment row of the day board as a rounded card. The photo and three round buttons
 * are child widgets, while every text and icon is painted from a Shown entry per Field that holds
 * its text, cached natural width, rect and drawn, possibly elided, form. configure copies an
 * appointment's values into those entries, marks the widths stale and calls layoutFields. That
 * method places the boxes from the right edge inward and gives the texts what remains between the
 * photo and the time pill. updateFonts rebuilds the per-field fonts and must run before any width
 * is measured; resizes, polish and font changes re-run the layout.
 */
#include "homeTVCell.h"

#include "platform/ImageLoader.h"
#include "platform/Images.h"
#include "platform/StoreText.h"

#include <QCache>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolTip>
#include <QtMath>

namespace dayboard {

namespace {
constexpr int kPhoto = 72;
constexpr int kMarginH = 16;
constexpr int kMarginV = 6;
// The card's content box: inside the card, clear of the status stripe.
constexpr int kLeft = kMarginH + 22;
constexpr int kRight = kMarginH + 14;
constexpr int kTop = kMarginV + 14;
// Height of the content box; the texts split it into three lines of (kContentHeight - 6) / 3
// pixels each.
constexpr int kContentHeight = homeTVCell::kRowHeight - 2 * kTop;
constexpr int kGap = 12;
constexpr int kLineGap = 3;
// Half of kButton is the 24 px border radius in kCellStyle, so the buttons draw as circles.
constexpr int kButton = 48;
constexpr int kStatusWidth = 100;
constexpr int kStatusHeight = 80;
constexpr int kStatusIcon = 40;
constexpr int kRoomWidth = 64;
// A 64 px room box with a 9 px inset on each side leaves 46 px for the room text.
constexpr int kRoomInset = 9;
constexpr int kSmallIcon = 20;
// These are column floors, so identifiers and ages line up across rows until a longer value pushes
// past them.
constexpr int kPatientIdMin = 104;
constexpr int kAgeMin = 36;
constexpr int kDetailGap = 14;

// Only the buttons are widgets with a look of their own.
const char *const kCellStyle = R"(
QPushButton#btn_notes, QPushButton#btn_call, QPushButton#btn_flag {
    background: #f3f6fa; border: none; border-radius: 24px; }
QPushButton#btn_notes:pressed, QPushButton#btn_call:pressed, QPushButton#btn_flag:pressed {
    background: #dde6ef; }
)";

using Field = homeTVCell::Field;

QColor colourOf(Field f) // every one at least 4.5:1 on the white card
{
    switch (f) {
    case Field::Age:
    case Field::Area:
        return QColor(0x4a, 0x5a, 0x6a);
    case Field::PatientId:
        return QColor(0x5f, 0x6b, 0x7a);
    case Field::Time:
        return QColor(0x1f, 0x5f, 0x99);
    case Field::RoomCaption:
        return QColor(0x63, 0x71, 0x83);
    case Field::Status:
        return QColor(0x00, 0x00, 0x00);
    default:
        return QColor(0x1f, 0x2d, 0x3d);
    }
}

int alignmentOf(Field f)
{
    switch (f) {
    case Field::Time:
    case Field::RoomCaption:
    case Field::Room:
    case Field::Status:
        return Qt::AlignCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// The photo: the image loader's view, drawn as a circle. The circle is drawn once per picture
// and size (most rows show the same placeholder).
class PhotoView : public QLabel
{
public:
    explicit PhotoView(QWidget *parent) : QLabel(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QPixmap pm = pixmap();
        // Nothing is drawn until the loader has set a pixmap.
        if (pm.isNull())
            return;
        QPainter p(this);
        p.drawPixmap(rect(), circled(pm, size(), devicePixelRatioF()));
    }

private:
    static QPixmap circled(const QPixmap &pm, const QSize &size, qreal ratio)
    {
        static QCache<QString, QPixmap> cache(64);
        // The key joins the picture's cache key with the target size and pixel ratio, so one
        // picture at one size is circled once and shared by every row showing it.
        const QString key = QStringLiteral("%1/%2x%3@%4")
                                .arg(pm.cacheKey())
                                .arg(size.width())
                                .arg(size.height())
                                .arg(ratio);
        if (const QPixmap *hit = cache.object(key))
            return *hit;
        // The output has ratio times the pixels but the same logical size, so it stays sharp on
        // high-density screens.
        QPixmap out(size * ratio);
        out.setDevicePixelRatio(ratio);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QBrush brush(pm);
        const QSizeF source = pm.deviceIndependentSize();
        // The brush is scaled from the picture's logical size to the target size so the whole
        // picture fills the circle; an empty source leaves the brush unscaled.
        if (!source.isEmpty())
            brush.setTransform(QTransform::fromScale(size.width() / source.width(),
                                                     size.height() / source.height()));
        p.setPen(Qt::NoPen);
        p.setBrush(brush);
        p.drawEllipse(QRect(QPoint(0, 0), size));
        p.end();
        // The cache owns the heap copy it is given.
        cache.insert(key, new QPixmap(out));
        return out;
    }
};

QPushButton *makeRoundButton(const char *name, const QString &tip, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(kButton, kButton);
    button->setIconSize(QSize(26, 26));
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    // The round buttons never take keyboard focus.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void setImage(QAbstractButton *button, const QString &name)
{
    // The name is kept on the button so an unchanged image skips reloading its icon on every
    // configure, and so imageNameOf can report it.
    if (button->property("imageName").toString() == name)
        return;
    button->setProperty("imageName", name);
    button->setIcon(platform::Images::icon(name));
}

// QLabel's direction for plain text: the text's own.
int directionOf(const QString &text)
{
    // The painter's direction follows the text itself, whatever the widget's layout direction is.
    return text.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
}
} // namespace

homeTVCell::homeTVCell(QWidget *parent) : platform::TableViewCell(parent)
{
    setSeparatorVisible(false);
    setSelectedBackgroundColor(QColor());
    // The row draws its own card: nothing for the style sheet to draw behind it.
    setAttribute(Qt::WA_StyledBackground, false);

    profileImg = new PhotoView(this);
    profileImg->setObjectName(QStringLiteral("profileImg"));
    profileImg->setFixedSize(kPhoto, kPhoto);
    // Clicks pass through the photo to the row.
    profileImg->setAttribute(Qt::WA_TransparentForMouseEvents);

    btn_notes = makeRoundButton("btn_notes", tr("Notes for the doctor"), this);
    btn_call = makeRoundButton("btn_call", tr("Contact the patient"), this);
    btn_flag = makeRoundButton("btn_flag", tr("Flag"), this);
    setImage(btn_notes, QStringLiteral("notes"));
    setImage(btn_call, QStringLiteral("call"));

    // The caption is the one text set only here; configure never changes it.
    at(Field::RoomCaption).text = tr("ROOM");
    // Fonts exist before the first configure, so naturalWidth has fonts to measure with.
    updateFonts();
}

QString homeTVCell::styleSheet()
{
    return QString::fromLatin1(kCellStyle);
}

QString homeTVCell::shownText(Field field) const
{
    return at(field).text;
}

QRect homeTVCell::shownRect(Field field) const
{
    // An empty text reports no rect, so tooltips skip fields that show nothing.
    return at(field).text.isEmpty() ? QRect() : at(field).rect;
}

QColor homeTVCell::shownColour(Field field)
{
    return colourOf(field);
}

QFont homeTVCell::shownFont(Field field) const
{
    return m_fonts[size_t(field)];
}

QString homeTVCell::drawnText(Field field) const
{
    return at(field).drawn;
}

bool homeTVCell::updateFonts()
{
    const QFont base = font();
    // Returns false when the widget font is the one the fonts were last built from, letting
    // callers skip a relayout.
    if (m_fontsFrom && base == *m_fontsFrom)
        return false;
    m_fontsFrom = base;
    const auto make = [&](int px, int weight) {
        QFont f = base;
        f.setPixelSize(px);
        f.setWeight(QFont::Weight(weight));
        return f;
    };
    m_fonts[size_t(Field::Name)] = make(19, QFont::DemiBold);
    m_fonts[size_t(Field::PatientId)] = make(14, QFont::Normal);
    m_fonts[size_t(Field::Age)] = make(15, QFont::Normal);
    m_fonts[size_t(Field::Area)] = make(15, QFont::Normal);
    m_fonts[size_t(Field::Complaint)] = make(15, QFont::Normal);
    m_fonts[size_t(Field::Time)] = make(15, QFont::DemiBold);
    m_fonts[size_t(Field::RoomCaption)] = make(12, QFont::DemiBold);
    // A room name longer than three characters is drawn smaller (see layoutFields).
    m_fonts[size_t(Field::Room)] = make(20, QFont::DemiBold);
    m_fonts[size_t(Field::Status)] = make(13, QFont::DemiBold);
    m_fonts[size_t(Field::StatusImage)] = base;
    m_fonts[size_t(Field::ConsentIcon)] = base;
    m_fonts[size_t(Field::PaidIcon)] = base;
    // Every cached width was measured with the old fonts, so all are marked stale.
    for (Shown &shown : m_fields)
        shown.width = -1;
    // As wide as the longest slot text in the row's time font, so the name and area keep the
    // rest of the row.
    m_timingWidth = QFontMetrics(m_fonts[size_t(Field::Time)])
                        .horizontalAdvance(QStringLiteral("00:00PM - 00:00PM")) +
                    28;
    return true;
}

int homeTVCell::naturalWidth(Field field)
{
    Shown &s = at(field);
    // -1 marks a width not yet measured. It is computed once per text and font and rounded up, so
    // text no wider than its rect is never elided.
    if (s.width < 0)
        s.width = qCeil(QFontMetricsF(m_fonts[size_t(field)]).horizontalAdvance(s.text));
    return s.width;
}

void homeTVCell::placeText(Field field, const QRect &rect)
{
    Shown &s = at(field);
    s.rect = rect;
    // A text that fits is drawn whole.
    if (naturalWidth(field) <= rect.width()) {
        s.drawn = s.text;
        return;
    }
    const QFontMetrics fm(m_fonts[size_t(field)]);
    if (field == Field::Name) {
        // The name gives way; the gender initial stays whole after it.
        const int room =
            rect.width() - fm.horizontalAdvance(platform::isolated(QString()) + m_nameSuffix);
        s.drawn = platform::isolated(fm.elidedText(m_nameInside, Qt::ElideRight, qMax(0, room))) +
                  m_nameSuffix;
        return;
    }
    // Every other field is elided at its right end within the rect.
    s.drawn = fm.elidedText(s.text, Qt::ElideRight, rect.width());
}

QString homeTVCell::imageNameOf(const QWidget *widget)
{
    return widget ? widget->property("imageName").toString() : QString();
}

QString homeTVCell::statusImageName(std::optional<qint64> status)
{
    // A missing status becomes -1 and, like any value outside 0 to 4, falls to no_show.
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

bool homeTVCell::showsSame(const model::FirebaseAppointmentObject &a,
                           const model::FirebaseAppointmentObject &b)
{
    // Uses the same area rule as configure, so rows compare on what they show, not on raw fields.
    const auto shownArea = [](const model::FirebaseAppointmentObject &r) {
        return (!r.patientArea || !r.patientArea->isEmpty()) ? r.patientArea.value_or(QString())
                                                             : r.patientAddress.value_or(QString());
    };
    const auto hasConsent = [](const model::FirebaseAppointmentObject &r) {
        return r.consentform && !r.consentform->isEmpty();
    };
    // Compares each value configure turns into output. Status goes through statusImageName, so two
    // statuses that both map to no_show count as equal.
    return a.patientImage == b.patientImage &&
           a.patientAge.value_or(0) == b.patientAge.value_or(0) &&
           a.patientFirstName == b.patientFirstName && a.patientLastName == b.patientLastName &&
           a.patientGender == b.patientGender && a.appointmentTime == b.appointmentTime &&
           shownArea(a) == shownArea(b) && a.room == b.room &&
           a.patientViewableId == b.patientViewableId &&
           a.isFlagged.value_or(false) == b.isFlagged.value_or(false) &&
           a.complaint == b.complaint &&
           statusImageName(a.appointmentStatus) == statusImageName(b.appointmentStatus) &&
           hasConsent(a) == hasConsent(b) && a.consultation.isEmpty() == b.consultation.isEmpty() &&
           a.appointmentId == b.appointmentId;
}

void homeTVCell::configure(const model::AppointmentPtr &appointment)
{
    // A null appointment leaves the row as it was.
    if (!appointment)
        return;
    const model::FirebaseAppointmentObject &a = *appointment;
    // Kept so event can tell whether there is content to lay out again after a font change.
    m_shown = a;

    platform::ImageLoader::shared().setImage(
        profileImg, a.patientImage.value_or(QString()),
        platform::Images::named(QStringLiteral("default_user"), QSize(kPhoto, kPhoto)));

    at(Field::Age).text = QString::number(a.patientAge.value_or(0));

    const QString gender = a.patientGender.value_or(QString());
    // Each name part is cut to kMaxIsolatedLength before joining, and the whole is made
    // displayable.
    m_nameInside = platform::displayableStoreText(QStringLiteral("%1 %2").arg(
        a.patientFirstName.value_or(QString()).left(platform::kMaxIsolatedLength),
        a.patientLastName.value_or(QString()).left(platform::kMaxIsolatedLength)));
    // An empty gender shows as "(M)"; otherwise only its first character is shown.
    m_nameSuffix = QStringLiteral(" (%1)").arg(
        gender.isEmpty() ? QStringLiteral("M") : platform::displayableStoreText(gender.left(1)));
    // The name is isolated so that a right-to-left name keeps "(F)" after it.
    at(Field::Name).text = platform::isolated(m_nameInside) + m_nameSuffix;

    at(Field::Time).text = platform::displayableStoreText(a.appointmentTime.value_or(QString()));
    // An absent area shows as empty, but an area that is present and empty falls back to the
    // address.
    at(Field::Area).text = platform::displayableStoreText(
        (!a.patientArea || !a.patientArea->isEmpty()) ? a.patientArea.value_or(QString())
                                                      : a.patientAddress.value_or(QString()));
    at(Field::Room).text = platform::displayableStoreText(a.room.value_or(QString()));
    at(Field::PatientId).text =
        platform::displayableStoreText(a.patientViewableId.value_or(QString()));
    setImage(btn_flag,
             a.isFlagged.value_or(false) ? QStringLiteral("flag1") : QStringLiteral("flag0"));
    at(Field::Complaint).text = platform::displayableStoreText(a.complaint.value_or(QString()));

    const QString statusImage = statusImageName(a.appointmentStatus);
    // The status pixmap is loaded again only when the status picture changes.
    if (statusImage != at(Field::StatusImage).text) {
        at(Field::StatusImage).text = statusImage;
        m_statusPixmap = platform::Images::named(statusImage, QSize(kStatusIcon, kStatusIcon));
    }
    at(Field::Status).text = statusTitle(a.appointmentStatus);

    // The icon fields hold a marker text only so that its emptiness tells layout and paint whether
    // to draw them.
    at(Field::ConsentIcon).text =
        (a.consentform && !a.consentform->isEmpty()) ? QStringLiteral("consentform") : QString();
    at(Field::PaidIcon).text = a.consultation.isEmpty() ? QString() : QStringLiteral("paymentIcon");

    m_stripe = statusColor(a.appointmentStatus);
    // The texts changed, so every cached width is stale.
    for (Shown &shown : m_fields)
        shown.width = -1;
    layoutFields();

    // What a screen reader says for the row, as the labels said it one by one.
    QStringList said = {at(Field::Name).text,
                        at(Field::PatientId).text,
                        tr("Age %1").arg(at(Field::Age).text),
                        at(Field::Area).text,
                        at(Field::Complaint).text,
                        at(Field::Time).text,
                        tr("Room %1").arg(at(Field::Room).text),
                        at(Field::Status).text};
    if (!at(Field::ConsentIcon).text.isEmpty())
        said.append(tr("Consent form on file"));
    if (!at(Field::PaidIcon).text.isEmpty())
        said.append(tr("Consultation paid"));
    // Empty entries, such as a missing complaint, are dropped so the spoken list has no blank
    // items.
    said.removeAll(QString());
    setAccessibleName(said.join(QStringLiteral(", ")));
    update();
}

void homeTVCell::layoutFields()
{
    // Fonts are brought up to date first because every width below is measured with them.
    updateFonts();
    const int w = width();
    // Remembered so that resizeEvent lays out again only when the width really changed.
    m_laidOutWidth = w;
    const int top = kTop;
    const int bottom = top + kContentHeight;
    const auto centred = [&](int x, int width, int height) {
        return QRect(x, top + (kContentHeight - height) / 2, width, height);
    };

    // Right to left: status, flag, call, notes, room, time; the photo on the left; the texts
    // take what lies between.
    int right = w - kRight;
    const QRect status = centred(right - kStatusWidth, kStatusWidth, kStatusHeight);
    right = status.left() - kGap;
    // Buttons go right to left in this order, so the flag sits next to the status box and notes is
    // leftmost.
    for (QPushButton *button : {btn_flag, btn_call, btn_notes}) {
        // The button keeps the height its style gives it, from the same top.
        button->move(right - kButton, top + (kContentHeight - kButton) / 2);
        right -= kButton + kGap;
    }
    const QRect roomBox(right - kRoomWidth, top, kRoomWidth, kContentHeight);
    right = roomBox.left() - kGap;
    // The time pill is m_timingWidth wide and 44 px high, centred vertically.
    const QRect timing = centred(right - m_timingWidth, m_timingWidth, 44);
    right = timing.left() - kGap;
    profileImg->move(kLeft, top + (kContentHeight - kPhoto) / 2);
    const int left = kLeft + kPhoto + kGap;
    // In a narrow row the texts get zero width rather than a negative one.
    const int infoWidth = qMax(0, right - left);

    // The status image over its caption, as a tool button lays out text under an icon.
    at(Field::StatusImage).rect = QRect(status.left() + (kStatusWidth - kStatusIcon) / 2,
                                        status.top() + 2, kStatusIcon, kStatusIcon);
    placeText(Field::Status, status.adjusted(0, kStatusIcon + 3, 0, -1));

    placeText(Field::Time, timing.adjusted(8, 0, -8, 0));

    // Room caption over the room, the pair centred in the box.
    const bool longRoom = at(Field::Room).text.size() > 3;
    QFont roomFont = m_fonts[size_t(Field::Room)];
    if (roomFont.pixelSize() != (longRoom ? 15 : 20)) {
        roomFont.setPixelSize(longRoom ? 15 : 20);
        m_fonts[size_t(Field::Room)] = roomFont;
        at(Field::Room).width = -1;
    }
    const int captionHeight = QFontMetrics(m_fonts[size_t(Field::RoomCaption)]).height();
    const int roomHeight = QFontMetrics(roomFont).height();
    // The caption and the room together are centred in the content height.
    const int roomTop = top + (kContentHeight - captionHeight - roomHeight) / 2;
    const int roomTextWidth = kRoomWidth - 2 * kRoomInset;
    placeText(Field::RoomCaption,
              QRect(roomBox.left() + kRoomInset, roomTop, roomTextWidth, captionHeight));
    placeText(Field::Room, QRect(roomBox.left() + kRoomInset, roomTop + captionHeight,
                                 roomTextWidth, roomHeight));

    // Three lines of equal height.
    const int line = (kContentHeight - 2 * kLineGap) / 3;
    const int nameTop = top;
    const int detailTop = nameTop + line + kLineGap;
    const int complaintTop = qMin(detailTop + line + kLineGap, bottom - line);

    // Name, then the icons right after it.
    const bool consent = !at(Field::ConsentIcon).text.isEmpty();
    const bool paid = !at(Field::PaidIcon).text.isEmpty();
    // Each shown icon takes 20 px plus an 8 px gap. This is taken from the name's room so the
    // icons stay visible.
    const int icons = (consent ? 8 + kSmallIcon : 0) + (paid ? 8 + kSmallIcon : 0);
    // The name is only as wide as its text, so the icons follow it directly instead of sitting at
    // the far edge.
    const int nameWidth = qMin(naturalWidth(Field::Name), qMax(0, infoWidth - icons));
    placeText(Field::Name, QRect(left, nameTop, nameWidth, line));
    int iconX = left + nameWidth + 8;
    const int iconY = nameTop + (line - kSmallIcon) / 2;
    at(Field::ConsentIcon).rect = QRect(iconX, iconY, kSmallIcon, kSmallIcon);
    // The consent icon comes first; the paid icon moves right only when consent is shown.
    if (consent)
        iconX += kSmallIcon + 8;
    at(Field::PaidIcon).rect = QRect(iconX, iconY, kSmallIcon, kSmallIcon);

    // Identifier and age as wide as they need (at least their columns), the area the rest.
    const int ageWidth = qMin(qMax(kAgeMin, naturalWidth(Field::Age)), infoWidth);
    const int idRoom = qMax(0, infoWidth - ageWidth - 2 * kDetailGap);
    // For example, infoWidth 300 and an age of 36 leave idRoom = 300 - 36 - 28 = 236. An id
    // measuring 80 px gets max(104, 80) = 104, capped at 236, so the area starts at left + 104 +
    // 14 + 36 + 14.
    const int idWidth = qMin(qMax(kPatientIdMin, naturalWidth(Field::PatientId)),
                             qMax(qMin(kPatientIdMin, idRoom), idRoom));
    placeText(Field::PatientId, QRect(left, detailTop, idWidth, line));
    const int ageLeft = left + idWidth + kDetailGap;
    placeText(Field::Age, QRect(ageLeft, detailTop, ageWidth, line));
    const int areaLeft = ageLeft + ageWidth + kDetailGap;
    // The area gets the rest of the info width, or zero when the columns already fill it.
    placeText(Field::Area, QRect(areaLeft, detailTop, qMax(0, left + infoWidth - areaLeft), line));

    placeText(Field::Complaint, QRect(left, complaintTop, infoWidth, line));
}

void homeTVCell::resizeEvent(QResizeEvent *event)
{
    platform::TableViewCell::resizeEvent(event);
    // The layout reads only width(), so only a width change needs a new one.
    if (width() != m_laidOutWidth)
        layoutFields();
}

bool homeTVCell::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::FontChange: {
        // The base handles the event first, so font() already reflects the change when the fonts
        // are rebuilt.
        const bool handled = platform::TableViewCell::event(event);
        // The row is laid out again only when the fonts really changed and an appointment has been
        // shown.
        if (updateFonts() && m_shown)
            layoutFields();
        return handled;
    }
    case QEvent::ToolTip: {
        // The row's texts say what they are, or show whole when they are elided.
        const QPoint at = static_cast<QHelpEvent *>(event)->pos();
        const auto tipAt = [&]() -> QString {
            if (shownRect(Field::ConsentIcon).contains(at))
                return tr("Consent form on file");
            if (shownRect(Field::PaidIcon).contains(at))
                return tr("Consultation paid");
            if (shownRect(Field::Age).contains(at))
                return tr("Age");
            // These texts give a tip only when elided, and the tip is then the full text cut to
            // 500 characters.
            for (Field f : {Field::Name, Field::PatientId, Field::Area, Field::Complaint,
                            Field::Time, Field::Room, Field::Status})
                if (shownRect(f).contains(at) && drawnText(f) != shownText(f))
                    return shownText(f).left(500);
            return {};
        };
        const QString tip = tipAt();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            // With no tip the event is ignored, though true is still returned.
            event->ignore();
        } else {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tip, this);
        }
        return true;
    }
    default:
        return platform::TableViewCell::event(event);
    }
}

QColor homeTVCell::cardColour() const
{
    return isSelected() ? QColor(0xf4, 0xf8, 0xfc) : QColor(Qt::white);
}

void homeTVCell::paintCard(QPainter &p, const QRect &area) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(area).adjusted(kMarginH, kMarginV, -kMarginH, -kMarginV);
    QPainterPath path;
    path.addRoundedRect(card, 14, 14);
    p.fillPath(path, cardColour());
    p.setPen(QPen(QColor(0xdd, 0xe6, 0xef), 1));
    p.drawPath(path);
    // Status stripe along the card's left edge.
    p.save();
    // Clipping to the card's path makes the 6 px stripe follow the rounded left corners.
    p.setClipPath(path);
    p.fillRect(QRectF(card.left(), card.top(), 6, card.height()), m_stripe);
    p.restore();
}

void homeTVCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int w = width();
    const int h = height();
    constexpr int kEnd = kMarginH + 16; // the card's rounded ends, its stripe and border inside
    // The cached slices are used only at a pixel ratio of 1, in a row wider than both ends and
    // taller than both border bands; otherwise the card is painted whole.
    if (devicePixelRatioF() == 1.0 && w > 2 * kEnd + 1 && h > 2 * (kMarginV + 2)) {
        // Both ends and one column of the middle are drawn once per look and height; the row
        // stretches the column between the ends.
        static QCache<QString, QPixmap> cards(32);
        // Stripe colour, selection and height are the only inputs to paintCard's look, so they
        // make up the key.
        const QString key =
            QStringLiteral("%1/%2/%3").arg(m_stripe.rgba()).arg(isSelected()).arg(h);
        QPixmap *card = cards.object(key);
        if (!card) {
            // The slice is 65 px wide: the 32 px left end, one middle column at x 32, and the 32
            // px right end from x 33.
            card = new QPixmap(2 * kEnd + 1, h);
            card->fill(Qt::transparent);
            QPainter cp(card);
            paintCard(cp, card->rect());
            cp.end();
            cards.insert(key, card);
        }
        p.drawPixmap(QRect(0, 0, kEnd, h), *card, QRect(0, 0, kEnd, h));
        // The middle: its border rows stretched, the rest one opaque fill.
        constexpr int kEdge = kMarginV + 2;
        // Only the top and bottom 8 px bands, which hold the border, are stretched from that one
        // column; between them lies the plain card fill.
        p.drawPixmap(QRect(kEnd, 0, w - 2 * kEnd, kEdge), *card, QRect(kEnd, 0, 1, kEdge));
        p.drawPixmap(QRect(kEnd, h - kEdge, w - 2 * kEnd, kEdge), *card,
                     QRect(kEnd, h - kEdge, 1, kEdge));
        p.fillRect(QRect(kEnd, kEdge, w - 2 * kEnd, h - 2 * kEdge), cardColour());
        // The right end is taken from just after the middle column and drawn flush with the row's
        // right edge.
        p.drawPixmap(QRect(w - kEnd, 0, kEnd, h), *card, QRect(kEnd + 1, 0, kEnd, h));
    } else {
        paintCard(p, rect());
    }

    p.setRenderHint(QPainter::Antialiasing);
    // The time's pill.
    const QRect timing = at(Field::Time).rect.adjusted(-8, 0, 8, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xea, 0xf3, 0xfc));
    p.drawRoundedRect(timing, 10, 10);
    p.setRenderHint(QPainter::Antialiasing, false);

    for (Field f : {Field::Name, Field::PatientId, Field::Age, Field::Area, Field::Complaint,
                    Field::Time, Field::RoomCaption, Field::Room, Field::Status}) {
        const Shown &s = at(f);
        // Fields with nothing to show or no room are skipped.
        if (s.drawn.isEmpty() || s.rect.isEmpty())
            continue;
        p.setFont(m_fonts[size_t(f)]);
        p.setPen(shownColour(f));
        p.drawText(s.rect, alignmentOf(f) | directionOf(s.drawn), s.drawn);
    }
    if (!m_statusPixmap.isNull())
        p.drawPixmap(at(Field::StatusImage).rect, m_statusPixmap);
    if (!at(Field::ConsentIcon).text.isEmpty())
        p.drawPixmap(
            at(Field::ConsentIcon).rect,
            platform::Images::named(QStringLiteral("consentform"), QSize(kSmallIcon, kSmallIcon)));
    if (!at(Field::PaidIcon).text.isEmpty())
        p.drawPixmap(
            at(Field::PaidIcon).rect,
            platform::Images::named(QStringLiteral("paymentIcon"), QSize(kSmallIcon, kSmallIcon)));
}

} // namespace dayboard
