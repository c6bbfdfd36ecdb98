/*
 * Shows a row of fixed square tiles, one clinicalCell per entry of clinical_image_array, followed
 * by the add button and a stretch. Every change to the list goes through reload, which throws all
 * tiles away and builds them again from the list, so a tile's index is always its photo's index.
 * The add button opens a dimmed backdrop and a chooser over the owner screen. A camera or gallery
 * result reaches addLocalPhoto, which adds the file at once as a busy tile and starts
 * checkClinicalPhoto. The answer, in photoChecked, either keeps the decoded preview or takes the
 * photo off again with an alert. m_checking and m_previews, both keyed by absolute path, let
 * reload show those tiles without reading the file again.
 */
#include "ClinicalPhotoStrip.h"

#include "ClinicalReportUpload.h"
#include "Extension.h"
#include "ImageOptionView.h"

#include "platform/AlertController.h"
#include "platform/ImageLoader.h"
#include "platform/Images.h"
#include "platform/StoreText.h"
#include "platform/ViewController.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Side of every tile and of the add button, in device-independent pixels.
constexpr int kCellSize = 150;

} // namespace

clinicalCell::clinicalCell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("clinical"));
    setFixedSize(kCellSize, kCellSize);
    bgView = new QWidget(this);
    bgView->setObjectName(QStringLiteral("bgView"));
    bgView->setGeometry(0, 0, kCellSize, kCellSize);
    image = new QLabel(bgView);
    image->setObjectName(QStringLiteral("image"));
    image->setAlignment(Qt::AlignCenter);
    // The picture is inset 6 on each side, so it is 138 by 138 inside the 150 frame; previewSize
    // is derived from this label.
    image->setGeometry(6, 6, kCellSize - 12, kCellSize - 12);
    // Made after bgView, so it stacks above the picture; setLocalPhoto raises it again over its
    // busy overlay.
    btn_close = new QPushButton(QStringLiteral("\u2715"), this);
    btn_close->setObjectName(QStringLiteral("btn_close"));
    // Top-right corner of the tile: x = 150 - 44 = 106.
    btn_close->setGeometry(kCellSize - 44, 0, 44, 44);
    // A round 44-point button: the desk's button padding and minimum height would stretch it.
    btn_close->setFixedSize(44, 44);
    btn_close->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(0,0,0,150); color: white; border-radius: 22px;"
        " border: none; padding: 0; min-height: 0; min-width: 0; font-size: 18px;"
        " font-weight: 700; }"));
}

void clinicalCell::setReportImage(const clinical_report_image &report)
{
    // Adds a grey 1-pixel frame with 4-pixel dashes over bgView. Each call adds one more frame
    // child; reload builds every tile fresh and calls this or setLocalPhoto once for it.
    Extension::addDashedBorder(bgView, 4, QColor(142, 142, 147));
    const QPixmap placeholder = platform::Images::named(QStringLiteral("placeholder"));
    const QString address = report.image.value_or(QString());
    // A stored photo is loaded from its store address; a picked one from its file; with neither,
    // the loader only gets the placeholder.
    if (report.server.value_or(false)) {
        platform::ImageLoader::shared().setImage(image, platform::loadableStoreAddress(address),
                                                 placeholder);
    } else if (!address.isEmpty()) {
        // A photo picked on this desk: the application's own file, never a stored address.
        platform::ImageLoader::shared().setLocalImage(image, address, placeholder);
    } else {
        platform::ImageLoader::shared().setImage(image, QUrl(), placeholder);
    }
}

void clinicalCell::setLocalPhoto(const QPixmap &preview, bool checking)
{
    Extension::addDashedBorder(bgView, 4, QColor(142, 142, 147));
    // Stops any load the shared loader still has for this label, so a late answer cannot replace
    // the busy sign or preview set below.
    platform::ImageLoader::shared().cancel(image);
    // The busy overlay is built on the first call only; later calls just show or hide it.
    if (!m_busy) {
        m_busy = new QWidget(bgView);
        m_busy->setObjectName(QStringLiteral("checkingPhoto"));
        // Same rectangle as the picture label, so it covers exactly the picture area.
        m_busy->setGeometry(image->geometry());
        auto *column = new QVBoxLayout(m_busy);
        column->setContentsMargins(12, 12, 12, 12);
        column->addStretch();
        auto *text = new QLabel(tr("Opening photo\u2026"), m_busy);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: #3688D2; font-size: 15px; font-weight: 600;"));
        column->addWidget(text);
        auto *bar = new QProgressBar(m_busy);
        bar->setRange(0, 0); // moves while the photo is read
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        column->addWidget(bar);
        column->addStretch();
    }
    m_busy->setVisible(checking);
    // While checking, the picture is cleared so only the busy sign shows.
    image->setPixmap(checking ? QPixmap() : preview);
    // The overlay was added after the remove button and would cover it; raising the button keeps
    // it clickable while the photo is checked.
    btn_close->raise();
}

