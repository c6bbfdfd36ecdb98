#pragma once

// The application's named images, compiled in as :/images/<name>.svg (or .png). Lookups are
// cached; an unknown name gives a null pixmap / icon and one warning per name.

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace platform {

class Images
{
public:
    // At the image's own size (64x64 for the bundled icons). A trailing ".png" / ".svg" in the
    // name is ignored.
    static QPixmap named(const QString &name);
    // Rendered sharp at `size` (device-independent pixels); each size is rendered once.
    static QPixmap named(const QString &name, const QSize &size);
    // Scalable icon for buttons and actions.
    static QIcon icon(const QString &name);
    static bool exists(const QString &name);

private:
    static QPixmap renderAt(const QString &name, const QSize &size);
};

} // namespace platform
