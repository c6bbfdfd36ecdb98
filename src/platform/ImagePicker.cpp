#include "ImagePicker.h"
#include "ImagePickerState.h"

#include "cloud/SqliteBackend.h"

#include <QAbstractFileIconProvider>
#include <QAbstractScrollArea>
#include <QCamera>
#include <QCameraDevice>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMimeDatabase>
#include <QPointer>
#include <QScreen>
#include <QScroller>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <QUuid>

namespace platform {

namespace {

// Qt Multimedia's default camera, opened for one capture at a time.
class QtCameraSource : public CameraSource
{
public:
    bool isAvailable() const override { return !QMediaDevices::videoInputs().isEmpty(); }

    void capture(QObject *context, Done done) override
    {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (device.isNull()) {
            done({}, QObject::tr("You don't have camera"));
            return;
        }
        // One session per capture, parented to a holder that goes when the capture ends.
        auto *holder = new QObject(context);
        auto *session = new QMediaCaptureSession(holder);
        auto *camera = new QCamera(device, holder);
        auto *capture = new QImageCapture(holder);
        session->setCamera(camera);
        session->setImageCapture(capture);
        auto finished = std::make_shared<bool>(false);
        auto finish = [holder, done, finished](const QString &path, const QString &error) {
            if (*finished)
                return;
            *finished = true;
            holder->deleteLater();
            done(path, error);
        };
        const QString path = ImagePicker::newTemporaryPhotoPath();
        QObject::connect(capture, &QImageCapture::readyForCaptureChanged, holder,
                         [capture, path](bool ready) {
                             if (ready)
                                 capture->captureToFile(path);
                         });
        QObject::connect(capture, &QImageCapture::imageSaved, holder,
                         [finish](int, const QString &file) { finish(file, {}); });
        QObject::connect(
            capture, &QImageCapture::errorOccurred, holder,
            [finish](int, QImageCapture::Error, const QString &message) { finish({}, message); });
        QObject::connect(camera, &QCamera::errorOccurred, holder,
                         [finish](QCamera::Error, const QString &message) { finish({}, message); });
        // A camera that never becomes ready must not leave the screen waiting.
        QTimer::singleShot(15000, holder,
                           [finish] { finish({}, QObject::tr("The camera did not answer.")); });
        camera->start();
    }
};

QtCameraSource &qtCamera()
{
    static QtCameraSource source;
    return source;
}

// Icons and types by file name only. Qt's own provider asks the MIME database with content
// matching, which opens and reads every file it cannot type by name (the store's -wal and -shm
// among them).
class NameOnlyIconProvider : public QAbstractFileIconProvider
{
public:
    NameOnlyIconProvider() { setOptions(DontUseCustomDirectoryIcons); }

    QIcon icon(IconType type) const override { return QAbstractFileIconProvider::icon(type); }

    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isDir())
            return icon(Folder);
        if (!info.isFile())
            return icon(File);
        const QMimeType mime = byName(info);
        return QIcon::fromTheme(mime.iconName(),
                                QIcon::fromTheme(mime.genericIconName(), icon(File)));
    }

    QString type(const QFileInfo &info) const override
    {
        if (info.isDir())
            return QObject::tr("Folder");
        if (!info.isFile())
            return QObject::tr("File");
        const QMimeType mime = byName(info);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    QMimeType byName(const QFileInfo &info) const
    {
        return m_mime.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }

    QMimeDatabase m_mime;
};

// Outlives every dialog: their models ask it from a thread of their own until they end.
NameOnlyIconProvider &nameOnlyIcons()
{
    static NameOnlyIconProvider provider;
    return provider;
}

} // namespace

internal::ImagePickerState &internal::imagePickerState()
{
    static ImagePickerState state;
    return state;
}

CameraSource &ImagePicker::camera()
{
    CameraSource *chosen = internal::imagePickerState().camera;
    return chosen ? *chosen : qtCamera();
}

void ImagePicker::pickImageFile(QWidget *parent, const std::function<void(const QString &)> &done)
{
    std::optional<QString> &next = internal::imagePickerState().nextFile;
    if (next) {
        const QString path = *next;
        next.reset();
        done(path);
        return;
    }
    QPointer<QFileDialog> dialog = createImageFileDialog(parent);
    QString path;
    if (dialog->exec() == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty())
        path = dialog->selectedFiles().constFirst();
    delete dialog;
    done(path);
}

QFileDialog *ImagePicker::createImageFileDialog(QWidget *parent)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // A native dialog would run the desktop's file chooser in this process, with its own
    // content sniffing and thumbnails.
    auto *dialog =
        new QFileDialog(parent, QObject::tr("Choose a photo"), folder,
                        QObject::tr("Images (*.jpg *.jpeg *.png *.bmp *.gif *.webp *.tif *.tiff)"));
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontUseCustomDirectoryIcons);
    dialog->setIconProvider(&nameOnlyIcons());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Wide enough for the folder path and the long filter, within the screen.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() * 9 / 10 : QSize(900, 640);
    dialog->resize(QSize(900, 640).boundedTo(room).expandedTo(dialog->minimumSizeHint()));
    // Qt sizes the detail columns and the places list for its own smaller font, and restores
    // the sizes a dialog had before: with the desk's font the size, type and date were cut
    // ("78...iB", "14 D...0:22"). The columns follow their contents; the name takes the rest.
    if (auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = tree->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (auto *splitter = dialog->findChild<QSplitter *>(QStringLiteral("splitter"))) {
        const int places = 180;
        splitter->setSizes({places, std::max(places, dialog->width() - places)});
    }
    // A touch screen: its lists scroll by finger drag, as every list of the desk does.
    for (QAbstractScrollArea *area : dialog->findChildren<QAbstractScrollArea *>())
        QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
    return dialog;
}

QString ImagePicker::checkPhotoFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return QObject::tr("The photo file cannot be read.");
    // Reading it would drop the store's locks in this process (see createImageFileDialog).
    if (cloud::isOpenStoreFile(path))
        return QObject::tr("That is a file of the clinic's store, not a photo.");
    if (info.size() > kMaxPhotoFileBytes)
        return QObject::tr("The photo is larger than %1 MB.").arg(kMaxPhotoFileBytes >> 20);
    return {};
}

QString ImagePicker::newTemporaryPhotoPath(const QString &suffix)
{
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                               .filePath(QStringLiteral("velmora-photos"));
    QDir().mkpath(folder);
    return QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix);
}

} // namespace platform
