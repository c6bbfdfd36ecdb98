/*
 * Holds the process-wide allowed-orientation mask and the current orientation; setLocked() stores
 * the mask and picks an orientation, and rotate() emits orientationChanged only when the
 * orientation really changes.
 */
#include "OrientationLock.h"

namespace platform {

namespace {

// Unknown maps to 0, so it never matches a mask and setLocked() never turns to it.
int maskOf(InterfaceOrientation o)
{
    switch (o) {
    case InterfaceOrientation::Portrait:
        return OrientationMaskPortrait;
    case InterfaceOrientation::PortraitUpsideDown:
        return OrientationMaskPortraitUpsideDown;
    case InterfaceOrientation::LandscapeRight:
        return OrientationMaskLandscapeRight;
    case InterfaceOrientation::LandscapeLeft:
        return OrientationMaskLandscapeLeft;
    case InterfaceOrientation::Unknown:
        break;
    }
    return 0;
}

} // namespace

OrientationLock &OrientationLock::instance()
{
    static OrientationLock lock;
    return lock;
}

bool OrientationLock::isPortrait(InterfaceOrientation o)
{
    return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}

void OrientationLock::setLocked(int mask, InterfaceOrientation rotateTo)
{
    OrientationLock &self = instance();
    self.m_mask = mask;
    // Example: setLocked(OrientationMaskPortrait, LandscapeLeft) from LandscapeLeft: 16 & 2 is 0,
    // the current 16 & 2 is 0, so the loop below turns to Portrait (2 & 2).
    if (maskOf(rotateTo) & mask) {
        self.rotate(rotateTo);
        return;
    }
    // The current orientation is kept when it is still allowed, even if rotateTo is not; a mask of
    // 0 also ends up keeping it, since nothing below matches.
    if (maskOf(self.m_current) & mask)
        return;
    // Fallback order: portrait, landscape-left, landscape-right, upside-down.
    for (auto o :
         {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft,
          InterfaceOrientation::LandscapeRight, InterfaceOrientation::PortraitUpsideDown}) {
        if (maskOf(o) & mask) {
            self.rotate(o);
            return;
        }
    }
}

int OrientationLock::supportedOrientations()
{
    return instance().m_mask;
}

InterfaceOrientation OrientationLock::currentOrientation()
{
    return instance().m_current;
}

void OrientationLock::reset()
{
    setLocked(OrientationMaskLandscape, InterfaceOrientation::LandscapeLeft);
}

QSize OrientationLock::interfaceSize(const QSize &window)
{
    const bool portraitWindow = window.height() > window.width();
    const bool landscapeWindow = window.width() > window.height();
    const bool portrait = isPortrait(instance().m_current);
    // A 1366x1024 window while the orientation is Portrait gives 1024x1366; in a landscape
    // orientation it stays 1366x1024; a square window is never turned.
    return (portrait && landscapeWindow) || (!portrait && portraitWindow) ? window.transposed()
                                                                          : window;
}

void OrientationLock::rotate(InterfaceOrientation to)
{
    const bool changed = to != m_current;
    m_current = to;
    if (changed)
        emit orientationChanged(to);
}

} // namespace platform
