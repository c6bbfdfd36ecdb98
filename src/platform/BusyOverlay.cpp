/*
 * Provides a dimming "Loading.." overlay that blocks input, shared by all users of one window or
 * area through counted hold tokens. show() and showOver() find or create the overlay as a direct
 * child and call hold(), which raises the count, starts the spin timer and raises the overlay.
 * When a Token is released, destroyed or overwritten it calls drop(), and the overlay hides and
 * stops its timer only when the count reaches zero. Overlays are hidden, never deleted, so later
 * calls reuse the same widget.
 */
#include "BusyOverlay.h"

#include "Dispatch.h"
#include "MainWindow.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace platform {

namespace {

// A null window means the key window. Otherwise any widget stands for its top-level window.
QWidget *resolveWindow(QWidget *window)
{
    if (window)
        return window->window();
    return MainWindow::keyWindow();
}

} // namespace

// The moved-from token no longer holds anything, so its destructor cannot drop the hold a second
// time.
BusyOverlay::Token::Token(Token &&other) noexcept
    : m_overlay(std::move(other.m_overlay)), m_held(other.m_held)
{
    other.m_held = false;
    other.m_overlay = nullptr;
}

BusyOverlay::Token &BusyOverlay::Token::operator=(Token &&other) noexcept
{
    // The current hold is given up before taking over the other's. Self-assignment is skipped so a
    // token never drops its own hold.
    if (this != &other) {
        release();
        m_overlay = std::move(other.m_overlay);
        m_held = other.m_held;
        other.m_held = false;
        other.m_overlay = nullptr;
    }
    return *this;
}

BusyOverlay::Token::~Token()
{
    release();
}

// Clearing m_held first makes a second call do nothing. The QPointer means an overlay already
// deleted is not touched.
void BusyOverlay::Token::release()
{
    if (!m_held)
        return;
    m_held = false;
    if (m_overlay)
        m_overlay->drop();
    m_overlay = nullptr;
}

void BusyOverlay::Token::releaseLater()
{
    if (!m_held)
        return;
    m_held = false;
    // The guarded pointer is copied into the queued call, so an overlay destroyed before the call
    // runs is skipped.
    QPointer<BusyOverlay> overlay = m_overlay;
    m_overlay = nullptr;
    Dispatch::mainAsync([overlay] {
        if (overlay)
            overlay->drop();
    });
}

BusyOverlay::BusyOverlay(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("loadingOverlay"));
    // Covers the whole parent. The event filter keeps it covering the parent after resizes.
    setGeometry(window->rect());
    window->installEventFilter(this);
    setAttribute(Qt::WA_NoMousePropagation);
}

BusyOverlay *BusyOverlay::of(QWidget *window)
{
    QWidget *w = resolveWindow(window);
    if (!w)
        return nullptr;
    // Only direct children are searched, so an overlay that showOver() placed on a deeper area is
    // not taken for the window's.
    return w->findChild<BusyOverlay *>(QString(), Qt::FindDirectChildrenOnly);
}

BusyOverlay::Token BusyOverlay::show(QWidget *window)
{
    Token token;
    QWidget *w = resolveWindow(window);
    if (!w)
        return token;
    BusyOverlay *overlay = of(w);
    if (!overlay)
        overlay = new BusyOverlay(w);
    return hold(overlay);
}

BusyOverlay::Token BusyOverlay::showOver(QWidget *area)
{
    if (!area)
        return {};
    auto *overlay = area->findChild<BusyOverlay *>(QString(), Qt::FindDirectChildrenOnly);
    if (!overlay)
        overlay = new BusyOverlay(area);
    return hold(overlay);
}

// Each hold raises the count, and the timer is started only by the first hold. The overlay is
// shown and raised every time, so a second holder also brings it back above widgets added since.
BusyOverlay::Token BusyOverlay::hold(BusyOverlay *overlay)
{
    Token token;
    ++overlay->m_holds;
    if (!overlay->m_timer)
        overlay->m_timer = overlay->startTimer(80);
    overlay->QWidget::show();
    overlay->raise();
    token.m_overlay = overlay;
    token.m_held = true;
    return token;
}

bool BusyOverlay::isShown(QWidget *window)
{
    BusyOverlay *overlay = of(window);
    return overlay && overlay->m_holds > 0;
}

void BusyOverlay::raiseIn(QWidget *window)
{
    if (BusyOverlay *overlay = of(window))
        overlay->raise();
}

void BusyOverlay::drop()
{
    // The count never goes below zero, even if drop() is called too often.
    if (m_holds > 0)
        --m_holds;
    if (m_holds > 0)
        return;
    // Hidden and kept for the next time: deleting it repaints the whole window once more.
    hide();
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
}

bool BusyOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void BusyOverlay::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    // Moves 30 degrees every 80 ms, so one full turn of the twelve spokes takes 12 ticks, 960 ms.
    m_angle = (m_angle + 30) % 360;
    // Repaints only the 150x150 box at the centre, not the dimmed full area.
    update(rect().center().x() - 75, rect().center().y() - 75, 150, 150);
}

void BusyOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // An alpha of 153 out of 255 is the 0.6 dim, and 204 below is the box's 0.8.
    p.fillRect(rect(), QColor(0, 0, 0, 153));

    QRectF box(0, 0, 150, 150);
    box.moveCenter(QRectF(rect()).center());
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    p.fillPath(path, QColor(0, 0, 0, 204));

    // Spinner: twelve spokes fading behind the leading one.
    const QPointF centre(box.center().x(), box.top() + 50);
    for (int i = 0; i < 12; ++i) {
        const double angle = (m_angle - i * 30) * M_PI / 180.0;
        // Fades from 255 for the leading spoke down to 255 - 11 * 18 = 57 for the last one.
        QColor spoke(255, 255, 255, 255 - i * 18);
        p.setPen(QPen(spoke, 4, Qt::SolidLine, Qt::RoundCap));
        const QPointF dir(std::cos(angle), std::sin(angle));
        // Each spoke runs from 10 to 22 px out from a centre 50 px below the box top.
        p.drawLine(centre + dir * 10, centre + dir * 22);
    }

    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(16);
    p.setFont(font);
    p.drawText(QRectF(box.left(), box.top() + 85, box.width(), 24), Qt::AlignCenter,
               QStringLiteral("Loading.."));
}

// Accepting every press, release and wheel event keeps them from reaching the widgets underneath.
void BusyOverlay::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}
void BusyOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}
void BusyOverlay::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

} // namespace platform
