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

} // namespace platform
