/*
 * Paints a centred busy panel: a translucent rounded fill, a twelve-spoke spinner in a 50 px
 * square at the left, and a plain-text label in the rest. The panel re-centres itself whenever the
 * parent it watches is resized. An 80 ms timer runs only while the panel is shown; each tick turns
 * the spinner 30 degrees and repaints only the spinner square.
 */
#include "ProgressHUD.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

#include <cmath>

namespace {
constexpr int kHeight = 50;
constexpr int kSpinner = 50; // the spinner's square at the left end
} // namespace

ProgressHUD::ProgressHUD(const QString &text, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("progressHUD"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kSpinner, 0, 10, 0);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setStyleSheet(QStringLiteral("color: #808080; font-size: 16px; font-weight: bold;"));
    m_label->setText(text);
    row->addWidget(m_label, 1);
    // Only the parent given at construction is watched for resizes.
    if (parent)
        parent->installEventFilter(this);
    place();
}

QString ProgressHUD::text() const
{
    return m_label->text();
}

void ProgressHUD::setText(const QString &text)
{
    m_label->setText(text);
}

QRect ProgressHUD::frameIn(const QSize &parentSize)
{
    // Example: a parent 460 px wide and 300 px high gives width 200 (460/2.3, truncated), placed
    // at x 130 and y 125.
    const int width = int(parentSize.width() / 2.3);
    return QRect((parentSize.width() - width) / 2, (parentSize.height() - kHeight) / 2, width,
                 kHeight);
}

void ProgressHUD::place()
{
    if (parentWidget())
        setGeometry(frameIn(parentWidget()->size()));
}

bool ProgressHUD::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QFrame::eventFilter(watched, event);
}

void ProgressHUD::showEvent(QShowEvent *event)
{
    place();
    // The guard stops a second timer from starting if the panel is shown twice without a hide in
    // between.
    if (!m_timer)
        m_timer = startTimer(80);
    QFrame::showEvent(event);
}

void ProgressHUD::hideEvent(QHideEvent *event)
{
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
    QFrame::hideEvent(event);
}

void ProgressHUD::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer)
        return QFrame::timerEvent(event);
    // Twelve 30-degree steps make one turn, so at 80 ms per tick a full spin takes about a second.
    m_angle = (m_angle + 30) % 360;
    update(0, 0, kSpinner, height());
}

void ProgressHUD::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), 8, 8);
    // A frosted light panel: the effect view's blur without sampling what lies below.
    p.fillPath(panel, QColor(245, 245, 245, 235));
    const QPointF centre(kSpinner / 2.0, height() / 2.0);
    // Spoke i trails the leading spoke by i times 30 degrees, and its alpha drops by 18 per step,
    // from 255 down to 57 for the last spoke.
    for (int i = 0; i < 12; ++i) {
        const double angle = (m_angle - i * 30) * M_PI / 180.0;
        p.setPen(QPen(QColor(128, 128, 128, 255 - i * 18), 2.5, Qt::SolidLine, Qt::RoundCap));
        const QPointF dir(std::cos(angle), std::sin(angle));
        p.drawLine(centre + dir * 6, centre + dir * 11);
    }
}
