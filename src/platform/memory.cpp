#include "platform/memory.hpp"

#include <sys/mman.h>

#include <cerrno>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

void adviseHugePages(void* block, std::size_t bytes) {
  if (bytes >= kHugePage) madvise(block, bytes, MADV_HUGEPAGE);
}

}  // namespace

void* allocateBulk(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  adviseHugePages(block, bytes);
  return block;
}

void* growBulk(void* block, std::size_t oldBytes, std::size_t newBytes) {
  if (block == nullptr) return allocateBulk(newBytes);
  if (oldBytes == 0) oldBytes = 1;
  void* moved = mremap(block, oldBytes, newBytes, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return nullptr;
  adviseHugePages(moved, newBytes);
  return moved;
}

void releaseBulk(void* block, std::size_t bytes) {
  if (block != nullptr) munmap(block, bytes == 0 ? 1 : bytes);
}
