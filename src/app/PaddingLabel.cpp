#include "PaddingLabel.h"

#include <cmath>

PaddingLabel::PaddingLabel(QWidget *parent) : QLabel(parent) {}

PaddingLabel::PaddingLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

void PaddingLabel::setTopInset(qreal v)
{
    m_top = v;
    apply();
}

void PaddingLabel::setBottomInset(qreal v)
{
    m_bottom = v;
    apply();
}

void PaddingLabel::setLeftInset(qreal v)
{
    m_left = v;
    apply();
}

void PaddingLabel::setRightInset(qreal v)
{
    m_right = v;
    apply();
}

void PaddingLabel::apply()
{
    // Contents margins move the drawn text and grow the size hint by the same amounts.
    setContentsMargins(int(std::lround(m_left)), int(std::lround(m_top)), int(std::lround(m_right)),
                       int(std::lround(m_bottom)));
    updateGeometry();
    update();
}
