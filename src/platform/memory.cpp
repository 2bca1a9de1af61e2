#include "platform/memory.hpp"

#include <sys/mman.h>

#include <cerrno>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

void adviseHugePages(void* block, std::size_t bytes) {
  if (bytes >= kHugePage) madvise(block, bytes, MADV_HUGEPAGE);
}

// Large blocks are whole huge pages long: the system then places them on a
// huge-page boundary, so that every part of them can be a huge page.
std::size_t mappedBytes(std::size_t bytes) {
  if (bytes == 0) return 1;
  if (bytes < kHugePage) return bytes;
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

}  // namespace

void* allocateBulk(std::size_t bytes) {
  bytes = mappedBytes(bytes);
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  adviseHugePages(block, bytes);
  return block;
}

void* growBulk(void* block, std::size_t oldBytes, std::size_t newBytes) {
  if (block == nullptr) return allocateBulk(newBytes);
  oldBytes = mappedBytes(oldBytes);
  newBytes = mappedBytes(newBytes);
  void* moved = mremap(block, oldBytes, newBytes, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return nullptr;
  adviseHugePages(moved, newBytes);
  return moved;
}

void releaseBulk(void* block, std::size_t bytes) {
  if (block != nullptr) munmap(block, mappedBytes(bytes));
}
