#include "platform/memory.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#if defined(TARVEX_ALLOCATION_FAULTS)
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#endif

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
  if (allocationFails()) {
    errno = ENOMEM;
    return nullptr;
  }
  bytes = mappedBytes(bytes);
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  adviseHugePages(block, bytes);
  return block;
}

void* growBulk(void* block, std::size_t oldBytes, std::size_t newBytes) {
  if (block == nullptr) return allocateBulk(newBytes);
  if (allocationFails()) {
    errno = ENOMEM;
    return nullptr;
  }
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

namespace {

std::size_t wholePages(std::size_t bytes) {
  const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return bytes & ~(pageSize - 1);
}

}  // namespace

void releaseBulkFront(void* block, std::size_t given, std::size_t more) {
  const std::size_t from = wholePages(given);
  const std::size_t to = wholePages(given + more);
  if (block != nullptr && from < to) munmap(static_cast<char*>(block) + from, to - from);
}

void releaseBulkRest(void* block, std::size_t bytes, std::size_t front) {
  const std::size_t whole = wholePages(front);
  const std::size_t mapped = mappedBytes(bytes);
  if (block != nullptr && whole < mapped) munmap(static_cast<char*>(block) + whole, mapped - whole);
}

void discardPages(void* block, std::size_t bytes) {
  const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + pageSize - 1) & ~(pageSize - 1);
  const std::uintptr_t end = (start + bytes) & ~(pageSize - 1);
  if (block != nullptr && first < end) {
    madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
  }
}

#if defined(TARVEX_ALLOCATION_FAULTS)

namespace {

// The switch: the phase and the ordinal of the allocation to fail, read from
// the environment once; the phase the run is in; the allocations counted in
// it. Worker threads allocate too, hence the atomics.
struct FaultPlan {
  char phase[32] = {};
  unsigned long ordinal = 0;  // 0: no fault planned
};

FaultPlan& plan() {
  static FaultPlan faults;
  return faults;
}

std::atomic<const char*> currentPhase{"start"};
std::atomic<unsigned long> madeInPhase{0};
std::atomic<bool> planRead{false};

void readPlan() {
  FaultPlan& faults = plan();
  const char* value = std::getenv("TARVEX_FAIL_ALLOCATION");
  if (value != nullptr) {
    const char* colon = std::strchr(value, ':');
    const std::size_t length =
        colon == nullptr ? std::strlen(value) : static_cast<std::size_t>(colon - value);
    if (length < sizeof faults.phase) {
      std::memcpy(faults.phase, value, length);
      faults.ordinal = colon == nullptr ? 1 : std::strtoul(colon + 1, nullptr, 10);
    }
  }
}

}  // namespace

// With TARVEX_PAUSE_PHASE=<phase>:<file>, the run stops as it enters that
// phase: it creates the file and goes on once the file is gone (after a
// minute at the latest), so that a test can change the inputs in between.
void pauseAtPhase(const char* phase) {
  const char* value = std::getenv("TARVEX_PAUSE_PHASE");
  if (value == nullptr) return;
  const char* colon = std::strchr(value, ':');
  if (colon == nullptr ||
      std::strncmp(value, phase, static_cast<std::size_t>(colon - value)) != 0 ||
      phase[colon - value] != '\0') {
    return;
  }
  const int fd = open(colon + 1, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  close(fd);
  for (int waited = 0; waited < 60000 && access(colon + 1, F_OK) == 0; ++waited) usleep(1000);
}

void enterAllocationPhase(const char* phase) {
  madeInPhase.store(0);
  currentPhase.store(phase);
  pauseAtPhase(phase);
}

bool allocationFails() {
  // The first allocations come before main, on one thread.
  if (!planRead.load(std::memory_order_acquire)) {
    readPlan();
    planRead.store(true, std::memory_order_release);
  }
  const FaultPlan& faults = plan();
  if (faults.ordinal == 0 || std::strcmp(faults.phase, currentPhase.load()) != 0) return false;
  return madeInPhase.fetch_add(1) + 1 == faults.ordinal;
}

// Every operator new of the program passes the switch: the plain and array
// forms throw, the nothrow forms return nullptr.
void* operator new(std::size_t bytes) {
  if (allocationFails()) throw std::bad_alloc();
  if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
  throw std::bad_alloc();
}

void* operator new[](std::size_t bytes) { return ::operator new(bytes); }

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  if (allocationFails()) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept {
  return ::operator new(bytes, tag);
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

#endif
