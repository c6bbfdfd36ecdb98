/*
 * Builds the fixed 360 by 260 photo chooser: a centred title above three buttons stacked as
 * camera, photo library and cancel. Each button's object name matches its member, and the view
 * connects none of them to anything.
 */
#include "ImageOptionView.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

std::unique_ptr<ImageOptionView> ImageOptionView::loadFromNib()
{
    // Uses the private constructor with no parent, so the caller owns the chooser.
    return std::unique_ptr<ImageOptionView>(new ImageOptionView);
}

ImageOptionView::ImageOptionView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageOptionView"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(360, 260);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    auto *title = new QLabel(tr("Add a photo"), this);
    title->setObjectName(QStringLiteral("imageOptionTitle"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    // Each button is parented to the view and added to the column, so the order of the calls sets
    // the order on screen.
    auto make = [this, layout](const QString &name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setMinimumHeight(48);
        layout->addWidget(b);
        return b;
    };
    btn_camera = make(QStringLiteral("btn_camera"), tr("Camera"));
    btn_gallery = make(QStringLiteral("btn_gallery"), tr("Photo library"));
    btn_cancel = make(QStringLiteral("btn_cancel"), tr("Cancel"));
}
