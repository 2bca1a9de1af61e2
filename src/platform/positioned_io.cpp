/*
 * Both functions hand one shared loop a lambda around pwrite or pread, so retries, errors and
 * stalls are handled in one place. The position goes along with each call, so the descriptor's own
 * file offset is not moved.
 */
#include "platform/positioned_io.hpp"

#include <unistd.h>

#include <cerrno>

namespace {

template <typename Bytes, typename Call>
bool transferAll(Bytes* data, std::uint64_t count, std::uint64_t offset, int stalled,
                 const Call& call) {
  Bytes* at = data;
  while (count > 0) {
    const ssize_t moved = call(at, count, static_cast<off_t>(offset));
    if (moved < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (moved == 0) {
      errno = stalled;
      return false;
    }
    // Pointer, count and offset advance together: with 10 bytes wanted at offset 100 and 4 moved,
    // the next call asks for 6 at 104.
    at += moved;
    count -= static_cast<std::uint64_t>(moved);
    offset += static_cast<std::uint64_t>(moved);
  }
  return true;
}

}  // namespace

bool writeAllAt(int fd, const void* data, std::uint64_t count, std::uint64_t offset, int stalled) {
  return transferAll(static_cast<const char*>(data), count, offset, stalled,
                     [&](const char* at, std::uint64_t n, off_t where) {
                       return pwrite(fd, at, n, where);
                     });
}

bool readAllAt(int fd, void* data, std::uint64_t count, std::uint64_t offset, int stalled) {
  return transferAll(static_cast<char*>(data), count, offset, stalled,
                     [&](char* at, std::uint64_t n, off_t where) {
                       return pread(fd, at, n, where);
                     });
}
