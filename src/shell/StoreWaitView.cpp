/*
 * A panel that covers a window's content area while the store is busy. It holds a heading, a
 * progress bar that runs on its own and an explanation. The constructor sizes the panel to the
 * window's contentsRect and installs an event filter on the window. The filter resizes the panel
 * whenever the window is resized. The panel is the window's child, so it is shown above the
 * window's content and deleted with it.
 */
#include "StoreWaitView.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {
// Caps the message width. The indicator is half of this, 380 pixels.
constexpr int kTextWidth = 760;
} // namespace

StoreWaitView::StoreWaitView(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("storeWait"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->setSpacing(24);
    // Together with the stretch of 2 at the end, this splits spare height 1:2, so the block sits
    // about a third of the way down.
    layout->addStretch(1);

    auto *heading = new QLabel(tr("Waiting for the store"), this);
    heading->setObjectName(QStringLiteral("screenTitle"));
    heading->setAlignment(Qt::AlignHCenter);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    // Runs by itself for as long as the wait lasts.
    m_indicator = new QProgressBar(this);
    m_indicator->setObjectName(QStringLiteral("storeWaitIndicator"));
    // A range of 0 to 0 makes QProgressBar show a busy animation instead of a percentage.
    m_indicator->setRange(0, 0);
    m_indicator->setTextVisible(false);
    m_indicator->setFixedWidth(kTextWidth / 2);
    layout->addWidget(m_indicator, 0, Qt::AlignHCenter);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("storeWaitMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setText(tr("Another program is using the store (an import or a backup, for "
                          "example). The desk opens it by itself as soon as it is free; nothing "
                          "needs to be done here. If this lasts, check whether an import or a "
                          "backup is still running."));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_message->setMaximumWidth(kTextWidth);
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // Centred by stretches, not by the item's alignment, which would give the wrapped text the
    // height of one line and cut off the rest.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The weight of 100 against the side stretches of 1 lets the message take up to 760 pixels
    // before the margins grow.
    row->addWidget(m_message, 100);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(2);

    // The panel is not in any layout, so it needs its own first geometry.
    setGeometry(window->contentsRect());
    window->installEventFilter(this);
    show();
    raise();
}

bool StoreWaitView::eventFilter(QObject *watched, QEvent *event)
{
    // Only the parent's resize events are acted on. Every event still goes on to the base filter,
    // which does not consume it.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->contentsRect());
    return QWidget::eventFilter(watched, event);
}
