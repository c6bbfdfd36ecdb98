#pragma once

// Process-wide settings of the memory allocator, made once when the desk starts, before any
// picture is read.

namespace Allocator {

// Large buffers (a decoder's coefficients, a reply's body, a photo being encoded) go straight
// to the system and back when freed.
void tuneForPictures();

} // namespace Allocator
