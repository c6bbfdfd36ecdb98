// Large picture buffers go back to the system when freed: the threshold set at start-up holds,
// where glibc would otherwise raise it after the first large free and keep later buffers.

#include "shell/Allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

TEST(Allocator, LargeBuffersStayMappedAfterTheFirstIsFreed)
{
#if defined(__GLIBC__)
    Allocator::tuneForPictures();
    const size_t bytes = 16 * 1024 * 1024; // one decoded 2-megapixel photo and a bit
    void *first = std::malloc(bytes);
    ASSERT_NE(first, nullptr);
    std::free(first);
    const int before = mallinfo2().hblks;
    void *second = std::malloc(bytes);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(mallinfo2().hblks, before + 1) << "the second buffer came from the heap";
    std::free(second);
#else
    GTEST_SKIP() << "not glibc";
#endif
}
