#include "ContentCollectionViewCell.h"

#include "patientFilterObject.h"

#include <QPainter>
#include <QVBoxLayout>

namespace calendar {

ContentCollectionViewCell::ContentCollectionViewCell(QWidget *parent)
    : platform::CollectionViewCell(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    int n = 1;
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
}

void ContentCollectionViewCell::configure(const QList<model::AppointmentPtr> &appointments)
{
    const qsizetype n = appointments.size();
    name1->setHidden(n < 1);
    name2->setHidden(n < 2);
    name3->setHidden(n < 3);
    NameButton *buttons[] = {name1, name2, name3};
    for (qsizetype k = 0; k < std::min<qsizetype>(n, 3); ++k) {
        const model::FirebaseAppointmentObject &record = *appointments.at(k);
        const QString id = record.appointmentId.value_or(QString());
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
    if (m_past && fill == QColor(Qt::white))
        fill = QColor(0xF7, 0xF8, 0xFA);
    painter.fillRect(rect(), fill);
}

} // namespace calendar
