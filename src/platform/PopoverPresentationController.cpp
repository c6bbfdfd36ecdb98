/*
 * Keeps a popover's source, permitted arrow directions, background and delegate, and computes
 * where the popover goes in its host. The delegate is held as a raw pointer, and a QPointer tracks
 * it when it is a QObject, so that a destroyed QObject delegate reads as none. placement() tries
 * one rectangle per permitted direction in the fixed order Up, Down, Left, Right and clamps the
 * chosen one inside the host's margins.
 */
#include "PopoverPresentationController.h"

#include <algorithm>

namespace platform {

PopoverPresentationDelegate *PopoverPresentationController::delegate() const
{
    // Only a QObject delegate can be known to be gone; any other delegate is returned as set.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void PopoverPresentationController::setDelegate(PopoverPresentationDelegate *delegate)
{
    m_delegate = delegate;
    // dynamic_cast finds out whether the delegate is also a QObject, so it can be tracked.
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

QRect PopoverPresentationController::placement(const QRect &source, QSize content,
                                               PopoverArrowDirections arrows, QSize host)
{
    constexpr int margin = 10;
    constexpr int gap = 8;
    // The popover is shrunk to fit inside the host less a 10-pixel margin on every side, and never
    // below zero: content 500 × 100 in a 400 × 300 host becomes 380 × 100.
    const QSize size(std::min(content.width(), std::max(0, host.width() - 2 * margin)),
                     std::min(content.height(), std::max(0, host.height() - 2 * margin)));
    const QRect bounds(QPoint(margin, margin), host - QSize(2 * margin, 2 * margin));
    auto clamp = [&](QRect r) {
        // Moves the rectangle inside the bounds on both axes; the max() pins a rectangle wider or
        // taller than the bounds to their left or top edge instead of giving std::clamp an empty
        // range.
        r.moveLeft(std::clamp(r.left(), bounds.left(),
                              std::max(bounds.left(), bounds.right() + 1 - r.width())));
        r.moveTop(std::clamp(r.top(), bounds.top(),
                             std::max(bounds.top(), bounds.bottom() + 1 - r.height())));
        return r;
    };
    const QPoint c(source.x() + source.width() / 2, source.y() + source.height() / 2);
    struct Candidate
    {
        PopoverArrowDirection arrow;
        QRect rect;
    };
    const Candidate candidates[] = {
        {PopoverArrowDirection::Up,
         QRect(QPoint(c.x() - size.width() / 2, source.bottom() + 1 + gap), size)},
        {PopoverArrowDirection::Down,
         QRect(QPoint(c.x() - size.width() / 2, source.top() - gap - size.height()), size)},
        {PopoverArrowDirection::Left,
         QRect(QPoint(source.right() + 1 + gap, c.y() - size.height() / 2), size)},
        {PopoverArrowDirection::Right,
         QRect(QPoint(source.left() - gap - size.width(), c.y() - size.height() / 2), size)},
    };
    if (!arrows) {
        return clamp(QRect(QPoint(c.x() - size.width() / 2, c.y() - size.height() / 2), size));
    }
    for (const Candidate &cand : candidates) {
        if (!arrows.testFlag(cand.arrow))
            continue;
        // Only the axis the arrow points along is tested, since the other axis is clamped
        // afterwards; in a 300-high host a source at y 250–269 with content 100 high puts Up at
        // 278–377, past bounds bottom 289, so Down at 142–241 is taken.
        const bool fits =
            cand.arrow == PopoverArrowDirection::Up || cand.arrow == PopoverArrowDirection::Down
                ? bounds.top() <= cand.rect.top() && cand.rect.bottom() <= bounds.bottom()
                : bounds.left() <= cand.rect.left() && cand.rect.right() <= bounds.right();
        if (fits)
            return clamp(cand.rect);
    }
    // When no permitted candidate fits, the first permitted one in Up, Down, Left, Right order is
    // clamped and used.
    for (const Candidate &cand : candidates) {
        if (arrows.testFlag(cand.arrow))
            return clamp(cand.rect);
    }
    // A set holding none of the four directions lands at the bounds' top-left once clamped.
    return clamp(QRect(QPoint(0, 0), size));
}

} // namespace platform
