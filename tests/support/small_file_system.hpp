// A small tmpfs mounted on a scratch directory for a test's lifetime, to fill
// a disk. Mounting needs root; `whyNot` says why it could not be mounted.
#ifndef TESTS_SUPPORT_SMALL_FILE_SYSTEM_HPP
#define TESTS_SUPPORT_SMALL_FILE_SYSTEM_HPP

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/scratch_directory.hpp"

struct SmallFileSystem {
  ScratchDirectory directory;
  std::string whyNot;  // empty when it is mounted
  // `size` as mount(8) takes it: "1m", "64k".
  explicit SmallFileSystem(const std::string& size = "1m") {
    if (geteuid() != 0) {
      whyNot = "mounting a small file system needs root";
    } else if (mount("tarvex-test", directory.path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) !=
               0) {
      whyNot = std::string("a small file system cannot be mounted here: ") + std::strerror(errno);
    }
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  ~SmallFileSystem() {
    if (whyNot.empty()) umount2(directory.path.c_str(), MNT_DETACH);
  }
  std::string operator/(const std::string& name) const { return directory / name; }
};

#endif  // TESTS_SUPPORT_SMALL_FILE_SYSTEM_HPP
