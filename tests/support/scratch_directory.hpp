// Scratch directories of the tests and fuzz targets: made fresh under
// $TMPDIR (or /tmp when it is unset or empty) and removed with all they hold.
#ifndef TESTS_SUPPORT_SCRATCH_DIRECTORY_HPP
#define TESTS_SUPPORT_SCRATCH_DIRECTORY_HPP

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

// Makes a new directory "<name>-XXXXXX" (mkdtemp) under $TMPDIR or /tmp;
// its path, or an empty text when it cannot be made.
inline std::string makeScratchDirectory(const std::string& name) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + name + "-XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// Removes a directory and everything below it, without following symbolic
// links; what cannot be removed stays.
inline void removeScratchDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
}

// A directory of a test's own, removed with all it holds when it goes out of
// scope.
struct ScratchDirectory {
  std::string path;
  ScratchDirectory() : path(makeScratchDirectory("tarvex-scratch")) {
    if (path.empty()) throw std::runtime_error("mkdtemp failed");
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() { removeScratchDirectory(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

#endif  // TESTS_SUPPORT_SCRATCH_DIRECTORY_HPP
