/*
 * Finds images in the :/images/ resource by base name, preferring .svg over .png, and caches the
 * results in one process-wide registry guarded by a mutex. named(name) serves raster files from
 * the plain pixmap cache and hands SVGs to named(name, size) at their default size. That overload
 * keys its own cache by name, size and pixel ratio, and renders through renderAt. The lock is held
 * only around cache reads and writes, so two threads may render the same image at once, and the
 * later insert replaces the earlier.
 */
#include "Images.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

namespace platform {

namespace {

// pixmaps and icons are keyed by the name as passed in, so "add" and "add.png" get separate
// entries for the same file.
struct Registry
{
    QMutex mutex;
    QHash<QString, QPixmap> pixmaps;
    QHash<QString, QIcon> icons;
    // Rendered at a size: name, width, height and device pixel ratio.
    QHash<QString, QPixmap> sized;
    QSet<QString> warned;
};

Registry &registry()
{
    static Registry r;
    return r;
}

QString baseName(const QString &name)
{
    if (name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ||
        name.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        return name.left(name.size() - 4);
    return name;
}

// Empty when there is no such image; warns once per name.
QString pathFor(const QString &name, bool warn)
{
    const QString base = baseName(name);
    // An empty name, or one holding a slash, is refused, so lookups stay directly inside
    // :/images/. For example, "icons/add" warns and returns empty.
    if (!base.isEmpty() && !base.contains(QLatin1Char('/'))) {
        // When both files exist, the .svg is found first and wins.
        for (const char *ext : {".svg", ".png"}) {
            const QString path = QStringLiteral(":/images/") + base + QLatin1String(ext);
            if (QFile::exists(path))
                return path;
        }
    }
    if (warn) {
        Registry &r = registry();
        QMutexLocker lock(&r.mutex);
        if (!r.warned.contains(name)) {
            r.warned.insert(name);
            qWarning("Images: no image named \"%s\"", qPrintable(name));
        }
    }
    return {};
}

} // namespace

QPixmap Images::named(const QString &name)
{
    Registry &r = registry();
    {
        QMutexLocker lock(&r.mutex);
        auto it = r.pixmaps.constFind(name);
        if (it != r.pixmaps.constEnd())
            return *it;
    }
    // Unknown names are never cached, so each call checks the resource again; the warning still
    // appears only once.
    const QString path = pathFor(name, true);
    if (path.isEmpty())
        return {};
    QPixmap pixmap;
    // SVGs go through the sized path. A renderer that reports no default size, such as one that
    // failed to parse, falls back to 64x64.
    if (path.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer renderer(path);
        QSize size = renderer.defaultSize();
        if (size.isEmpty())
            size = QSize(64, 64);
        return named(name, size);
    }
    pixmap.load(path);
    QMutexLocker lock(&r.mutex);
    r.pixmaps.insert(name, pixmap);
    return pixmap;
}

QPixmap Images::named(const QString &name, const QSize &size)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The ratio is part of the key, e.g. "add@24x24@2". After a ratio change the image is rendered
    // afresh rather than reusing a pixmap of the old density.
    const QString key = QStringLiteral("%1@%2x%3@%4")
                            .arg(name, QString::number(size.width()),
                                 QString::number(size.height()), QString::number(ratio));
    {
        Registry &r = registry();
        QMutexLocker lock(&r.mutex);
        auto it = r.sized.constFind(key);
        if (it != r.sized.constEnd())
            return *it;
    }
    QPixmap rendered = renderAt(name, size);
    // Null results are not cached, so a failed render is tried again on the next call.
    if (!rendered.isNull()) {
        Registry &r = registry();
        QMutexLocker lock(&r.mutex);
        r.sized.insert(key, rendered);
    }
    return rendered;
}

QPixmap Images::renderAt(const QString &name, const QSize &size)
{
    const QString path = pathFor(name, true);
    if (path.isEmpty() || size.isEmpty())
        return {};
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    if (!path.endsWith(QLatin1String(".svg"))) {
        QPixmap source(path);
        // KeepAspectRatio can leave one side short. A 64x32 PNG asked for at 24x24 with ratio 2
        // comes out as 48x24 device pixels.
        QPixmap scaled = source.scaled(size * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(dpr);
        return scaled;
    }
    QPixmap pixmap(size * dpr);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // render() fills the whole pixmap, so a size whose aspect differs from the SVG's stretches
        // the drawing.
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(dpr);
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // A render at the default size also seeds the plain cache, so the next named(name) skips
    // parsing the SVG. The first entry stored is kept.
    if (!r.pixmaps.contains(name) && size == renderer.defaultSize())
        r.pixmaps.insert(name, pixmap);
    return pixmap;
}

QIcon Images::icon(const QString &name)
{
    Registry &r = registry();
    {
        QMutexLocker lock(&r.mutex);
        auto it = r.icons.constFind(name);
        if (it != r.icons.constEnd())
            return *it;
    }
    const QString path = pathFor(name, true);
    if (path.isEmpty())
        return {};
    QIcon icon(path);
    QMutexLocker lock(&r.mutex);
    r.icons.insert(name, icon);
    return icon;
}

bool Images::exists(const QString &name)
{
    // Passes warn=false, so probing a missing name logs nothing.
    return !pathFor(name, false).isEmpty();
}

} // namespace platform
