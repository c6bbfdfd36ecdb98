/*
 * Builds the row once, in the constructor, as three parts: a 96-pixel picture that starts as the
 * default_user image, a two-column grid of word-wrapped plain-text labels, and a side column with
 * the time pill and the message-preference button. The labels and the button are public pointers
 * for a caller to fill and connect; nothing here sets their text or wires the button.
 */
#include "patientDetailTVCell.h"

#include "SheetStyle.h"

#include "platform/Images.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>

namespace clinical {

namespace {

// Every text label of the row shows store text once filled: plain text from the start.
QLabel *textLabel(QWidget *parent, const QString &objectName, const QString &style)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

} // namespace

patientDetailTVCell::patientDetailTVCell(QWidget *parent) : platform::TableViewCell(parent)
{
    const QString textStyle = QStringLiteral("font-size: 17px; color: #1F2D3D;");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(20);

    patientProfilePic = new QLabel(this);
    patientProfilePic->setObjectName(QStringLiteral("patientProfilePic"));
    patientProfilePic->setFixedSize(96, 96);
    patientProfilePic->setScaledContents(true);
    patientProfilePic->setPixmap(
        platform::Images::named(QStringLiteral("default_user"), QSize(96, 96)));
    row->addWidget(patientProfilePic, 0, Qt::AlignTop);

    auto *details = new QGridLayout;
    details->setHorizontalSpacing(16);
    details->setVerticalSpacing(6);
    patientName = textLabel(this, QStringLiteral("patientName"),
                            QStringLiteral("font-size: 24px; font-weight: 700; color: #1F2D3D;"));
    details->addWidget(patientName, 0, 0, 1, 2);
    // The seven detail labels are reached through pointers to their members, so one loop can
    // build, name and place them; names must stay in the same order as lines.
    QLabel **lines[] = {&patientId, &age, &mobileNumber, &email, &address, &complaint, &symptoms};
    const char *names[] = {"patientId", "age",       "mobileNumber", "email",
                           "address",   "complaint", "symptoms"};
    for (int i = 0; i < int(std::size(lines)); ++i) {
        *lines[i] = textLabel(this, QString::fromLatin1(names[i]), textStyle);
        // Two labels per grid row, under the name: index 0 goes to row 1 column 0, index 1 to row
        // 1 column 1, and index 6 (symptoms) to row 4 column 0.
        details->addWidget(*lines[i], 1 + i / 2, i % 2);
    }
    // Equal stretch gives each column half of the spare width.
    details->setColumnStretch(0, 1);
    details->setColumnStretch(1, 1);
    row->addLayout(details, 1);

    auto *side = new QVBoxLayout;
    side->setSpacing(12);
    timingBackgroundView = new QWidget(this);
    timingBackgroundView->setObjectName(QStringLiteral("timingBackgroundView"));
    timingBackgroundView->setFixedHeight(44);
    roundTimingBackground(timingBackgroundView);
    auto *pill = new QHBoxLayout(timingBackgroundView);
    pill->setContentsMargins(20, 0, 20, 0);
    timing = textLabel(timingBackgroundView, QStringLiteral("timing"),
                       QStringLiteral("font-size: 18px; font-weight: 600; color: white;"));
    // The helper turned word wrap on; the time is set back to one line inside the 44-pixel pill.
    timing->setWordWrap(false);
    pill->addWidget(timing);
    side->addWidget(timingBackgroundView);
    btn_msg_preferance = new QPushButton(QStringLiteral("Message Preference"), this);
    btn_msg_preferance->setObjectName(QStringLiteral("btn_msg_preferance"));
    btn_msg_preferance->setFixedHeight(44);
    stylePreferenceButton(btn_msg_preferance);
    side->addWidget(btn_msg_preferance);
    // The stretch pushes the pill and the button to the top of the side column.
    side->addStretch();
    row->addLayout(side);
}

} // namespace clinical
