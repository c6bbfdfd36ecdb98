#include "Allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Allocator {

void tuneForPictures()
{
#if defined(__GLIBC__)
    // By default glibc raises this threshold after the first such buffer is freed and keeps the
    // next ones in per-thread arenas, where the process holds the largest decode of every
    // worker long after: 500 MB instead of 350 for 40 progressive photos.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

} // namespace Allocator
