#include "platform/staged_result.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/positioned_io.hpp"

namespace {

constexpr int kMaxLinkHops = 40;

// Whether the directory part of `path` lies in /proc.
bool directoryInProc(const char* path) {
  char directory[PATH_MAX];
  directoryPartOf(path, directory);
  struct statfs facts {};
  return statfs(directory, &facts) == 0 && facts.f_type == PROC_SUPER_MAGIC;
}

// Whether `name`, or a symbolic link on the way from it, lies in /proc, whose
// links (such as /proc/self/fd/1 behind /dev/stdout) stand for open files,
// not for names.
bool reachedThroughProc(const char* name) {
  char path[PATH_MAX];
  const std::size_t length = std::strlen(name);
  if (length >= PATH_MAX) return false;
  std::memcpy(path, name, length + 1);
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    if (directoryInProc(path)) return true;
    struct stat facts {};
    if (lstat(path, &facts) != 0 || !S_ISLNK(facts.st_mode)) return false;
    if (!followOneLink(path)) return false;
  }
  return false;
}

// Whether the old file's file system takes `length` bytes in it, judged by
// its free space where room cannot be set aside.
bool roomByFreeSpace(int oldFile, const struct stat& old, std::uint64_t length) {
  const std::uint64_t held = static_cast<std::uint64_t>(old.st_blocks) * 512;
  if (length <= held) return true;
  struct statfs facts {};
  // A file system that gives no figures is trusted.
  if (fstatfs(oldFile, &facts) != 0 || facts.f_blocks == 0) return true;
  const std::uint64_t free =
      static_cast<std::uint64_t>(facts.f_bavail) * static_cast<std::uint64_t>(facts.f_bsize);
  if (length - held <= free) return true;
  errno = ENOSPC;
  return false;
}

// Sets aside room for `length` bytes in the old file without changing its
// size or contents; false with errno (ENOSPC, EDQUOT, EFBIG) when there is
// none.
bool reserveRoom(int oldFile, const struct stat& old, std::uint64_t length) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      length > limit.rlim_cur) {
    errno = EFBIG;
    return false;
  }
  if (length == 0) return true;
  int reserved = -1;
  do {
    reserved = fallocate(oldFile, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
  } while (reserved != 0 && errno == EINTR);
  if (reserved == 0) return true;
  if (errno == EOPNOTSUPP || errno == ENOSYS) return roomByFreeSpace(oldFile, old, length);
  // What a failed reservation took beyond the old end goes back.
  const int error = errno;
  if (length > static_cast<std::uint64_t>(old.st_size)) {
    [[maybe_unused]] const int trimmed = ftruncate(oldFile, old.st_size);
  }
  errno = error;
  return false;
}

// A file without a name in the temporary directory (TMPDIR, else /tmp), open
// for reading and writing; where the file system makes no such file, a
// named one whose name goes at once. Nothing is allocated: a result that
// fails for want of memory does so before its file is opened. -1 with errno
// when it cannot be made.
int openStaging() {
  const auto value = environmentValue("TMPDIR");
  const std::string_view directory = value && !value->empty() ? *value : "/tmp";
  constexpr char kPattern[] = "/.tarvex-result-XXXXXX";
  char path[PATH_MAX];
  if (directory.size() + sizeof kPattern > sizeof path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(path, directory.data(), directory.size());
  path[directory.size()] = '\0';
  int fd = open(path, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL)) return fd;
  std::memcpy(path + directory.size(), kPattern, sizeof kPattern);
  fd = mkostemp(path, O_CLOEXEC);
  if (fd >= 0 && unlink(path) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

InPlaceFile openInPlaceFile(const char* name, bool createOnly) {
  InPlaceFile file;
  if (!createOnly && !reachedThroughProc(name)) {
    // Opened without truncation: the old file keeps its contents until the
    // result is complete.
    const int old = open(name, O_WRONLY | O_CLOEXEC);
    if (old < 0 && errno != ENOENT) return file;
    if (old >= 0) {
      struct stat facts {};
      if (fstat(old, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        // A device or FIFO, which truncation leaves as it is.
        file.fd = old;
        return file;
      }
      file.fd = openStaging();
      if (file.fd < 0) {
        const int error = errno;
        close(old);
        errno = error;
        return file;
      }
      file.oldFile = old;
      return file;
    }
  }
  file.fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (createOnly ? O_EXCL : 0), 0666);
  return file;
}

bool copyStagedResult(int staging, int oldFile, char* buffer, std::size_t size) {
  struct stat staged {};
  struct stat old {};
  if (fstat(staging, &staged) != 0 || fstat(oldFile, &old) != 0) return false;
  const auto length = static_cast<std::uint64_t>(staged.st_size);
  if (!reserveRoom(oldFile, old, length)) return false;
  std::uint64_t offset = 0;
  while (offset < length) {
    const std::size_t piece =
        length - offset < size ? static_cast<std::size_t>(length - offset) : size;
    if (!readAllAt(staging, buffer, piece, offset, EIO) ||
        !writeAllAt(oldFile, buffer, piece, offset, EIO)) {
      return false;
    }
    offset += piece;
  }
  return ftruncate(oldFile, static_cast<off_t>(length)) == 0;
}

void ignoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}
