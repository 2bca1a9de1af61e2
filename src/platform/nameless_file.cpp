/*
 * Keeps bytes in a temporary file that no directory lists, reached through one owned descriptor.
 * openNamelessFile must succeed before the other calls. appendBytes then writes at the
 * descriptor's own position while readBytesAt names its offset, so a read does not move the place
 * where the next append lands.
 */
#include "platform/nameless_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/environment.hpp"

NamelessFile::~NamelessFile() {
  if (fd >= 0) close(fd);
}

bool openNamelessFile(NamelessFile& file) {
  const std::optional<std::string_view> variable = environmentValue("TMPDIR");
  const std::string directory =
      variable && !variable->empty() ? std::string(*variable) : std::string("/tmp");
  file.fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (file.fd >= 0) return true;
  // A file system without nameless files: a named one, its name removed at once.
  std::string pattern = directory + "/tarvex-XXXXXX";
  // mkostemp puts the chosen letters into `pattern` itself, so the unlink below removes the name
  // really created.
  file.fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (file.fd < 0) return false;
  unlink(pattern.c_str());
  return true;
}

bool appendBytes(NamelessFile& file, const char* bytes, std::uint64_t count) {
  while (count > 0) {
    const ssize_t wrote = write(file.fd, bytes, static_cast<std::size_t>(count));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the bytes; the rest is offered again.
    bytes += wrote;
    count -= static_cast<std::uint64_t>(wrote);
  }
  return true;
}

std::int64_t readBytesAt(const NamelessFile& file, char* bytes, std::uint64_t count,
                         std::uint64_t offset) {
  std::uint64_t total = 0;
  while (total < count) {
    const ssize_t got = pread(file.fd, bytes + total, static_cast<std::size_t>(count - total),
                              static_cast<off_t>(offset + total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
  }
  return static_cast<std::int64_t>(total);
}