bool clinicalCell::isChecking() const
{
    // isHidden, unlike isVisible, stays false while the strip itself is off screen, so a tile that
    // is still checking reports it even before it is shown.
    return m_busy && !m_busy->isHidden();
}

QSize clinicalCell::previewSize() const
{
    // Logical size times the screen's ratio: 138 by 138 at ratio 2 gives a 276 by 276 pixel
    // decode.
    return image->size() * image->devicePixelRatioF();
}

void clinicalCell::setReport(const clinical_report_image &report)
{
    setReportImage(report);
    // A stored photo cannot be removed from the strip; only photos not yet uploaded get the remove
    // button.
    btn_close->setVisible(!report.server.value_or(false));
}

// m_owner is a QPointer, so once the screen is gone it reads null and the alerts and chooser are
// skipped.
ClinicalPhotoStrip::ClinicalPhotoStrip(platform::ViewController *owner, QWidget *parent)
    : QWidget(parent), m_owner(owner)
{
    setObjectName(QStringLiteral("clinical_image_collectionview"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(14);
    btn_add_report = new QPushButton(QStringLiteral("+  Add photo"), this);
    btn_add_report->setObjectName(QStringLiteral("btn_add_report"));
    btn_add_report->setFixedSize(kCellSize, kCellSize);
    btn_add_report->setCursor(Qt::PointingHandCursor);
    btn_add_report->setStyleSheet(QStringLiteral(
        "QPushButton { background: #F2F7FC; color: #3688D2; border: 2px dashed #3688D2;"
        " border-radius: 12px; font-size: 17px; font-weight: 600; padding: 4px; }"
        "QPushButton:pressed { background: #D6E9FA; }"));
    // Tiles are later inserted in front of the add button, so the button always ends the row and
    // the stretch keeps the row packed to the left.
    m_row->addWidget(btn_add_report);
    m_row->addStretch();
    connect(btn_add_report, &QPushButton::clicked, this, &ClinicalPhotoStrip::add_report);
}

ClinicalPhotoStrip::~ClinicalPhotoStrip()
{
    // The backdrop and chooser are children of the owner screen, not of the strip, so they would
    // outlive it without this.
    closeImageUpload();
}

void ClinicalPhotoStrip::setPhotos(const QList<clinical_report_image> &photos)
{
    // Replaces the whole list; reload then keeps only the previews whose files are still on it.
    clinical_image_array = photos;
    reload();
}

QStringList ClinicalPhotoStrip::newPhotoFiles() const
{
    QStringList files;
    for (const clinical_report_image &p : clinical_image_array) {
        // Only photos picked on this desk with a non-empty path; stored ones are skipped.
        if (!p.server.value_or(false) && p.image && !p.image->isEmpty())
            files.append(*p.image);
    }
    return files;
}

void ClinicalPhotoStrip::alert(const QString &title, const QString &message)
{
    // Without an owner screen the message is dropped.
    if (!m_owner)
        return;
    auto box = std::make_unique<platform::AlertController>(title, message);
    box->addAction(QStringLiteral("OK"));
    m_owner->present(std::move(box), true);
}

void ClinicalPhotoStrip::add_report()
{
    // The limit is checked first, so with five photos the alert shows even when no chooser could
    // open.
    if (clinical_image_array.size() >= kMaxPhotos) {
        alert(QString(),
              QStringLiteral("You have achieved maximum upload limit of clinical report."));
        return;
    }
    // A second click while the chooser is open does nothing.
    if (!m_owner || customView)
        return;
    QWidget *host = m_owner;
    // A full-screen dimmed button behind the chooser: tapping outside the chooser closes it like
    // Cancel.
    bgButton = new QPushButton(host);
    bgButton->setObjectName(QStringLiteral("bgButton"));
    bgButton->setGeometry(host->rect());
    bgButton->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(0,0,0,153); border: none; }"));
    connect(bgButton, &QPushButton::clicked, this, &ClinicalPhotoStrip::closeImageUpload);
    bgButton->show();
    bgButton->raise();

    // The chooser leaves its unique_ptr here; customView is a QPointer, so it turns null if the
    // screen deletes it.
    customView = ImageOptionView::loadFromNib().release();
    customView->setParent(host); // owned by the screen from here
    customView->setStyleSheet(QStringLiteral(
        "#ImageOptionView { background: white; border-top-left-radius: 18px;"
        " border-top-right-radius: 18px; }"
        "#imageOptionTitle { font-size: 20px; font-weight: 700; color: #1F2D3D; }"
        "QPushButton { background: #F2F7FC; color: #1F2D3D; border: 1px solid #C9D6E3;"
        " border-radius: 12px; font-size: 18px; min-height: 56px; }"
        "QPushButton:pressed { background: #D6E9FA; }"));
    const int width = host->width();
    const int height = customView->height();
    customView->setFixedWidth(width);
    // Starts just below the host's bottom edge, out of sight, so it can slide up.
    customView->setGeometry(0, host->height(), width, height);
    connect(customView->btn_camera, &QPushButton::clicked, this,
            &ClinicalPhotoStrip::cameraClicked);
    connect(customView->btn_gallery, &QPushButton::clicked, this,
            &ClinicalPhotoStrip::galleryClicked);
    connect(customView->btn_cancel, &QPushButton::clicked, this,
            &ClinicalPhotoStrip::closeImageUpload);
    customView->show();
    customView->raise();
    // The chooser's final place, on the host's bottom edge. With a host 800 high and a chooser 300
    // high, it moves from y = 800 to y = 500.
    const QRect shown(0, host->height() - height, width, height);
    if (!platform::animationsEnabled()) {
        customView->setGeometry(shown);
        return;
    }
    // Parented to the chooser, so it goes with the chooser if that closes mid-slide. No start
    // value is set, so it starts from the current geometry; it takes one second.
    auto *slide = new QPropertyAnimation(customView, "geometry", customView);
    slide->setDuration(1000);
    slide->setEasingCurve(QEasingCurve::Linear);
    slide->setEndValue(shown);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void ClinicalPhotoStrip::cameraClicked()
{
    platform::CameraSource &camera = platform::ImagePicker::camera();
    // Without a camera the chooser stays open, so the gallery can still be chosen.
    if (!camera.isAvailable()) {
        alert(QStringLiteral("Warning"), QStringLiteral("You don't have camera"));
        return;
    }
    // An empty path means no photo: the camera's error is shown and the chooser stays open.
    camera.capture(this, [this](const QString &path, const QString &error) {
        if (path.isEmpty()) {
            alert(QStringLiteral("Warning"), error);
            return;
        }
        addLocalPhoto(path);
    });
}

void ClinicalPhotoStrip::galleryClicked()
{
    // The file dialog can answer after the strip is gone; the guard then turns null and the answer
    // is dropped. An empty path closes the chooser.
    QPointer<ClinicalPhotoStrip> guard(this);
    platform::ImagePicker::pickImageFile(m_owner ? m_owner->window() : nullptr,
                                         [guard](const QString &path) {
                                             if (!guard)
                                                 return;
                                             if (path.isEmpty())
                                                 guard->closeImageUpload();
                                             else
                                                 guard->addLocalPhoto(path);
                                         });
}

void ClinicalPhotoStrip::addLocalPhoto(const QString &path)
{
    // The chooser is closed first, so it goes even when the photo is then refused.
    closeImageUpload();
    // Checked again because the picked photo arrives later than the check made when the chooser
    // opened.
    if (clinical_image_array.size() >= kMaxPhotos)
        return;
    // Checked now, by name: at Submit the receptionist could no longer tell which photo it was.
    // A large picture takes seconds to read, so that runs on a worker while the tile waits.
    const QString file = QFileInfo(path).absoluteFilePath();
    clinical_image_array.append({file, false});
    // A count, not a flag: the same file picked twice while the first check runs awaits two
    // answers.
    ++m_checking[file];
    reload();
    emit photosChanged();
    // The last cell is the tile reload just made for this photo; its picture size sets the decode
    // size.
    const QSize box =
        m_cells.isEmpty() ? QSize(kCellSize, kCellSize) : m_cells.constLast()->previewSize();
    checkClinicalPhoto(file, box, this, [this, file](const QImage &preview, const QString &why) {
        photoChecked(file, preview, why);
    });
}

void ClinicalPhotoStrip::photoChecked(const QString &file, const QImage &preview,
                                      const QString &error)
{
    // The tile stays busy until every pending check of the file has answered. For a file picked
    // twice, the count goes 2 to 1 at the first answer and the entry is erased at the second.
    if (auto it = m_checking.find(file); it != m_checking.end() && --*it <= 0)
        m_checking.erase(it);
    // The preview takes the strip's ratio, so a 276-pixel decode draws at 138 logical pixels at
    // ratio 2. reload drops it again if the file is no longer on the strip.
    if (error.isEmpty() && !preview.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(preview);
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        m_previews.insert(file, pixmap);
        reload();
        return;
    }
    bool removed = false;
    // Walks backwards so removeAt does not shift entries still to visit; every picked copy of the
    // file is removed.
    for (qsizetype i = clinical_image_array.size() - 1; i >= 0; --i) {
        const clinical_report_image &p = clinical_image_array.at(i);
        if (!p.server.value_or(false) && p.image.value_or(QString()) == file) {
            clinical_image_array.removeAt(i);
            removed = true;
        }
    }
    if (!removed)
        return; // taken off the strip while it was checked: nothing to tell
    reload();
    emit photosChanged();
    alert(QStringLiteral("Photo"),
          tr("%1 was not added. %2")
              .arg(platform::isolated(QFileInfo(file).fileName()),
                   error.isEmpty() ? tr("The file is not a picture this desk can read.") : error));
}

void ClinicalPhotoStrip::closeImageUpload()
{
    // Both pointers may already be null if the screen deleted them. deleteLater, because this runs
    // from the backdrop's or Cancel's own click.
    if (bgButton) {
        bgButton->hide();
        bgButton->deleteLater();
        bgButton = nullptr;
    }
    if (customView) {
        customView->hide();
        customView->deleteLater();
        customView = nullptr;
    }
}

void ClinicalPhotoStrip::remove_image(int index)
{
    // An index outside the list is ignored.
    if (index < 0 || index >= clinical_image_array.size())
        return;
    clinical_image_array.removeAt(index);
    reload();
    emit photosChanged();
}

void ClinicalPhotoStrip::reload()
{
    // deleteLater, because the click that led here can come from a remove button of one of these
    // tiles.
    for (clinicalCell *c : std::as_const(m_cells))
        c->deleteLater();
    m_cells.clear();
    QHash<QString, QPixmap> previews;
    for (int i = 0; i < clinical_image_array.size(); ++i) {
        auto *cell = new clinicalCell(this);
        const clinical_report_image &photo = clinical_image_array.at(i);
        const QString file = photo.image.value_or(QString());
        const bool picked = !photo.server.value_or(false) && !file.isEmpty();
        // A picked file still being checked or already decoded gets setLocalPhoto, since setReport
        // would load the file again.
        if (picked && (m_checking.contains(file) || m_previews.contains(file))) {
            // Already decoded for its tile, or being decoded: not read a second time.
            cell->setLocalPhoto(m_previews.value(file), m_checking.contains(file));
            cell->btn_close->setVisible(true);
            if (m_previews.contains(file))
                previews.insert(file, m_previews.value(file));
        } else {
            cell->setReport(photo);
        }
        cell->btn_close->setProperty("tag", i);
        // The captured index stays right because every change to the list rebuilds all tiles.
        connect(cell->btn_close, &QPushButton::clicked, this, [this, i] { remove_image(i); });
        // Inserted at its list index, which keeps it ahead of the add button and the stretch.
        m_row->insertWidget(i, cell);
        m_cells.append(cell);
    }
    m_previews = std::move(previews); // only those still on the strip
    // Applied here as well as in setReadOnly.
    btn_add_report->setVisible(!m_readOnly);
}

void ClinicalPhotoStrip::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    btn_add_report->setVisible(!m_readOnly);
}
