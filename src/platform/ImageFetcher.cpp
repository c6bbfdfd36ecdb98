#include "ImageFetcher.h"

#include "HttpGet.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// How often deadlines, cancellations and rates are looked at.
constexpr int kTickMs = 100;

// Connections are counted by scheme, host and port.
QString hostOf(const QUrl &url)
{
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return url.scheme().toLower() + QLatin1String("://") + url.host(QUrl::FullyEncoded) +
           QLatin1Char(':') + QString::number(url.port(secure ? 443 : 80));
}

// Never from https to http.
bool mayRedirect(const QUrl &from, const QUrl &to)
{
    const QString scheme = to.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && from.scheme().toLower() == QLatin1String("http");
}

} // namespace

ImageFetcher::ImageFetcher(QObject *parent) : QObject(parent)
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &ImageFetcher::tick);
}

ImageFetcher::~ImageFetcher()
{
    for (auto &[id, transfer] : m_transfers)
        if (transfer->get)
            transfer->get->stop();
}

void ImageFetcher::fetch(const QUrl &url, const Limits &limits, const std::atomic<bool> *cancelled,
                         Done done)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->url = url;
    transfer->host = hostOf(url);
    transfer->limits = limits;
    transfer->cancelled = cancelled;
    transfer->done = std::move(done);
    const QString host = transfer->host;
    const quint64 id = m_nextId++;
    updateHold();
    transfer->heldAtFetch = heldMs();
    m_transfers.emplace(id, std::move(transfer));
    m_hosts[host].waiting.push_back(id);
    if (!m_tick.isActive())
        m_tick.start();
    startWaiting(host);
}

void ImageFetcher::setBacklog(std::shared_ptr<const std::atomic<qint64>> bytes, qint64 ceiling)
{
    m_backlog = std::move(bytes);
    m_backlogCeiling = ceiling;
}

bool ImageFetcher::held() const
{
    return m_backlog && m_backlog->load(std::memory_order_relaxed) >= m_backlogCeiling;
}

qint64 ImageFetcher::heldMs() const
{
    return m_heldMs + (m_heldSince.isValid() ? m_heldSince.elapsed() : 0);
}

void ImageFetcher::updateHold()
{
    const bool now = held();
    if (now && !m_heldSince.isValid()) {
        m_heldSince.start();
    } else if (!now && m_heldSince.isValid()) {
        m_heldMs += m_heldSince.elapsed();
        m_heldSince.invalidate();
    }
}

QString ImageFetcher::endedEarly(const Transfer &t) const
{
    if (t.cancelled && t.cancelled->load(std::memory_order_relaxed))
        return QStringLiteral("cancelled");
    const qint64 held = t.get ? t.heldBeforeStart : heldMs() - t.heldAtFetch;
    if ((t.limits.deadline + held).hasExpired())
        return t.get && t.get->isWaiting()
                   ? QStringLiteral("took longer than %1 ms (waiting for room beside other "
                                    "pictures being fetched)")
                         .arg(t.limits.timeLimitMs)
                   : QStringLiteral("took longer than %1 ms").arg(t.limits.timeLimitMs);
    return {};
}

void ImageFetcher::startWaiting(const QString &hostKey)
{
    updateHold();
    auto host = m_hosts.find(hostKey);
    while (host != m_hosts.end() && host->active < kConnectionsPerHost && !host->waiting.empty()) {
        const quint64 id = host->waiting.back();
        Transfer &transfer = *m_transfers.at(id);
        const QString why = endedEarly(transfer);
        if (why.isEmpty() && held())
            break;
        if (why.isEmpty()) {
            host->waiting.pop_back();
            transfer.heldBeforeStart = heldMs() - transfer.heldAtFetch;
            ++host->active;
            start(id);
            host = m_hosts.find(hostKey);
            continue;
        }
        // Never sent: ended here rather than through fail(), which would come back here.
        std::unique_ptr<Transfer> gone = remove(id);
        gone->done({}, why + QLatin1String(" (waiting for the host)"));
        host = m_hosts.find(hostKey);
    }
    if (host != m_hosts.end() && host->active == 0 && host->waiting.empty())
        m_hosts.erase(host);
}

void ImageFetcher::start(quint64 id)
{
    Transfer &t = *m_transfers.at(id);
    // In line from its first connection; a redirect keeps its place and starts from nothing.
    m_budget.hold(id, 0);
    t.get = std::make_unique<HttpGet>(t.url, t.limits.maxBytes, kReadAheadBytes);
    t.get->setMayHold([this, id](qint64 bytes) { return m_budget.hold(id, bytes); });
    t.get->start(
        [this, id] { progressed(id); },
        [this, id](const QString &error, const QUrl &redirect) { ended(id, error, redirect); });
}

void ImageFetcher::progressed(quint64 id)
{
    auto it = m_transfers.find(id);
    if (it == m_transfers.end() || !it->second->get)
        return;
    Transfer &t = *it->second;
    // The rate is measured from the first byte of the body: how long a server takes to start
    // answering is bounded by the picture's deadline alone.
    if (!t.window.isValid() && !t.get->body().isEmpty()) {
        t.window.start();
        // After a wait for room, from what it held then.
        t.windowStartBytes = t.waited ? t.get->body().size() : 0;
        t.waited = false;
    }
}

