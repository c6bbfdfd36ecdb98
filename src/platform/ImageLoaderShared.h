#pragma once

// What the image loader's worker threads may touch after the loader is gone; only the loader
// (and its test support) includes this.

#include "DecodeBudget.h"
#include "ImageLoader.h"

#include <QMutex>

#include <atomic>

namespace platform {

struct ImageLoader::Shared
{
    QMutex mutex;
    ImageLoader *owner = nullptr;
    DecodeBudget budget{kDecodeBudgetBytes};
    // Bytes fetched over the network and not yet decoded.
    std::atomic<qint64> backlog{0};
};

} // namespace platform
