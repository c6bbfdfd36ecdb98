#pragma once

#include <QObject>
#include <QSize>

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

// The process-wide orientation lock; starts as landscape. A desktop window cannot turn, and must
// not grow past its screen, so the window keeps its size: a screen that is shown in the other
// orientation lays itself out at interfaceSize() (the window turned) and scrolls where the
// window is too short for it. Main thread only.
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
    // The size of the interface in a window of `window`'s size: the window itself when its
    // proportions match the current orientation (or it is square), else the window turned.
    static QSize interfaceSize(const QSize &window);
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
