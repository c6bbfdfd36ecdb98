/*
 * Labels the window as showing demonstration data, in its title and in a strip along its top edge.
 * install() creates the badge as a child of the window, and the constructor starts filtering the
 * window's events. The filter re-places the strip on each resize and raises it again on the next
 * event-loop turn when children are added. place() keeps the window's top contents margin equal to
 * the strip's height.
 */
#include "DemonstrationBadge.h"

#include <QEvent>
#include <QTimer>

const QString DemonstrationBadge::kText = QStringLiteral("Demonstration data");

DemonstrationBadge *DemonstrationBadge::install(QWidget *window)
{
    window->setWindowTitle(QStringLiteral("VelmoraDesk — demonstration data"));
    // Qt deletes the badge with its parent window, so the caller does not own the returned
    // pointer.
    return new DemonstrationBadge(window);
}

DemonstrationBadge::DemonstrationBadge(QWidget *window) : QLabel(kText, window)
{
    setObjectName(QStringLiteral("demonstrationBadge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("QLabel#demonstrationBadge { background: #B45309;"
                                 " color: white; font-size: 13px; font-weight: bold;"
                                 " padding: 3px 10px; }"));
    window->installEventFilter(this);
    place();
    show();
}

bool DemonstrationBadge::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Resize:
            place();
            break;
        case QEvent::ChildAdded:
        case QEvent::ChildPolished:
            // Screens and popups are children of the window too: stay above them, after they
            // are in place.
            QTimer::singleShot(0, this, [this] { raise(); });
            break;
        default:
            break;
        }
    }
    // Events are only observed and never consumed, so the window still receives every event.
    return QLabel::eventFilter(watched, event);
}

void DemonstrationBadge::place()
{
    QWidget *window = parentWidget();
    const int height = sizeHint().height();
    // The margin is only set when it differs, so an unchanged height leaves the window's layout
    // alone on each resize.
    if (window->contentsMargins().top() != height)
        window->setContentsMargins(0, height, 0, 0);
    setGeometry(0, 0, window->width(), height);
    raise();
}
