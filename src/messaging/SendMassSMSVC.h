#pragma once

// The mass-message screen behind "sendsms", "sendmasschat" and "sendemail": a message and a
// date range for many recipients. Send does nothing: this desk sends no messages to patients.

#include "platform/ViewController.h"

#include <QDate>

#include <optional>

class QCalendarWidget;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace platform {
class DatePanel;
}

namespace messaging {

class SendMassSMSVC : public platform::ViewController
{
    Q_OBJECT
public:
    enum class Channel { TextMessage, Chat, Email };
    explicit SendMassSMSVC(Channel channel = Channel::TextMessage, QWidget *parent = nullptr);

    Channel channel() const { return m_channel; }

    void selectDone();
    void back();
    void selectCancel();
    void start_date();
    void end_date();
    void sendMessage();

    std::optional<bool> startDate;
    QPlainTextEdit *txt_message = nullptr;
    QCalendarWidget *datePickerView = nullptr;
    QPushButton *btn_done = nullptr;
    QPushButton *btn_cancel = nullptr;
    platform::DatePanel *DateView = nullptr;
    QPushButton *btn_start_date = nullptr;
    QPushButton *btn_end_date = nullptr;
    std::optional<QDateTime> startdate;
    std::optional<QDateTime> enddate;

protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showPanelBelow(QPushButton *button);

    Channel m_channel;
};

} // namespace messaging
