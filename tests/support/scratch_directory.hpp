// Scratch directories and files of the tests and fuzz targets: made fresh
// under $TMPDIR (or /tmp when it is unset or empty) and removed with all they
// hold.
#ifndef TESTS_SUPPORT_SCRATCH_DIRECTORY_HPP
#define TESTS_SUPPORT_SCRATCH_DIRECTORY_HPP

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

// Where scratch directories and files are made: $TMPDIR, or /tmp when it is
// unset or empty.
inline std::string scratchBase() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// Makes a new directory "<name>-XXXXXX" (mkdtemp, mode 0700) under the base;
// its path, or an empty text when it cannot be made.
inline std::string makeScratchDirectory(const std::string& name) {
  std::string pattern = scratchBase() + "/" + name + "-XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// Makes a new empty file "<name>-XXXXXX" (mkstemp, mode 0600) under the base;
// its path, or an empty text when it cannot be made. The caller removes it.
inline std::string makeScratchFile(const std::string& name) {
  std::string pattern = scratchBase() + "/" + name + "-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return std::string();
  close(fd);
  return pattern;
}

// Removes a directory and everything below it, without following symbolic
// links; what cannot be removed stays. True when nothing of it is left.
inline bool removeScratchDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return !error;
}

// A directory of a test's own, removed with all it holds when it goes out of
// scope.
struct ScratchDirectory {
  std::string path;
  ScratchDirectory() : ScratchDirectory("tarvex-scratch") {}
  explicit ScratchDirectory(const std::string& name) : path(makeScratchDirectory(name)) {
    if (path.empty()) throw std::runtime_error("mkdtemp failed");
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() { removeScratchDirectory(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// The bytes of a file, as they stand; empty when it cannot be read.
inline std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

#endif  // TESTS_SUPPORT_SCRATCH_DIRECTORY_HPP
