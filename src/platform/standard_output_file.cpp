/*
 * Decides whether a result's name is the very file standard output writes, and if so opens the
 * result on a duplicate of that descriptor. Other names take the ordinary creation path. The
 * console is flushed before duplicating, so its earlier lines come first.
 */
#include "platform/standard_output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/console.hpp"
#include "platform/text_file.hpp"

bool namesStandardOutputFile(const char* name) {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return false;
  struct stat output {};
  struct stat named {};
  return fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode) && stat(name, &named) == 0 &&
         named.st_dev == output.st_dev && named.st_ino == output.st_ino;
}

bool createResultText(Console& console, TextFile& file, const char* name, bool mayReplace) {
  if (!mayReplace || !namesStandardOutputFile(name)) {
    return createTextFile(file, name, mayReplace);
  }
  if (file.buffer == nullptr) {
    file.buffer.reset(new (std::nothrow) char[kTextFileBuffer]);
    if (file.buffer == nullptr) {
      errno = ENOMEM;
      return false;
    }
  }
  // The lines printed so far stand in front of the file's bytes.
  consoleFlush(console);
  // A duplicate shares the file offset with standard output, yet closing it leaves standard output
  // open.
  const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return false;
  file.fd = fd;
  file.replacement = -1;
  file.used = 0;
  file.error = 0;
  return true;
}
