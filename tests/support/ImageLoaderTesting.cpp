/*
 * Reaches into an image loader's private limits for tests. Most setters take zero or less to mean
 * the loader's or fetcher's own default. The byte limit is instead clamped to at least zero, and
 * the decode budget is passed straight to the shared budget.
 */
#include "ImageLoaderTesting.h"

#include "platform/ImageFetcher.h"
#include "platform/ImageLoaderShared.h"

namespace platform {

void ImageLoaderTesting::setMaxImageBytes(ImageLoader &loader, qint64 bytes)
{
    loader.m_maxBytes = qMax<qint64>(0, bytes);
}

void ImageLoaderTesting::setTimeLimit(ImageLoader &loader, int milliseconds)
{
    loader.m_timeLimitMs = milliseconds > 0 ? milliseconds : ImageLoader::kTimeLimitMs;
}

void ImageLoaderTesting::setSlowReplyGrace(ImageLoader &loader, int milliseconds)
{
    loader.m_slowGraceMs = milliseconds > 0 ? milliseconds : ImageFetcher::kSlowGraceMs;
}

void ImageLoaderTesting::setDecodeBudget(ImageLoader &loader, qint64 bytes)
{
    loader.m_shared->budget.setCapacity(bytes);
}

void ImageLoaderTesting::setDownloadBudget(ImageLoader &loader, qint64 bytes)
{
    loader.m_downloadBudgetBytes = bytes > 0 ? bytes : ImageFetcher::kDownloadBudgetBytes;
}

void ImageLoaderTesting::setRetryAfter(ImageLoader &loader, int milliseconds)
{
    loader.m_retryAfterMs = milliseconds > 0 ? milliseconds : ImageLoader::kRetryAfterMs;
}

void ImageLoaderTesting::expireFailures(ImageLoader &loader)
{
    const QList<QString> keys = loader.m_failed.keys();
    for (const QString &key : keys) {
        ImageLoader::Failed *failed = loader.m_failed.object(key);
        // A deadline of zero has already passed, so each waiting address may be tried again.
        // Forever deadlines mark addresses refused for good and are left alone. scheduleRetry then
        // lets the loader act on the new deadlines.
        if (failed && !failed->retry.isForever())
            failed->retry = QDeadlineTimer(0);
    }
    loader.scheduleRetry();
}

} // namespace platform
