#include "DemonstrationBadge.h"

#include <QEvent>
#include <QTimer>

const QString DemonstrationBadge::kText = QStringLiteral("Demonstration data");

DemonstrationBadge *DemonstrationBadge::install(QWidget *window)
{
    window->setWindowTitle(QStringLiteral("VelmoraDesk — demonstration data"));
    return new DemonstrationBadge(window);
}

DemonstrationBadge::DemonstrationBadge(QWidget *window) : QLabel(kText, window)
{
    setObjectName(QStringLiteral("demonstrationBadge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("QLabel#demonstrationBadge { background: rgba(180, 83, 9, 0.88);"
                                 " color: white; font-size: 13px; font-weight: bold;"
                                 " padding: 3px 10px; border-bottom-left-radius: 8px; }"));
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
    return QLabel::eventFilter(watched, event);
}

void DemonstrationBadge::place()
{
    adjustSize();
    move(parentWidget()->width() - width(), 0);
    raise();
}
