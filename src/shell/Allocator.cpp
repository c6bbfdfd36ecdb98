#include "Allocator.h"

#include <cstdlib> // defines __GLIBC__ on glibc, which the test below needs

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Allocator {

void tuneForPictures()
{
#if defined(__GLIBC__)
    // By default glibc raises this threshold after the first such buffer is freed and keeps the
    // next ones in per-thread arenas, where the process holds the largest decode of every
    // worker long after: 430 MB instead of 250 for 40 progressive photos. At 1 MiB every
    // scan line buffer would be mapped and unmapped too, which doubles the time to show photos.
    mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
#endif
}

} // namespace Allocator
