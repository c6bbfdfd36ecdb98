#pragma once

// The clinical report photo strip shared by every screen that takes clinical photos: at most
// five photos, an add button that slides the camera / gallery / cancel chooser up over a dimmed
// backdrop, and a remove button on each photo not yet uploaded. New photos are local files until
// the owning screen uploads them (uploadClinicalReport). A picked photo shows at once as a busy
// tile and is checked and decoded at the tile's size on a worker; one that fails is taken off
// again with an alert that names it.

#include "ImageOptionView.h"
#include "platform/ImagePicker.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace platform {
class ViewController;
}

// One photo of a strip: a stored photo (its download address, `server` true) or one picked on
// this desk (its local file path, `server` false).
struct clinical_report_image
{
    std::optional<QString> image;
    std::optional<bool> server;
};

// One photo of the strip with its dashed frame and remove button.
class clinicalCell : public QWidget
{
    Q_OBJECT
public:
    explicit clinicalCell(QWidget *parent = nullptr);

    QLabel *image = nullptr;
    QWidget *bgView = nullptr;
    QPushButton *btn_close = nullptr;

    // Shows the photo; the remove button shows unless the photo is stored (`server` true).
    void setReport(const clinical_report_image &report);
    // Shows the photo; the remove button keeps its state.
    void setReportImage(const clinical_report_image &report);
    // A photo picked on this desk: a busy sign while it is checked, then its preview.
    void setLocalPhoto(const QPixmap &preview, bool checking);
    bool isChecking() const;
    // The pixel size a preview is decoded at.
    QSize previewSize() const;

private:
    QWidget *m_busy = nullptr;
};

class ClinicalPhotoStrip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxPhotos = 5;

    // `owner` is the screen the chooser and alerts show over.
    explicit ClinicalPhotoStrip(platform::ViewController *owner, QWidget *parent = nullptr);
    ~ClinicalPhotoStrip() override;

    QPushButton *btn_add_report = nullptr;
    QList<clinical_report_image> clinical_image_array;
    // While the chooser is open.
    QPointer<ImageOptionView> customView;
    QPointer<QPushButton> bgButton;

    void setPhotos(const QList<clinical_report_image> &photos);
    // Local files of the photos not yet uploaded, in strip order.
    QStringList newPhotoFiles() const;
    // True while a picked photo is still being checked (its tile shows a busy sign).
    bool isChecking() const { return !m_checking.isEmpty(); }
    // The shown cells, in strip order.
    QList<clinicalCell *> cells() const { return m_cells; }
    bool isChooserOpen() const { return customView != nullptr; }
    // A strip that only shows its photos: no add button.
    void setReadOnly(bool readOnly);

    // actions
    void add_report();
    void cameraClicked();
    void galleryClicked();
    void closeImageUpload();
    void remove_image(int index);

signals:
    void photosChanged();

private:
    void addLocalPhoto(const QString &path);
    void photoChecked(const QString &file, const QImage &preview, const QString &error);
    void reload();
    void alert(const QString &title, const QString &message);

    QPointer<platform::ViewController> m_owner;
    QHBoxLayout *m_row = nullptr;
    QList<clinicalCell *> m_cells;
    bool m_readOnly = false;
    // Picked photos (absolute paths) still being checked, with how many checks each awaits.
    QHash<QString, int> m_checking;
    // Previews of the picked photos that passed, by absolute path.
    QHash<QString, QPixmap> m_previews;
};
