/*
 * Keeps one process-wide atomic flag that any thread may set or read; nothing here clears it.
 */
#include "LeftBehind.h"

#include <atomic>

namespace base {

namespace {
std::atomic<bool> g_leftBehind{false};
} // namespace

void markThreadLeftBehind()
{
    g_leftBehind = true;
}

bool threadLeftBehind()
{
    return g_leftBehind;
}

} // namespace base
