// A directory of a test's own under /tmp, removed with all it holds when it
// goes out of scope.
#ifndef TESTS_SUPPORT_SCRATCH_DIRECTORY_HPP
#define TESTS_SUPPORT_SCRATCH_DIRECTORY_HPP

#include <cstdlib>
#include <stdexcept>
#include <string>

struct ScratchDirectory {
  std::string path;
  ScratchDirectory() {
    char pattern[] = "/tmp/tarvex-scratch-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    const std::string command = "rm -rf '" + path + "'";
    [[maybe_unused]] const int status = std::system(command.c_str());
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

#endif  // TESTS_SUPPORT_SCRATCH_DIRECTORY_HPP
