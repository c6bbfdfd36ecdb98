/*
 * Builds the mass-message form for one channel: Back and a title, From and To date buttons, a
 * message box and Send. The channel given at construction picks the title and hint through
 * textsFor. Both date buttons share one DatePanel overlay. start_date or end_date places it, sets
 * its minimum date and records in startDate which button opened it. selectDone then reads that
 * flag to store the picked day in startdate or enddate. viewDidLoad must run before any date slot,
 * since they all use DateView.
 */
#include "SendMassSMSVC.h"

#include "platform/Clock.h"
#include "platform/DatePanel.h"
#include "platform/Images.h"
#include "platform/TouchScroll.h"

#include <QCalendarWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace messaging {

namespace {

struct ChannelTexts
{
    const char *title;
    const char *hint;
};

// TextMessage, and any value outside the listed cases, falls out of the switch to the SMS texts.
ChannelTexts textsFor(SendMassSMSVC::Channel channel)
{
    switch (channel) {
    case SendMassSMSVC::Channel::Chat:
        return {"Mass chat", "The chat message for the patients booked between these dates"};
    case SendMassSMSVC::Channel::Email:
        return {"Mass e-mail", "The e-mail for the patients booked between these dates"};
    case SendMassSMSVC::Channel::TextMessage:
        break;
    }
    return {"Mass SMS", "The text message for the patients booked between these dates"};
}

// Both date buttons come from here, so they share the 220 by 52 minimum size and never take
// keyboard focus.
QPushButton *dateButton(QWidget *parent, const char *name, const QString &placeholder)
{
    auto *button = new QPushButton(placeholder, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(platform::Images::icon(QStringLiteral("down_arrow")));
    button->setIconSize(QSize(20, 20));
    // The arrow sits at the right end of the button.
    button->setLayoutDirection(Qt::RightToLeft);
    button->setMinimumSize(220, 52);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

SendMassSMSVC::SendMassSMSVC(Channel channel, QWidget *parent)
    : platform::ViewController(parent), m_channel(channel)
{
    setTitle(tr(textsFor(channel).title));
}

void SendMassSMSVC::viewDidLoad()
{
    // Rules pick widgets by object name, and captions by the dynamic caption property set below,
    // so renaming either drops that styling.
    setStyleSheet(QStringLiteral(
        "QLabel#massTitle { font-size: 24px; font-weight: 600; color: #1f2d3d; }"
        "QLabel[caption=\"true\"] { font-size: 15px; color: #5b6b7b; }"
        "QPushButton#btn_start_date, QPushButton#btn_end_date { font-size: 17px; color: #1f2d3d;"
        " background: white; border: 1px solid rgba(0, 0, 0, 77); border-radius: 10px;"
        " padding: 0 14px; text-align: left; }"
        "QPlainTextEdit#txt_message { font-size: 17px; background: white; border: 1px solid"
        " #808080; border-radius: 10px; padding: 8px; }"
        "QPushButton#btn_back { font-size: 17px; min-height: 48px; min-width: 96px; }"
        "QPushButton#btn_send { font-size: 18px; min-height: 56px; min-width: 200px; }"));
    const ChannelTexts texts = textsFor(m_channel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 20, 32, 28);
    layout->setSpacing(16);

    auto *header = new QHBoxLayout;
    auto *backButton = new QPushButton(tr("Back"), this);
    backButton->setObjectName(QStringLiteral("btn_back"));
    header->addWidget(backButton);
    auto *title = new QLabel(tr(texts.title), this);
    title->setObjectName(QStringLiteral("massTitle"));
    header->addSpacing(16);
    header->addWidget(title, 1);
    layout->addLayout(header);

    auto *dates = new QGridLayout;
    dates->setHorizontalSpacing(24);
    const QString pick = tr("Choose a date");
    auto *fromCaption = new QLabel(tr("From"), this);
    fromCaption->setProperty("caption", true);
    auto *toCaption = new QLabel(tr("To"), this);
    toCaption->setProperty("caption", true);
    btn_start_date = dateButton(this, "btn_start_date", pick);
    btn_end_date = dateButton(this, "btn_end_date", pick);
    dates->addWidget(fromCaption, 0, 0);
    dates->addWidget(toCaption, 0, 1);
    dates->addWidget(btn_start_date, 1, 0);
    dates->addWidget(btn_end_date, 1, 1);
    // An empty stretching third column keeps the two date columns at their natural width on the
    // left.
    dates->setColumnStretch(2, 1);
    layout->addLayout(dates);

    auto *messageCaption = new QLabel(tr("Message"), this);
    messageCaption->setProperty("caption", true);
    layout->addWidget(messageCaption);
    txt_message = new QPlainTextEdit(this);
    platform::enableTouchScroll(txt_message);
    txt_message->setObjectName(QStringLiteral("txt_message"));
    txt_message->setPlaceholderText(tr(texts.hint));
    layout->addWidget(txt_message, 1);

    auto *send = new QPushButton(tr("Send"), this);
    send->setObjectName(QStringLiteral("btn_send"));
    send->setProperty("primary", true);
    layout->addWidget(send, 0, Qt::AlignRight);

    DateView = new platform::DatePanel(this);
    btn_done = DateView->btn_done;
    btn_cancel = DateView->btn_cancel;
    datePickerView = DateView->datePickerView;

    // The panel starts hidden; its latest date is the moment of loading and stays so.
    DateView->hide();
    const QDateTime now = platform::Clock::now();
    DateView->setMaximumDate(now.date());
    connect(DateView, &platform::DatePanel::done, this, &SendMassSMSVC::selectDone);
    connect(DateView, &platform::DatePanel::cancelled, this, &SendMassSMSVC::selectCancel);
    // startdate starts at the same loading moment. Until a start day is picked, the end panel's
    // minimum is the loading day, and with the maximum set above that allows only that one day.
    startdate = now;

    connect(backButton, &QPushButton::clicked, this, &SendMassSMSVC::back);
    connect(btn_start_date, &QPushButton::clicked, this, &SendMassSMSVC::start_date);
    connect(btn_end_date, &QPushButton::clicked, this, &SendMassSMSVC::end_date);
    connect(send, &QPushButton::clicked, this, &SendMassSMSVC::sendMessage);
}

// The panel has absolute geometry rather than a layout slot, so a resize moves it again under the
// button that opened it. startDate true means the start button; false or unset means the end
// button.
void SendMassSMSVC::resizeEvent(QResizeEvent *event)
{
    platform::ViewController::resizeEvent(event);
    if (DateView && DateView->isVisible())
        showPanelBelow(startDate.value_or(false) ? btn_start_date : btn_end_date);
}

// Maps a point 8 pixels below the button's bottom-left corner into this view and clips a 480 by
// 440 rectangle there to the view's bounds. A button at y 120 and 52 high puts the panel top at y
// 180. raise keeps it above later siblings.
void SendMassSMSVC::showPanelBelow(QPushButton *button)
{
    const QPoint below = button->mapTo(this, QPoint(0, button->height() + 8));
    DateView->setGeometry(QRect(below, QSize(480, 440)).intersected(rect()));
    DateView->show();
    DateView->raise();
}

// Start days may go back ten years from today; the flag marks the panel as picking the start.
void SendMassSMSVC::start_date()
{
    DateView->setMinimumDate(platform::Clock::now().date().addYears(-10));
    showPanelBelow(btn_start_date);
    startDate = true;
}

// The end day cannot precede the held start day; a null QDate is passed when no start is held.
void SendMassSMSVC::end_date()
{
    DateView->setMinimumDate(startdate ? startdate->date() : QDate());
    showPanelBelow(btn_end_date);
    startDate = false;
}

// An invalid calendar date falls back to today. The stored moment joins the picked day with the
// current time of day in the platform time zone. The button shows two-digit day and month and a
// four-digit year, slash-separated.
void SendMassSMSVC::selectDone()
{
    DateView->hide();
    const QDate picked =
        DateView->date().isValid() ? DateView->date() : platform::Clock::now().date();
    const QString text = picked.toString(QStringLiteral("dd/MM/yyyy"));
    const QDateTime moment(picked, platform::Clock::now().time(), platform::Clock::timeZone());
    if (startDate.value_or(false)) {
        startdate = moment;
        btn_start_date->setText(text);
    } else {
        enddate = moment;
        btn_end_date->setText(text);
    }
}

void SendMassSMSVC::selectCancel()
{
    DateView->hide();
}

// Dismisses with animation only when something presented this screen; otherwise Back does nothing.
void SendMassSMSVC::back()
{
    if (presentingViewController())
        dismiss(true);
}

void SendMassSMSVC::sendMessage()
{
    // Nothing is composed, sent, stored or validated.
}

} // namespace messaging
