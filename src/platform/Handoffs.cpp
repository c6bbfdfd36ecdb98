/*
 * Keeps one replaceable Handoffs, made lazily as the desktop one. DesktopHandoffs lets http(s)
 * through. On Linux it asks xdg-mime once per other scheme and keeps the answer; elsewhere it
 * reports every scheme as available and leaves failure to open().
 */
#include "Handoffs.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace platform {

namespace {
std::unique_ptr<Handoffs> &installed()
{
    static std::unique_ptr<Handoffs> h;
    return h;
}
} // namespace

Handoffs &Handoffs::shared()
{
    std::unique_ptr<Handoffs> &h = installed();
    // Also empty after setShared(nullptr), so the desktop service comes back on the next use.
    if (!h)
        h = std::make_unique<DesktopHandoffs>();
    return *h;
}

Handoffs *Handoffs::setShared(std::unique_ptr<Handoffs> handoffs)
{
    installed() = std::move(handoffs);
    return &shared();
}

bool DesktopHandoffs::canOpen(const QUrl &url)
{
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return true;
#if defined(Q_OS_LINUX)
    // Cached answers, false ones included, so xdg-mime runs at most once per scheme.
    const auto known = m_known.constFind(scheme);
    if (known != m_known.constEnd())
        return *known;
    bool available = false;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty()) {
        QProcess query;
        query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                              QStringLiteral("x-scheme-handler/") + scheme});
        // Waits up to 2 s; a timeout or a nonzero exit counts as unavailable, as does empty
        // output, which names no handler.
        if (query.waitForFinished(2000) && query.exitCode() == 0)
            available = !query.readAllStandardOutput().trimmed().isEmpty();
        else
            query.kill();
    }
    m_known.insert(scheme, available);
    return available;
#else
    // Here open() is what reports that nothing took the address.
    return true;
#endif
}

bool DesktopHandoffs::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace platform
