#include "platform/staged_result.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support/child_process.hpp"
#include "support/scratch_directory.hpp"

namespace {

void putFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool writeAll(int fd, const std::string& bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Stages `text` for the old file `name` and copies it over; false with
// errno when any step failed.
bool stageOver(const std::string& name, const std::string& text) {
  const InPlaceFile file = openInPlaceFile(name.c_str(), false);
  if (file.fd < 0) return false;
  EXPECT_GE(file.oldFile, 0) << "not staged";
  char buffer[7];  // smaller than the texts: the copy goes piece by piece
  const bool copied = writeAll(file.fd, text) && file.oldFile >= 0 &&
                      copyStagedResult(file.fd, file.oldFile, buffer, sizeof buffer);
  const int error = errno;
  close(file.fd);
  if (file.oldFile >= 0) close(file.oldFile);
  errno = error;
  return copied;
}

}  // namespace

// An old regular file is opened untouched and the result goes to a file
// without a name; devices, names through /proc and new names are written
// straight.
TEST(StagedResult, OnlyAnOldRegularFileOutsideProcIsStaged) {
  const ScratchDirectory scratch;
  const std::string old = scratch / "old";
  putFile(old, "old\n");
  const int held = open(old.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(symlink(("/proc/self/fd/" + std::to_string(held)).c_str(),
                    (scratch / "to-proc").c_str()),
            0);
  struct Case {
    std::string name;
    bool staged;
  };
  const Case cases[] = {
      {old, true},
      {"/proc/self/fd/" + std::to_string(held), false},
      {"/dev/fd/" + std::to_string(held), false},
      {scratch / "to-proc", false},
      {"/dev/null", false},
      {scratch / "new", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InPlaceFile file = openInPlaceFile(c.name.c_str(), false);
    ASSERT_GE(file.fd, 0) << std::strerror(errno);
    EXPECT_EQ(file.oldFile >= 0, c.staged);
    if (c.staged) {
      struct stat staging {};
      ASSERT_EQ(fstat(file.fd, &staging), 0);
      EXPECT_EQ(staging.st_nlink, 0u) << "the staging file has a name";
      EXPECT_EQ(fileBytes(old), "old\n") << "the old file was touched before the copy";
      close(file.oldFile);
    }
    close(file.fd);
  }
  EXPECT_EQ(fileBytes(scratch / "new"), "");
  close(held);
}

// The copy keeps the old file's inode, links and mode, whether the result is
// shorter or longer than the old contents.
TEST(StagedResult, TheCopyKeepsTheOldFileItsLinksAndMode) {
  const ScratchDirectory scratch;
  const std::string name = scratch / "res";
  const std::string other = scratch / "other";
  putFile(name, "the old contents, longer than the first result\n");
  ASSERT_EQ(chmod(name.c_str(), 0604), 0);
  ASSERT_EQ(link(name.c_str(), other.c_str()), 0);
  struct stat before {};
  ASSERT_EQ(stat(name.c_str(), &before), 0);
  for (const std::string text : {"short\r\n", "", "a longer result of several pieces\r\n"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(stageOver(name, text)) << std::strerror(errno);
    EXPECT_EQ(fileBytes(name), text);
    EXPECT_EQ(fileBytes(other), text);
    struct stat after {};
    ASSERT_EQ(stat(name.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

// A result beyond the file-size limit (lowered after it was staged, as
// prlimit(1) can) is refused before the old file is touched: writing over it
// would stop half way.
TEST(StagedResult, AResultBeyondTheFileSizeLimitLeavesTheOldFile) {
  const ScratchDirectory scratch;
  const std::string name = scratch / "res";
  putFile(name, "old\n");
  const int status = statusOfChild([&] {
    ignoreFileSizeSignal();
    const InPlaceFile file = openInPlaceFile(name.c_str(), false);
    if (file.fd < 0 || file.oldFile < 0) return 3;
    if (!writeAll(file.fd, std::string(8192, 'x'))) return 4;
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    char buffer[512];
    if (copyStagedResult(file.fd, file.oldFile, buffer, sizeof buffer)) return 5;
    return errno == EFBIG ? 0 : 6;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(fileBytes(name), "old\n");
}
