/*
 * Shows a modal alert card with a title, a message and one button per action, and runs the chosen
 * action's handler once the alert is dismissed. A file-wide list registers every live alert so
 * current() can find the newest one shown in a window. Tapping a button and triggerAction() both
 * lead to run(), which marks the alert done so it can act only once. Actions must be added before
 * viewDidLoad(), because the buttons are built there from m_actions.
 */
#include "AlertController.h"

#include "MainWindow.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace platform {

namespace {
// Alive alerts, oldest first.
QList<AlertController *> &alerts()
{
    // Function-local static, so the list exists before the first alert is constructed. The
    // constructor appends to it and the destructor removes from it.
    static QList<AlertController *> list;
    return list;
}
} // namespace

AlertController::AlertController(const QString &title, const QString &message, QWidget *parent)
    : ViewController(parent), m_title(title), m_message(message)
{
    setObjectName(QStringLiteral("alert"));
    setModalPresentationStyle(ModalPresentationStyle::OverCurrentContext);
    setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    setBackgroundColor(QColor(0, 0, 0, 102));
    // Appended last, so a newer alert sits after older ones and current() meets it first.
    alerts().append(this);
}

AlertController::~AlertController()
{
    alerts().removeAll(this);
}

void AlertController::addAction(const QString &title, ActionStyle style,
                                std::function<void()> handler)
{
    m_actions.append({title, style, std::move(handler)});
}

QStringList AlertController::actionTitles() const
{
    QStringList titles;
    for (const Action &a : m_actions)
        titles.append(a.title);
    return titles;
}

// Walks the list from newest to oldest. Alerts already acting or not presented are skipped, and
// with a window given, only alerts in the same top-level window count.
AlertController *AlertController::current(QWidget *window)
{
    const QList<AlertController *> &list = alerts();
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        AlertController *alert = list[i];
        if (alert->m_done || !alert->presentingViewController())
            continue;
        if (window && alert->window() != window->window())
            continue;
        return alert;
    }
    return nullptr;
}

bool AlertController::triggerAction(const QString &title)
{
    // Only the first action with a matching title is used. A match on an alert that is already
    // done returns false without running anything.
    for (int i = 0; i < m_actions.size(); ++i) {
        if (m_actions[i].title == title) {
            if (m_done)
                return false;
            run(i, false);
            return true;
        }
    }
    return false;
}

void AlertController::run(int index, bool animated)
{
    // Any second tap, or a test trigger after a tap, stops here. This is why m_done is set before
    // dismiss() starts.
    if (m_done || index < 0 || index >= m_actions.size())
        return;
    m_done = true;
    // The handler is copied into the completion, so it runs without reading m_actions when the
    // dismissal ends. An empty handler just closes the alert.
    std::function<void()> handler = m_actions[index].handler;
    dismiss(animated, [handler = std::move(handler)] {
        if (handler)
            handler();
    });
}

void AlertController::viewDidLoad()
{
    auto *outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("alert_card"));
    card->setFixedWidth(380);
    card->setStyleSheet(QStringLiteral("#alert_card { background: white; border-radius: 14px; }"));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 22, 24, 16);
    layout->setSpacing(10);

    if (!m_title.isEmpty()) {
        auto *title = new QLabel(m_title, card);
        title->setObjectName(QStringLiteral("alert_title"));
        title->setTextFormat(Qt::PlainText); // may name a file or hold store text
        title->setAlignment(Qt::AlignCenter);
        title->setWordWrap(true);
        QFont font = title->font();
        font.setPixelSize(18);
        font.setBold(true);
        title->setFont(font);
        layout->addWidget(title);
    }
    if (!m_message.isEmpty()) {
        auto *message = new QLabel(m_message, card);
        message->setObjectName(QStringLiteral("alert_message"));
        message->setTextFormat(Qt::PlainText);
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        QFont font = message->font();
        font.setPixelSize(16);
        message->setFont(font);
        layout->addWidget(message);
    }

    layout->addSpacing(8);
    // Two or fewer buttons share a row; three or more are stacked in a column.
    auto *buttons = m_actions.size() <= 2 ? static_cast<QBoxLayout *>(new QHBoxLayout)
                                          : static_cast<QBoxLayout *>(new QVBoxLayout);
    buttons->setSpacing(10);
    for (int i = 0; i < m_actions.size(); ++i) {
        auto *button = new QPushButton(m_actions[i].title, card);
        // The object name carries the index in m_actions, so "alert_action_0" is the first action
        // added.
        button->setObjectName(QStringLiteral("alert_action_%1").arg(i));
        button->setMinimumHeight(48);
        // Only the Cancel style is marked "cancel"; every other style is marked "default".
        button->setProperty("alertStyle", m_actions[i].style == ActionStyle::Cancel
                                              ? QStringLiteral("cancel")
                                              : QStringLiteral("default"));
        // A button tap dismisses with animation, while triggerAction() passes false and closes
        // without it.
        connect(button, &QPushButton::clicked, this, [this, i] { run(i, true); });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    outer->addWidget(card, 0, Qt::AlignCenter);
}

} // namespace platform
