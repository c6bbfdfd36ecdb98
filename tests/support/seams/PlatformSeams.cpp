// The platform layer's test setters: built into the test support library only, so that the
// desk carries none of them.

#include "platform/Clock.h"
#include "platform/ClockState.h"
#include "platform/ImagePicker.h"
#include "platform/ImagePickerState.h"

#include <QMutexLocker>

namespace platform {

void Clock::setForTesting(const QDateTime &moment)
{
    internal::ClockState &state = internal::clockState();
    QMutexLocker lock(&state.mutex);
    state.fixed = moment;
}

void Clock::advanceForTesting(qint64 seconds)
{
    internal::ClockState &state = internal::clockState();
    QMutexLocker lock(&state.mutex);
    if (state.fixed)
        state.fixed = state.fixed->addSecs(seconds);
}

void Clock::setTimeZoneForTesting(const QTimeZone &zone)
{
    internal::ClockState &state = internal::clockState();
    QMutexLocker lock(&state.mutex);
    state.zone = zone;
}

void ImagePicker::setCameraForTesting(CameraSource *camera)
{
    internal::imagePickerState().camera = camera;
}

void ImagePicker::setNextImageFileForTesting(const std::optional<QString> &path)
{
    internal::imagePickerState().nextFile = path;
}

} // namespace platform
