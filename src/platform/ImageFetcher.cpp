#include "ImageFetcher.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// How often deadlines, cancellations and rates are looked at.
constexpr int kTickMs = 100;

// Qt's network access shares connections by scheme, host and port.
QString hostOf(const QUrl &url)
{
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    return url.scheme().toLower() + QLatin1String("://") + url.host(QUrl::FullyEncoded) +
           QLatin1Char(':') + QString::number(url.port(secure ? 443 : 80));
}

QString tooLarge(qint64 limit)
{
    return QStringLiteral("larger than %1 bytes").arg(limit);
}

} // namespace

ImageFetcher::ImageFetcher(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &ImageFetcher::tick);
}

ImageFetcher::~ImageFetcher()
{
    for (auto &[id, transfer] : m_transfers) {
        if (QNetworkReply *reply = transfer->reply) {
            disconnect(reply, nullptr, this, nullptr);
            reply->abort();
            delete reply;
        }
    }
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
    const qint64 held = t.reply ? t.heldBeforeStart : heldMs() - t.heldAtFetch;
    if ((t.limits.deadline + held).hasExpired())
        return QStringLiteral("took longer than %1 ms").arg(t.limits.timeLimitMs);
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
            start(id);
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
    Transfer &transfer = *m_transfers.at(id);
    QNetworkRequest request(transfer.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    // Unbounded unless set: Qt would read an endless reply as fast as it comes.
    reply->setReadBufferSize(kReadAheadBytes);
    transfer.reply = reply;
    ++m_hosts[transfer.host].active;
    connect(reply, &QNetworkReply::requestSent, this, [this, id] {
        auto it = m_transfers.find(id);
        if (it == m_transfers.end())
            return;
        it->second->window.start();
        it->second->windowStartBytes = it->second->body.size();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, id] {
        auto it = m_transfers.find(id);
        if (it == m_transfers.end())
            return;
        Transfer &t = *it->second;
        bool known = false;
        const qint64 length =
            t.reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > t.limits.maxBytes)
            fail(id, tooLarge(t.limits.maxBytes));
        else if (known && length > t.body.capacity())
            t.body.reserve(qsizetype(length));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, id] { take(id); });
    connect(reply, &QNetworkReply::finished, this, [this, id] { replyFinished(id); });
}

void ImageFetcher::take(quint64 id)
{
    auto it = m_transfers.find(id);
    if (it == m_transfers.end() || !it->second->reply)
        return;
    Transfer &t = *it->second;
    for (;;) {
        const qint64 available = t.reply->bytesAvailable();
        if (available <= 0)
            return;
        // One byte past the cap tells a reply over it.
        const qint64 want = qMin(available, t.limits.maxBytes + 1 - t.body.size());
        const qsizetype at = t.body.size();
        t.body.resize(at + qsizetype(want));
        const qint64 got = t.reply->read(t.body.data() + at, want);
        t.body.resize(at + qsizetype(qMax<qint64>(0, got)));
        if (t.body.size() > t.limits.maxBytes) {
            fail(id, tooLarge(t.limits.maxBytes));
            return;
        }
        if (got <= 0)
            return;
    }
}

void ImageFetcher::replyFinished(quint64 id)
{
    take(id);
    auto it = m_transfers.find(id);
    if (it == m_transfers.end())
        return;
    QNetworkReply *reply = it->second->reply;
    if (reply->error() != QNetworkReply::NoError)
        fail(id, reply->errorString());
    else
        succeed(id);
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
    std::unique_ptr<Transfer> transfer = remove(id);
    if (!transfer)
        return;
    transfer->done(transfer->body, {});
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
        if (transfer->reply) {
            --host->active;
        } else {
            auto waiting = std::find(host->waiting.begin(), host->waiting.end(), id);
            if (waiting != host->waiting.end())
                host->waiting.erase(waiting);
        }
    }
    if (QNetworkReply *reply = transfer->reply) {
        disconnect(reply, nullptr, this, nullptr);
        // At once, on the reply's own thread: Qt stops reading and drops the connection.
        reply->abort();
        reply->deleteLater();
        transfer->reply = nullptr;
    }
    if (m_transfers.empty())
        m_tick.stop();
    return transfer;
}

void ImageFetcher::tick()
{
    updateHold();
    std::vector<std::pair<quint64, QString>> ending;
    for (const auto &[id, transfer] : m_transfers) {
        const Transfer &t = *transfer;
        QString why = endedEarly(t);
        if (why.isEmpty() && t.reply && t.window.isValid() &&
            t.window.elapsed() >= t.limits.slowGraceMs) {
            const qint64 ms = t.window.elapsed();
            const qint64 got = t.body.size() + t.reply->bytesAvailable() - t.windowStartBytes;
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
        if (t.reply && t.window.isValid() && t.window.elapsed() >= t.limits.slowGraceMs) {
            t.window.restart();
            t.windowStartBytes = t.body.size() + t.reply->bytesAvailable();
        }
    }
    // Let out what the backlog held back, and end what waited too long.
    if (!held()) {
        const QStringList hosts = m_hosts.keys();
        for (const QString &host : hosts)
            startWaiting(host);
    }
}

} // namespace platform
