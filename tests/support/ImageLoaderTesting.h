#pragma once

// Lowers an image loader's limits so that tests show them without reading 32 MiB or waiting
// 15 s. Test code only: the desk runs with the loader's own limits.

#include "platform/ImageLoader.h"

namespace platform {

class ImageLoaderTesting
{
public:
    static void setMaxImageBytes(ImageLoader &loader, qint64 bytes);
    // Zero or less: the loader's own.
    static void setTimeLimit(ImageLoader &loader, int milliseconds);
    // How long a reply may take to show that it comes faster than a trickle; zero or less: the
    // fetcher's own.
    static void setSlowReplyGrace(ImageLoader &loader, int milliseconds);
    static void setDecodeBudget(ImageLoader &loader, qint64 bytes);
    // What the replies being read may hold together, from the next picture asked for; zero or
    // less: the fetcher's own.
    static void setDownloadBudget(ImageLoader &loader, qint64 bytes);
    // How long an address that failed on the way is left alone; zero or less: the loader's own.
    static void setRetryAfter(ImageLoader &loader, int milliseconds);
    // As if the time had passed: every address that failed on the way may be asked for again
    // (those refused for good stay refused).
    static void expireFailures(ImageLoader &loader);
};

} // namespace platform
