// The scratch directory of the targets that run phases of the program on real
// files: made once per process as the tests make theirs
// (support/scratch_directory.hpp), made the working directory, and removed
// with everything in it when the process ends. A
// listing of it shows what a phase created, changed or removed.
#ifndef FUZZ_SCRATCH_DIRECTORY_HPP
#define FUZZ_SCRATCH_DIRECTORY_HPP

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_support.hpp"
#include "support/scratch_directory.hpp"

namespace fuzz {

namespace scratch_detail {

inline std::string& scratchPath() {
  static std::string path;
  return path;
}

inline void removeScratch() {
  if (scratchPath().empty()) return;
  std::error_code error;
  std::filesystem::current_path("/", error);
  removeScratchDirectory(scratchPath());
}

}  // namespace scratch_detail

// Makes the scratch directory and enters it on the first call; standard input
// becomes /dev/null, so that no key wait of the program ever blocks. Returns
// the directory's absolute path.
inline const std::string& enterScratchDirectory(const char* name) {
  std::string& path = scratch_detail::scratchPath();
  if (!path.empty()) return path;
  path = makeScratchDirectory(name);
  FUZZ_CHECK(!path.empty());
  FUZZ_CHECK(chdir(path.c_str()) == 0);
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(null >= 0);
  FUZZ_CHECK(dup2(null, STDIN_FILENO) == STDIN_FILENO);
  close(null);
  std::atexit(scratch_detail::removeScratch);
  return path;
}

// Writes a file of the working directory whole.
inline void writeFile(const std::string& name, std::string_view bytes, mode_t mode = 0644) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  FUZZ_CHECK(fd >= 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    FUZZ_CHECK(put > 0);
    done += static_cast<std::size_t>(put);
  }
  FUZZ_CHECK(close(fd) == 0);
}

// The bytes of a file of the working directory; nothing read when it is absent.
inline bool readFile(const std::string& name, std::string& bytes) {
  bytes.clear();
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char piece[65536];
  for (;;) {
    const ssize_t got = read(fd, piece, sizeof piece);
    FUZZ_CHECK(got >= 0);
    if (got == 0) break;
    bytes.append(piece, static_cast<std::size_t>(got));
  }
  close(fd);
  return true;
}

// What the listing records of every entry below the working directory.
struct EntryFacts {
  mode_t mode = 0;
  off_t size = 0;
  std::int64_t modified = 0;  // nanoseconds
  bool operator==(const EntryFacts&) const = default;
};

using Listing = std::map<std::string, EntryFacts>;

inline Listing listScratch() {
  Listing listing;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(".", error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    FUZZ_CHECK(!error);
    struct stat facts {};
    FUZZ_CHECK(lstat(it->path().c_str(), &facts) == 0);
    listing[it->path().string()] = {facts.st_mode, facts.st_size,
                                    facts.st_mtim.tv_sec * 1000000000LL + facts.st_mtim.tv_nsec};
  }
  FUZZ_CHECK(!error);
  return listing;
}

// Removes everything inside the working directory.
inline void emptyScratch() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
    std::filesystem::remove_all(entry.path(), error);
    FUZZ_CHECK(!error);
  }
  FUZZ_CHECK(!error);
}

}  // namespace fuzz

#endif  // FUZZ_SCRATCH_DIRECTORY_HPP
