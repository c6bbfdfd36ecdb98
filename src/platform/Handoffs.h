#pragma once

// Hand-offs to the desktop's own handlers: a phone call (tel:), a text message (sms:), an
// e-mail (mailto:) and web links (https:). Screens go through Handoffs::shared(), which is the
// desktop (QDesktopServices) unless a test installs a recorder.

#include <QList>
#include <QSet>
#include <QUrl>

#include <memory>

namespace platform {

class Handoffs
{
public:
    virtual ~Handoffs() = default;

    // Whether something on this desktop takes addresses of the URL's scheme.
    virtual bool canOpen(const QUrl &url) = 0;
    // Hands the address over; false when nothing took it.
    virtual bool open(const QUrl &url) = 0;

    static Handoffs &shared();
    // Replaces the shared service (nullptr: the desktop again); returns the installed one.
    static Handoffs *setShared(std::unique_ptr<Handoffs> handoffs);
};

// QDesktopServices. On Linux a scheme other than http(s) counts as available when the desktop
// names a handler for it (xdg-mime); the answer is kept per scheme.
class DesktopHandoffs : public Handoffs
{
public:
    bool canOpen(const QUrl &url) override;
    bool open(const QUrl &url) override;

private:
    QHash<QString, bool> m_known;
};

// Records what would have been opened; every scheme is available unless switched off.
class RecordingHandoffs : public Handoffs
{
public:
    bool canOpen(const QUrl &url) override { return !unavailable.contains(url.scheme()); }
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return canOpen(url) && !refused.contains(url.scheme());
    }

    QList<QUrl> opened;
    QSet<QString> unavailable; // schemes, e.g. "tel"
    // Schemes that look available but whose handler then fails to start, as openUrl may.
    QSet<QString> refused;
};

} // namespace platform
