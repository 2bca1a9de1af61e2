/*
 * Runs checkResultPath against a real temporary directory and compares both its outcome and what
 * it prints. Outcome 0 lets the path through, 1 refuses an existing file without leave to
 * overwrite, and 2 reports a missing directory. ScratchDirectory sets up old.txt and sub for a
 * test and deletes the tree afterwards. One test uses full paths, the other depends on the
 * process's current directory.
 */
#include "cmdline/result_checks.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/cmdline_capture.hpp"

namespace {

struct ScratchDirectory {
  std::string path;
  ScratchDirectory() {
    // mkdtemp writes the final name over the six X in place, so it needs a writable array, not a
    // literal.
    char pattern[] = "/tmp/tarvex-checks-XXXXXX";
    path = mkdtemp(pattern);
    // The temporary stream closes at the end of this statement, so the content is written before a
    // check runs.
    std::ofstream(path + "/old.txt") << "x\n";
    mkdir((path + "/sub").c_str(), 0755);
  }
  // A copy would delete the directory a second time, or while the first object still uses it.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    const std::string command = "rm -rf '" + path + "'";
    [[maybe_unused]] const int status = std::system(command.c_str());
  }
};

}  // namespace

TEST(ResultPath, ExistingFilesNeedLeaveAndNewFilesAnExistingDirectory) {
  ScratchDirectory scratch;
  const std::string& d = scratch.path;
  struct PathCase {
    const char* name;
    std::string path;
    bool overwrite;
    int outcome;
    std::string printed;
  };
  const std::vector<PathCase> cases = {
      {"existing file without leave", d + "/old.txt", false, 1,
       "cannot overwright existing file " + d + "/old.txt\n"},
      {"existing file with leave", d + "/old.txt", true, 0, ""},
      {"new file in an existing directory", d + "/sub/new.txt", false, 0, ""},
      {"new file in a missing directory", d + "/none/new.txt", false, 2,
       "Cannot find directory " + d + "/none/\n"},
      {"missing directory two levels deep", d + "/none/more/new.txt", true, 2,
       "Cannot find directory " + d + "/none/more/\n"},
      {"a file as directory part", d + "/old.txt/new.txt", false, 2,
       "Cannot find directory " + d + "/old.txt/\n"},
      {"existing directory named as the file", d + "/sub", true, 0, ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedConsole capture;
    EXPECT_EQ(checkResultPath(capture.console, c.path.c_str(), c.overwrite), c.outcome);
    EXPECT_EQ(capture.text(), c.printed);
  }
  // The checks create nothing.
  struct stat facts {};
  EXPECT_NE(stat((d + "/sub/new.txt").c_str(), &facts), 0);
  EXPECT_NE(stat((d + "/none").c_str(), &facts), 0);
}

TEST(ResultPath, ANameWithoutDirectoryIsInTheCurrentDirectory) {
  ScratchDirectory scratch;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // The current directory belongs to the whole process. The checks below use EXPECT, which goes on
  // after a failure, so the chdir back is still reached.
  ASSERT_EQ(chdir(scratch.path.c_str()), 0);
  CapturedConsole capture;
  EXPECT_EQ(checkResultPath(capture.console, "fresh.txt", false), 0);
  EXPECT_EQ(checkResultPath(capture.console, "old.txt", false), 1);
  EXPECT_EQ(checkResultPath(capture.console, "none/fresh.txt", false), 2);
  EXPECT_EQ(capture.text(),
            "cannot overwright existing file old.txt\nCannot find directory none/\n");
  ASSERT_EQ(chdir(previous), 0);
}
