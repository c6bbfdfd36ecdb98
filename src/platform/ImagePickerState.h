#pragma once

// What ImagePicker answers before the camera and the file dialog: empty in the desk. Only the
// test support library fills it (the ForTesting setters live there, never in the desk).

#include <QString>

#include <optional>

namespace platform {
class CameraSource;
}

namespace platform::internal {

struct ImagePickerState
{
    CameraSource *camera = nullptr;  // not owned
    std::optional<QString> nextFile; // answers the next pickImageFile, once
};

ImagePickerState &imagePickerState();

} // namespace platform::internal
