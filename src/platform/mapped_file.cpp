/*
 * Maps files for reading and keeps a fixed table of watches that a SIGBUS handler searches by
 * address. mapFile fills a free watch, the handler marks it when a page can no longer be read, and
 * the cut-short questions combine that mark with a fresh fstat. Changes to the table are made
 * under one mutex; the handler cannot take it and reads only the atomic fields. A file must be
 * asked about before unmapFile, which gives up its watch and with it the record of a cut.
 */
#include "platform/mapped_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace {

// What the fault handler must reach: the place of every watched mapping,
// and whether a page of it faulted. A watch is free while `end` is 0.
struct Watch {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
  int fd = -1;             // a descriptor of the file, to take its size again
  std::uint64_t size = 0;  // the file's size when it was mapped
  timespec modified{};     // and the time it was last written then
};

Watch watches[kMostMappedFiles];
std::atomic<std::uintptr_t> pageBytes{4096};
std::mutex watchChanges;
// Guarded by watchChanges, which mapFile holds when it calls installHandler.
bool handlerInstalled = false;

void onBusError(int, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Watch& watch : watches) {
    if (at < watch.begin.load(std::memory_order_acquire) ||
        at >= watch.end.load(std::memory_order_acquire)) {
      continue;
    }
    // Rounds down to the start of the page, which works because page sizes are powers of two: with
    // 4096, 0x12345 becomes 0x12000.
    const std::uintptr_t page = at & ~(pageBytes.load(std::memory_order_relaxed) - 1);
    // MAP_FIXED puts the zero page exactly over the faulting one; the rest of the mapping keeps
    // showing the file.
    void* zeros = mmap(reinterpret_cast<void*>(page), pageBytes.load(std::memory_order_relaxed),
                       PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      watch.cut.store(true, std::memory_order_release);
      return;  // the read is made again, and finds zero bytes
    }
  }
  // No mapped file's page: the fault ends the process as it would have.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  // On return the faulting access is made again, and this time the default action ends the
  // process.
  sigaction(SIGBUS, &standard, nullptr);
}

bool installHandler() {
  if (handlerInstalled) return true;
  // Stored before the handler is installed, since the handler computes with it.
  pageBytes.store(static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)), std::memory_order_relaxed);
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, nullptr) != 0) return false;
  handlerInstalled = true;
  return true;
}

// Rounds up to whole pages, as the mapping itself does: with pages of 4096, 5000 bytes give 8192.
std::uint64_t mappedBytes(std::uint64_t size) {
  const std::uint64_t page = pageBytes.load(std::memory_order_relaxed);
  return (size + page - 1) / page * page;
}

}  // namespace

bool mapFile(int fd, std::uint64_t size, MappedFile& mapped) {
  mapped = MappedFile{};
  if (size == 0) {
    errno = EINVAL;
    return false;
  }
  const std::lock_guard<std::mutex> lock(watchChanges);
  if (!installHandler()) return false;
  Watch* free = nullptr;
  for (Watch& watch : watches) {
    if (watch.end.load(std::memory_order_relaxed) == 0) {
      free = &watch;
      break;
    }
  }
  if (free == nullptr) {
    errno = EMFILE;
    return false;
  }
  // With a descriptor of its own the watch can still check the file after the caller has closed
  // `fd`.
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  struct stat facts {};
  // The time is taken before the mapping is made, so a write between the two already shows as a
  // change.
  if (fstat(own, &facts) != 0) {
    // close may overwrite errno, so the reason for the failure is saved around it.
    const int error = errno;
    close(own);
    errno = error;
    return false;
  }
  void* bytes = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, own, 0);
  if (bytes == MAP_FAILED) {
    const int error = errno;
    close(own);
    errno = error;
    return false;
  }
  free->fd = own;
  free->size = size;
  free->modified = facts.st_mtim;
  free->cut.store(false, std::memory_order_relaxed);
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes);
  free->begin.store(begin, std::memory_order_release);
  // Stored last: while `end` is 0 no address falls inside the watch, so the handler never matches
  // a half-filled one.
  free->end.store(begin + mappedBytes(size), std::memory_order_release);
  mapped.bytes = static_cast<const char*>(bytes);
  mapped.size = size;
  mapped.watch = static_cast<int>(free - watches);
  return true;
}

namespace {

bool cutShort(const Watch& watch) {
  if (watch.cut.load(std::memory_order_acquire)) return true;
  struct stat facts {};
  // A file that can no longer be examined counts as cut short.
  return fstat(watch.fd, &facts) != 0 || static_cast<std::uint64_t>(facts.st_size) < watch.size ||
         facts.st_mtim.tv_sec != watch.modified.tv_sec ||
         facts.st_mtim.tv_nsec != watch.modified.tv_nsec;
}

}  // namespace

bool mappedFileCutShort(const MappedFile& mapped) {
  if (mapped.watch < 0) return false;
  const std::lock_guard<std::mutex> lock(watchChanges);
  return cutShort(watches[mapped.watch]);
}

bool anyMappedFileCutShort() {
  const std::lock_guard<std::mutex> lock(watchChanges);
  for (const Watch& watch : watches) {
    if (watch.end.load(std::memory_order_relaxed) != 0 && cutShort(watch)) return true;
  }
  return false;
}

void unmapFile(MappedFile& mapped) {
  // A mapping that was never made or is already ended has watch -1, so a second call does nothing.
  if (mapped.watch >= 0) {
    const std::lock_guard<std::mutex> lock(watchChanges);
    Watch& watch = watches[mapped.watch];
    // The watch ends before the memory is released; otherwise a fault in something mapped later at
    // the same addresses would be taken for this file's.
    watch.end.store(0, std::memory_order_release);
    watch.begin.store(0, std::memory_order_release);
    close(watch.fd);
    watch.fd = -1;
    munmap(const_cast<char*>(mapped.bytes), static_cast<std::size_t>(mapped.size));
  }
  mapped = MappedFile{};
}
