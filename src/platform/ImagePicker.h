#pragma once

// Where a new photo comes from: the camera (Qt Multimedia behind CameraSource, so that tests and
// machines without a camera use another source) or an image file picked in a file dialog.
// Both hand back the path of a local file; nothing is uploaded here.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace platform {

// Largest photo file the application reads (a 12-megapixel PNG stays well below it).
inline constexpr qint64 kMaxPhotoFileBytes = 64 * 1024 * 1024;

class CameraSource
{
public:
    using Done = std::function<void(const QString &path, const QString &error)>;
    virtual ~CameraSource() = default;
    // True when a camera exists and can be opened now.
    virtual bool isAvailable() const = 0;
    // Takes one photo into a new local file; `done` runs once on the main thread with its path,
    // or with an empty path and an error. Dropped when `context` dies first.
    virtual void capture(QObject *context, Done done) = 0;
};

class ImagePicker
{
public:
    // The camera in use: Qt Multimedia's default video input unless a test set another.
    static CameraSource &camera();
    // nullptr: back to Qt Multimedia. The caller keeps ownership. Test support only.
    static void setCameraForTesting(CameraSource *camera);

    // Opens a file dialog over `parent` with image filters; `done` gets the chosen path, or an
    // empty text when the dialog was cancelled.
    static void pickImageFile(QWidget *parent, const std::function<void(const QString &)> &done);
    // The dialog pickImageFile shows, not yet opened: Qt's own widget dialog, whose icons and
    // file types come from file names alone. It never opens the files it lists: closing any
    // descriptor of the store's files would drop the store's locks in this process.
    static QFileDialog *createImageFileDialog(QWidget *parent);
    // The next pickImageFile answers this path ("" = cancelled) without a dialog; once. Test
    // support only.
    static void setNextImageFileForTesting(const std::optional<QString> &path);

    // Empty when `path` is a readable file of at most kMaxPhotoFileBytes and none of the open
    // store's files, else why not.
    static QString checkPhotoFile(const QString &path);
    // A new path in the application's temporary photo folder, ending in `suffix`.
    static QString newTemporaryPhotoPath(const QString &suffix = QStringLiteral(".jpg"));
};

} // namespace platform
