// Bulk memory: zero-filled blocks taken straight from the operating system,
// with transparent huge pages asked for, for the few large buffers and arrays
// of a run. A failure returns nullptr with errno set.
#ifndef PLATFORM_MEMORY_HPP
#define PLATFORM_MEMORY_HPP

#include <cstddef>

void* allocateBulk(std::size_t bytes);

// Enlarges a block from allocateBulk; its contents move with it and the new
// bytes are zero. On failure the old block stays valid. A smaller size
// shrinks it, keeping its first `newBytes` bytes.
void* growBulk(void* block, std::size_t oldBytes, std::size_t newBytes);

void releaseBulk(void* block, std::size_t bytes);

// A block from allocateBulk given back from its front, memory and address
// space alike (other mappings may then take the place): the first `given`
// bytes were given back, and now `more` behind them (their whole pages).
// Only releaseBulkRest with all the bytes given may release the rest.
void releaseBulkFront(void* block, std::size_t given, std::size_t more);
void releaseBulkRest(void* block, std::size_t bytes, std::size_t front);

// Gives the whole pages inside any block of memory back to the system: they
// read as zero afterwards, and count again only once written. For an array
// whose contents are dead until it is written anew.
void discardPages(void* block, std::size_t bytes);

// Whether what a run holds is given back before the program ends. Once
// every result is closed and the console flushed, a run ends without
// unmapping its bulk blocks or taking down its state: the system takes them
// back with the process anyway, and the last steps would only cost time.
// Builds under the address or thread sanitizer give everything back, so
// that their leak checks see a clean end.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARVEX_GIVES_BACK_AT_END 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(leak_sanitizer)
#define TARVEX_GIVES_BACK_AT_END 1
#endif
#endif
#if defined(TARVEX_GIVES_BACK_AT_END)
inline constexpr bool kGiveBackAtEnd = true;
#else
inline constexpr bool kGiveBackAtEnd = false;
#endif

// A bulk block released when it goes out of scope.
struct Bulk {
  void* block = nullptr;
  std::size_t bytes = 0;
  Bulk() = default;
  Bulk(const Bulk&) = delete;
  Bulk& operator=(const Bulk&) = delete;
  ~Bulk() { release(); }
  bool allocate(std::size_t size) {
    bytes = size;
    block = allocateBulk(size);
    return block != nullptr;
  }
  void release() {
    releaseBulk(block, bytes);
    block = nullptr;
  }
  // Keeps the block for the rest of the process: it is no longer released
  // here. Returns it.
  void* keep() {
    void* kept = block;
    block = nullptr;
    return kept;
  }
  template <typename T>
  T* as() const {
    return static_cast<T*>(block);
  }
};

// The allocation-failure switch of the test builds (configured with
// TARVEX_ALLOCATION_FAULTS): with the environment variable
// TARVEX_FAIL_ALLOCATION=<phase>[:<n>] the n-th allocation (default the
// first) that the run makes while in that phase fails as if the memory were
// exhausted: a bulk block with ENOMEM, an operator new with std::bad_alloc.
// Only that one fails, so that the failure can still be reported. The driver
// names the phases as the run enters them: "start" (before any), "arguments",
// "insert", "reference", "new", "classes", "results". With
// TARVEX_PAUSE_PHASE=<phase>:<file> the run pauses as it enters the phase
// while the file it creates there exists. Release builds have no switch,
// and these calls do nothing.
#if defined(TARVEX_ALLOCATION_FAULTS)
void enterAllocationPhase(const char* phase);
// True when the allocation being made is the one to fail (counts it).
bool allocationFails();
#else
inline void enterAllocationPhase(const char*) {}
inline bool allocationFails() { return false; }
#endif

#endif  // PLATFORM_MEMORY_HPP