void ImageFetcher::ended(quint64 id, const QString &error, const QUrl &redirect)
{
    auto it = m_transfers.find(id);
    if (it == m_transfers.end() || !it->second->get)
        return;
    Transfer &t = *it->second;
    if (!error.isEmpty()) {
        fail(id, error);
        return;
    }
    if (redirect.isEmpty()) {
        succeed(id);
        return;
    }
    if (!redirect.isValid() || !mayRedirect(t.url, redirect)) {
        fail(id, QStringLiteral("redirected to an address it may not go to"));
        return;
    }
    if (++t.redirects > kMaxRedirects) {
        fail(id, QStringLiteral("redirected more than %1 times").arg(kMaxRedirects));
        return;
    }
    // On the same connection slot of the host first asked, within the same time.
    t.get.release()->deleteLater();
    t.url = redirect;
    t.window.invalidate();
    t.windowStartBytes = 0;
    start(id);
}

void ImageFetcher::fail(quint64 id, const QString &error)
{
    std::unique_ptr<Transfer> transfer = remove(id);
    if (!transfer)
        return;
    transfer->done({}, error);
    startWaiting(transfer->host);
}

void ImageFetcher::succeed(quint64 id)
{
    auto it = m_transfers.find(id);
    if (it == m_transfers.end() || !it->second->get)
        return;
    const QByteArray body = it->second->get->takeBody();
    std::unique_ptr<Transfer> transfer = remove(id);
    transfer->done(body, {});
    startWaiting(transfer->host);
}

std::unique_ptr<ImageFetcher::Transfer> ImageFetcher::remove(quint64 id)
{
    auto it = m_transfers.find(id);
    if (it == m_transfers.end())
        return {};
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    m_transfers.erase(it);
    auto host = m_hosts.find(transfer->host);
    if (host != m_hosts.end()) {
        if (transfer->get) {
            --host->active;
        } else {
            auto waiting = std::find(host->waiting.begin(), host->waiting.end(), id);
            if (waiting != host->waiting.end())
                host->waiting.erase(waiting);
        }
    }
    if (transfer->get) {
        // At once: nothing more is read from its connection. Deleted later: this may run
        // inside one of its own callbacks.
        transfer->get->stop();
        transfer->get.release()->deleteLater();
    }
    // Its bytes, or its place at the head of the line, may be what another waits for.
    m_budget.leave(id);
    resumeWaitingSoon();
    if (m_transfers.empty())
        m_tick.stop();
    return transfer;
}

void ImageFetcher::tick()
{
    updateHold();
    std::vector<std::pair<quint64, QString>> ending;
    for (const auto &[id, transfer] : m_transfers) {
        Transfer &t = *transfer;
        // Waiting for room reads nothing: not a slow reply. Its rate counts again once it reads.
        if (t.get && t.get->isWaiting()) {
            t.window.invalidate();
            t.waited = true;
        }
        QString why = endedEarly(t);
        if (why.isEmpty() && t.get && t.window.isValid() &&
            t.window.elapsed() >= t.limits.slowGraceMs) {
            const qint64 ms = t.window.elapsed();
            const qint64 got = t.get->body().size() - t.windowStartBytes;
            if (got * 1000 < kMinBytesPerSecond * ms)
                why = QStringLiteral("too slow (%1 bytes in %2 ms)").arg(got).arg(ms);
        }
        if (!why.isEmpty())
            ending.emplace_back(id, why);
    }
    for (const auto &[id, why] : ending)
        fail(id, why);
    // A new window for every reply whose last one is over.
    for (const auto &[id, transfer] : m_transfers) {
        Transfer &t = *transfer;
        if (t.get && t.window.isValid() && t.window.elapsed() >= t.limits.slowGraceMs) {
            t.window.restart();
            t.windowStartBytes = t.get->body().size();
        }
    }
    resumeWaiting();
    // Let out what the backlog held back, and end what waited too long.
    if (!held()) {
        const QStringList hosts = m_hosts.keys();
        for (const QString &host : hosts)
            startWaiting(host);
    }
}

void ImageFetcher::resumeWaitingSoon()
{
    if (m_resumeQueued)
        return;
    m_resumeQueued = true;
    // Not from inside remove(): a reply that resumes may end and remove another.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resumeQueued = false;
            resumeWaiting();
        },
        Qt::QueuedConnection);
}

void ImageFetcher::resumeWaiting()
{
    std::vector<quint64> waiting;
    for (const auto &[id, transfer] : m_transfers)
        if (transfer->get && transfer->get->isWaiting())
            waiting.push_back(id);
    // Oldest first; each may end others as it goes.
    for (const quint64 id : waiting) {
        const auto it = m_transfers.find(id);
        if (it == m_transfers.end() || !it->second->get)
            continue;
        Transfer &t = *it->second;
        // Its rate is measured afresh from what it reads now.
        t.window.invalidate();
        t.waited = true;
        t.get->resume();
    }
}

} // namespace platform
