#pragma once

#include <QWidget>

#include <memory>

class QPushButton;

// The camera / gallery / cancel chooser shared by every screen that takes photos. Owners attach
// their own actions to the three buttons; the view has no behaviour of its own.
class ImageOptionView : public QWidget
{
    Q_OBJECT

public:
    // The chooser as the "ImageOptionView" resource lays it out.
    static std::unique_ptr<ImageOptionView> loadFromNib();

    QPushButton *btn_gallery = nullptr;
    QPushButton *btn_camera = nullptr;
    QPushButton *btn_cancel = nullptr;

private:
    explicit ImageOptionView(QWidget *parent = nullptr);
};
