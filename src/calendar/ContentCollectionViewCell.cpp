/*
 * Calendar slot cell that shows up to three patient names as buttons and a "+N more" badge for the
 * rest. configure fills these from a slot's appointments and asks the colour delegate for each
 * name. A tap emits nameTapped with the button, or moreTapped with every id in the slot. The
 * background is painted by hand, with a grey hatch when the slot is past and its colour is white.
 */
#include "ContentCollectionViewCell.h"

#include "patientFilterObject.h"

#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace calendar {

ContentCollectionViewCell::ContentCollectionViewCell(QWidget *parent)
    : platform::CollectionViewCell(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    int n = 1;
    // Creates name1 to name3, each hidden until configure shows it; a click reports its own
    // button.
    for (NameButton **button : {&name1, &name2, &name3}) {
        *button = new NameButton(this);
        (*button)->setObjectName(QStringLiteral("name%1").arg(n++));
        (*button)->setFixedHeight(32);
        (*button)->hide();
        layout->addWidget(*button);
        NameButton *b = *button;
        connect(b, &QAbstractButton::clicked, this, [this, b] { emit nameTapped(b); });
    }
    layout->addStretch();

    moreButton = new QToolButton(this);
    moreButton->setObjectName(QStringLiteral("moreButton"));
    moreButton->setFocusPolicy(Qt::NoFocus);
    moreButton->setCursor(Qt::PointingHandCursor);
    moreButton->setStyleSheet(QStringLiteral(
        "QToolButton { background: #1F2D3D; color: white; border: none; border-radius: 12px;"
        " font-size: 13px; font-weight: 700; padding: 0 8px; min-height: 24px; }"));
    moreButton->hide();
    // m_ids is read at tap time, so the signal carries the ids from the latest configure.
    connect(moreButton, &QToolButton::clicked, this, [this] { emit moreTapped(m_ids); });
}

void ContentCollectionViewCell::resizeEvent(QResizeEvent *event)
{
    platform::CollectionViewCell::resizeEvent(event);
    moreButton->adjustSize();
    // Keeps the badge 4 px from the bottom-right corner after every resize.
    moreButton->move(width() - moreButton->width() - 4, height() - moreButton->height() - 4);
}

void ContentCollectionViewCell::configure(const QList<model::AppointmentPtr> &appointments)
{
    const qsizetype n = appointments.size();
    m_ids.clear();
    // m_ids keeps every appointment, not only the three shown, and a null entry gives an empty id.
    for (const model::AppointmentPtr &r : appointments)
        m_ids.append(r ? r->appointmentId.value_or(QString()) : QString());
    moreButton->setVisible(n > 3);
    if (n > 3) {
        // For example, 5 appointments give three names, "+2 more" and the tooltip "5 appointments
        // in this slot".
        moreButton->setText(tr("+%1 more").arg(n - 3));
        moreButton->setToolTip(tr("%1 appointments in this slot").arg(n));
        moreButton->adjustSize();
        moreButton->move(width() - moreButton->width() - 4, height() - moreButton->height() - 4);
        moreButton->raise();
    }
    name1->setHidden(n < 1);
    name2->setHidden(n < 2);
    name3->setHidden(n < 3);
    NameButton *buttons[] = {name1, name2, name3};
    for (qsizetype k = 0; k < std::min<qsizetype>(n, 3); ++k) {
        const model::FirebaseAppointmentObject &record = *appointments.at(k);
        const QString id = record.appointmentId.value_or(QString());
        // Without a delegate, the name gets categoryColor for no category and no tick.
        setButtonColorDelegate::ButtonColor look{categoryColor(std::nullopt), QString()};
        if (delegate)
            look = delegate->setButtonColor(id);
        buttons[k]->setAttributedTitle(record.patientFirstName.value_or(QString()), look.color,
                                       look.tick);
        buttons[k]->setAccessibilityIdentifier(id);
    }
}

void ContentCollectionViewCell::setContentBackground(const QColor &color)
{
    // Repaints only when the value actually changes.
    if (m_background == color)
        return;
    m_background = color;
    update();
}

void ContentCollectionViewCell::setPast(bool past)
{
    if (m_past == past)
        return;
    m_past = past;
    update();
}

void ContentCollectionViewCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor fill = m_background;
    // The past hatch applies only to a white background; a coloured slot keeps its colour even
    // when past.
    if (m_past && fill == QColor(Qt::white)) {
        // Grey with a fine hatch: a slot that has gone by reads as closed at a glance.
        painter.fillRect(rect(), QColor(0xE9, 0xED, 0xF2));
        painter.fillRect(rect(), QBrush(QColor(0xD5, 0xDC, 0xE4), Qt::BDiagPattern));
        return;
    }
    painter.fillRect(rect(), fill);
}

} // namespace calendar
