#include "StartupErrorView.h"

#include "platform/TouchScroll.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Lines of a readable length on a wide screen.
constexpr int kTextWidth = 760;
} // namespace

StartupErrorView::StartupErrorView(const QString &title, const QString &message, QWidget *window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("startupError"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->setSpacing(24);

    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("screenTitle"));
    heading->setAlignment(Qt::AlignHCenter);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    // The text sits in a scroll area that takes the rest of the window: a word-wrapped label in
    // a centred layout item gets its one-line height and loses its first and last lines.
    m_scroll = new QScrollArea(this);
    platform::enableTouchScroll(m_scroll);
    m_scroll->setObjectName(QStringLiteral("startupErrorScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_message = new QLabel(page);
    m_message->setObjectName(QStringLiteral("startupErrorMessage"));
    // Paths and addresses in the message are text, never markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setText(message);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setMaximumWidth(kTextWidth);
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // The text takes its readable width (or all there is) before the margins grow.
    pageLayout->addStretch(1);
    pageLayout->addWidget(m_message, 100, Qt::AlignTop);
    pageLayout->addStretch(1);
    m_scroll->setWidget(page);
    layout->addWidget(m_scroll, 1);

    setGeometry(window->contentsRect());
    window->installEventFilter(this);
    show();
    raise();
}

bool StartupErrorView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->contentsRect());
    return QWidget::eventFilter(watched, event);
}
