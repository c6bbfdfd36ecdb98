/*
 * Draws one row of a chat list. A circular 56-pixel picture spans both rows on the left. The name
 * sits above the last message in a stretching middle column, and the date sits above the unread
 * badge on the right. configure fills every label from one ChatRow and redraws the picture on each
 * call.
 */
#include "chatHistoryTVCell.h"

#include "platform/Images.h"
#include "platform/StoreText.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace messaging {

namespace {

constexpr int kPicture = 56;
// Badge height; the 13-pixel corner radius in the style is half of it, so a short count shows as a
// circle and a wider one stretches into a pill.
constexpr int kBadge = 26;

// Paints onto a transparent square clipped to an antialiased circle, so the corners stay
// see-through. When the named image yields a null pixmap, a flat bluish-grey disk takes its place.
QPixmap roundPicture(const QString &imageName)
{
    const QPixmap source = platform::Images::named(imageName, QSize(kPicture, kPicture));
    QPixmap round(kPicture, kPicture);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, kPicture, kPicture));
    painter.setClipPath(circle);
    if (source.isNull())
        painter.fillRect(round.rect(), QColor(0xd8, 0xe2, 0xec));
    else
        painter.drawPixmap(0, 0, source);
    return round;
}

} // namespace

chatHistoryTVCell::chatHistoryTVCell(QWidget *parent) : platform::TableViewCell(parent)
{
    setStyleSheet(QStringLiteral(
        "QLabel#name { font-size: 17px; font-weight: 600; color: #1f2d3d; }"
        "QLabel#lastMsg { font-size: 15px; color: #5b6b7b; }"
        "QLabel#date { font-size: 13px; color: #5b6b7b; }"
        "QLabel#numberOfMessagesNotSeen { background: #3688D2; color: white; font-size: 13px;"
        " font-weight: 600; border-radius: 13px; }"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(14, 10, 14, 10);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    profileImage = new QLabel(this);
    profileImage->setObjectName(QStringLiteral("profileImage"));
    profileImage->setFixedSize(kPicture, kPicture);
    name = new QLabel(this);
    name->setObjectName(QStringLiteral("name"));
    lastMsg = new QLabel(this);
    lastMsg->setObjectName(QStringLiteral("lastMsg"));
    date = new QLabel(this);
    date->setObjectName(QStringLiteral("date"));
    numberOfMessagesNotSeen = new QLabel(this);
    numberOfMessagesNotSeen->setObjectName(QStringLiteral("numberOfMessagesNotSeen"));
    numberOfMessagesNotSeen->setAlignment(Qt::AlignCenter);
    numberOfMessagesNotSeen->setMinimumSize(kBadge, kBadge);
    numberOfMessagesNotSeen->setMaximumHeight(kBadge);
    // Row text is shown as plain text, so markup in a name, message or date is displayed
    // literally.
    for (QLabel *label : {name, lastMsg, date})
        label->setTextFormat(Qt::PlainText);
    // A 40-pixel minimum lets long names and messages shrink inside the stretching column.
    name->setMinimumWidth(40);
    lastMsg->setMinimumWidth(40);
    grid->addWidget(profileImage, 0, 0, 2, 1, Qt::AlignVCenter);
    grid->addWidget(name, 0, 1);
    grid->addWidget(date, 0, 2, Qt::AlignRight);
    grid->addWidget(lastMsg, 1, 1);
    grid->addWidget(numberOfMessagesNotSeen, 1, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
}

void chatHistoryTVCell::configure(const ChatRow &row, const QString &fallbackImage)
{
    platform::setStoreText(name, row.value(QStringLiteral("name")));
    platform::setStoreText(lastMsg, row.value(QStringLiteral("message")));
    platform::setStoreText(date, row.value(QStringLiteral("date")));
    const auto count = row.constFind(QStringLiteral("count"));
    platform::setStoreText(numberOfMessagesNotSeen, count == row.constEnd() ? QString() : *count);
    numberOfMessagesNotSeen->setHidden(count != row.constEnd() && count->isEmpty());
    const auto image = row.constFind(QStringLiteral("image"));
    // A row without an image key uses the caller's fallback picture, still cut to a circle.
    profileImage->setPixmap(roundPicture(image == row.constEnd() ? fallbackImage : *image));
}

} // namespace messaging
