// Bulk memory: zero-filled blocks taken straight from the operating system,
// with transparent huge pages asked for, for the few large buffers and arrays
// of a run. A failure returns nullptr with errno set.
#ifndef PLATFORM_MEMORY_HPP
#define PLATFORM_MEMORY_HPP

#include <cstddef>

void* allocateBulk(std::size_t bytes);

// Enlarges a block from allocateBulk; its contents move with it and the new
// bytes are zero. On failure the old block stays valid.
void* growBulk(void* block, std::size_t oldBytes, std::size_t newBytes);

void releaseBulk(void* block, std::size_t bytes);

#endif  // PLATFORM_MEMORY_HPP
