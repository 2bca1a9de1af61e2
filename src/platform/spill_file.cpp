/*
 * Creates unnamed temporary files, moves data in and out at explicit offsets, and gives their
 * space back by range or by closing. A file is just a descriptor and the size appended so far,
 * with -1 meaning closed. Appending goes through the positioned write and alone advances the size.
 * Free-space queries stand apart and change nothing.
 */
#include "platform/spill_file.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "platform/environment.hpp"
#include "platform/positioned_io.hpp"

SpillFile::~SpillFile() {
  if (fd >= 0) close(fd);
}

void closeSpillFile(SpillFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  file.size = 0;
}

void closeSpillFileAside(SpillFile& file, BackgroundThread& thread, ThreadControl& control) {
  // The descriptor is copied out and the file marked closed before the thread starts, so the
  // caller may reuse or destroy the file while the close is pending, and nothing closes it twice.
  const int fd = file.fd;
  file.fd = -1;
  file.size = 0;
  if (fd < 0) return;
  if (thread.start(control, [fd] { close(fd); }) != 0) close(fd);
}

void closeSpillFilesAside(SpillFile* files, std::size_t count, BackgroundThread& thread,
                          ThreadControl& control) {
  try {
    std::vector<int> fds;
    for (std::size_t k = 0; k < count; ++k) {
      if (files[k].fd >= 0) fds.push_back(files[k].fd);
    }
    // The list and its copy in the closure are made before any file is marked closed; if memory
    // runs out here, the files still hold their descriptors for the loop at the end.
    const auto closeAll = [fds] {
      for (const int fd : fds) close(fd);
    };
    for (std::size_t k = 0; k < count; ++k) {
      files[k].fd = -1;
      files[k].size = 0;
    }
    if (thread.start(control, closeAll) != 0) closeAll();
    return;
  } catch (const std::bad_alloc&) {
  }
  // Without the memory to hand them over, here.
  for (std::size_t k = 0; k < count; ++k) closeSpillFile(files[k]);
}

std::string spillDirectory() {
  const auto value = environmentValue("TMPDIR");
  if (value && !value->empty()) return std::string(*value);
  return "/tmp";
}

bool createSpillFile(SpillFile& file, const std::string& directory) {
  // A file without a name where the file system can make one; else a named
  // one whose name goes at once.
  int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errors mean that unnamed files are not supported here; others, such as EACCES, are
  // returned without a second try.
  if (fd < 0 && (errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL)) {
    std::string pattern = directory + "/.tarvex-spill-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0 && unlink(name.data()) != 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return false;
    }
  }
  if (fd < 0) return false;
  // The previous descriptor goes only once the new one exists, so a failed creation leaves the
  // file as it was.
  if (file.fd >= 0) close(file.fd);
  file.fd = fd;
  file.size = 0;
  return true;
}

bool writeSpill(const SpillFile& file, const void* data, std::uint64_t count,
                std::uint64_t offset) {
  return writeAllAt(file.fd, data, count, offset, ENOSPC);
}

bool appendSpill(SpillFile& file, const void* data, std::uint64_t count) {
  // The size moves only after a full write: at 4096, appending 100 bytes gives 4196, while a
  // failure stays at 4096 and the next append overwrites the partial bytes.
  if (!writeSpill(file, data, count, file.size)) return false;
  file.size += count;
  return true;
}

bool readSpill(const SpillFile& file, void* data, std::uint64_t count, std::uint64_t offset) {
  return readAllAt(file.fd, data, count, offset, EIO);
}

void adviseSpillRange(const SpillFile& file, std::uint64_t offset, std::uint64_t count) {
  // To posix_fadvise a length of 0 means everything up to the end of the file.
  if (count == 0) return;
  // Only advice: where it is not taken, the bytes are read when asked for.
  static_cast<void>(posix_fadvise(file.fd, static_cast<off_t>(offset), static_cast<off_t>(count),
                                  POSIX_FADV_WILLNEED));
}

void releaseSpillRange(const SpillFile& file, std::uint64_t offset, std::uint64_t count) {
  if (count == 0) return;
  // Not every file system can punch holes; the space then stays taken.
  static_cast<void>(fallocate(file.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                              static_cast<off_t>(offset), static_cast<off_t>(count)));
}

std::uint64_t freeBytesIn(const std::string& directory) {
  struct statfs facts {};
  if (statfs(directory.c_str(), &facts) != 0) return ~std::uint64_t{0};
  const auto blockBytes = static_cast<std::uint64_t>(facts.f_bsize);
  const auto freeBlocks = static_cast<std::uint64_t>(facts.f_bavail);
  if (blockBytes == 0) return ~std::uint64_t{0};
  // Tested by division because the product could wrap: with 4096-byte blocks, 2^52 free blocks
  // would multiply to 0, so the result is capped instead.
  return freeBlocks > ~std::uint64_t{0} / blockBytes ? ~std::uint64_t{0} : freeBlocks * blockBytes;
}

bool spillRoomToSpare(const SpillFile& file, std::uint64_t bytes) {
  struct statfs facts {};
  if (fstatfs(file.fd, &facts) != 0) return false;
  if (facts.f_type == TMPFS_MAGIC || facts.f_type == RAMFS_MAGIC) return false;
  const auto blockBytes = static_cast<std::uint64_t>(facts.f_bsize);
  const auto freeBlocks = static_cast<std::uint64_t>(facts.f_bavail);
  // The division rounds down and the comparison is strict: for 10000 bytes and 4096-byte blocks it
  // needs more than 2 blocks, and 3 hold 12288.
  return blockBytes != 0 && freeBlocks > bytes / blockBytes;
}
