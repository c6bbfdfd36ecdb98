#pragma once

#include <QObject>

namespace platform {

// Which orientations the interface allows. Raw values are those of the touch toolkit's masks
// and orientations, so screens can pass the numbers they were designed with.
enum OrientationMask : int {
    OrientationMaskPortrait = 2,
    OrientationMaskPortraitUpsideDown = 4,
    OrientationMaskLandscapeRight = 8,
    OrientationMaskLandscapeLeft = 16,
    OrientationMaskLandscape = 24,
    OrientationMaskAll = 30,
};

enum class InterfaceOrientation : int {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

// The process-wide orientation lock; starts as landscape. On the desktop an orientation is the
// key window's proportions: portrait 1024x1366, landscape 1366x1024. Main thread only.
class OrientationLock : public QObject
{
    Q_OBJECT
public:
    static OrientationLock &instance();

    // Sets the allowed orientations, then turns the interface to rotateTo when it is allowed;
    // when it is not and the current orientation is no longer allowed either, turns to the
    // first allowed one (portrait, then landscape).
    static void setLocked(int mask, InterfaceOrientation rotateTo);
    static int supportedOrientations();
    static InterfaceOrientation currentOrientation();
    static bool isPortrait(InterfaceOrientation o);
    // Landscape lock, landscape-left orientation; for tests.
    static void reset();

signals:
    void orientationChanged(platform::InterfaceOrientation orientation);

private:
    OrientationLock() = default;
    void rotate(InterfaceOrientation to);

    int m_mask = OrientationMaskLandscape;
    InterfaceOrientation m_current = InterfaceOrientation::LandscapeLeft;
};

} // namespace platform
