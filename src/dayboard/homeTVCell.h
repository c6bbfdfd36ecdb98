#pragma once

// One row of the day board: a card with the patient's photo, name and gender initial, age,
// area (or address), displayed identifier, complaint, time, room, the notes / call / flag
// buttons and the status image. It only shows a record; the buttons' actions are the board's.
//
// A board shows a screenful of these at once and builds them while the day is read, so the
// row paints its texts and images itself (plain text, elided only where a text is longer than
// its room) and keeps real widgets only for what is touched: the three buttons, and the photo
// the image loader fills.

#include "model/FirebaseAppointmentObject.h"
#include "platform/TableViewCell.h"

#include <QFont>
#include <QPixmap>

#include <array>

class QLabel;
class QPainter;
class QPushButton;

namespace dayboard {

class homeTVCell : public platform::TableViewCell
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 124;

    // What the row shows besides its buttons and photo.
    enum class Field {
        Name, // "first last (G)", the name isolated so that "(G)" stays after it
        PatientId,
        Age,
        Area,
        Complaint,
        Time,
        RoomCaption,
        Room,
        Status,      // the status caption under the status image
        StatusImage, // "booked" ... "no_show"
        ConsentIcon, // shown while a consent form is on file
        PaidIcon,    // shown while the consultation is paid
    };
    static constexpr int kFieldCount = int(Field::PaidIcon) + 1;

    explicit homeTVCell(QWidget *parent = nullptr);

    void configure(const model::AppointmentPtr &appointment);
    // The rows' look, set once on the table that holds them (one sheet for every row is
    // parsed once instead of once a row).
    static QString styleSheet();

    // The text the row shows for a field, whole (store text as made displayable); for an image
    // field, the image's name. Empty when the field shows nothing.
    QString shownText(Field field) const;
    // Where the field is drawn, in the cell's coordinates; empty when it is not shown.
    QRect shownRect(Field field) const;
    // The font a text field is drawn in.
    QFont shownFont(Field field) const;
    static QColor shownColour(Field field);
    // The text as drawn: shownText, elided with "…" when it is longer than its room.
    QString drawnText(Field field) const;

    // The named image an image outlet shows now ("flag0", "flag1").
    static QString imageNameOf(const QWidget *widget);
    // The row image of a status code: 0 "booked" ... 4 "checkedout", anything else "no_show".
    static QString statusImageName(std::optional<qint64> status);
    static QString statusTitle(std::optional<qint64> status);
    static QColor statusColor(std::optional<qint64> status);
    // True when a row filled from `a` looks exactly like one filled from `b`.
    static bool showsSame(const model::FirebaseAppointmentObject &a,
                          const model::FirebaseAppointmentObject &b);
    // True when the cell shows now what it would show for `record`.
    bool shows(const model::FirebaseAppointmentObject &record) const
    {
        return m_shown && showsSame(*m_shown, record);
    }

    QLabel *profileImg = nullptr;
    QPushButton *btn_flag = nullptr;
    QPushButton *btn_notes = nullptr;
    QPushButton *btn_call = nullptr;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Shown
    {
        QString text;  // whole
        QString drawn; // elided to rect
        QRect rect;
        int width = -1; // of the whole text in its font; -1 until measured
    };
    Shown &at(Field f) { return m_fields[size_t(f)]; }
    const Shown &at(Field f) const { return m_fields[size_t(f)]; }
    // True when the fonts changed.
    bool updateFonts();
    void layoutFields();
    int naturalWidth(Field field);
    void placeText(Field field, const QRect &rect);
    QColor cardColour() const;
    void paintCard(QPainter &painter, const QRect &area) const;

    std::array<Shown, kFieldCount> m_fields;
    std::array<QFont, kFieldCount> m_fonts;
    std::optional<QFont> m_fontsFrom;
    QPixmap m_statusPixmap;
    QColor m_stripe;
    QString m_nameInside; // the name without isolates or the gender initial
    QString m_nameSuffix; // " (G)"
    int m_timingWidth = 0;
    int m_laidOutWidth = -1;
    // A copy, as shown: records are shared and may change in place after configure().
    std::optional<model::FirebaseAppointmentObject> m_shown;
};

} // namespace dayboard
