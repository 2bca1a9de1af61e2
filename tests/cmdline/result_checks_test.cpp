/*
 * Runs checkResultPath against a real scratch directory and compares the kind of failure it
 * returns. The first test also passes each outcome through reportFailure into a captured console,
 * so the check and its message are tested together. The second moves the process into the scratch
 * directory to try relative names.
 */
#include "cmdline/result_checks.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "report/failure_table.hpp"
#include "report/report.hpp"
#include "support/cmdline_capture.hpp"
#include "support/scratch_directory.hpp"

namespace {

// A scratch directory with a file old.txt and a directory sub.
struct CheckedDirectory : ScratchDirectory {
  // The base class is constructed before this body runs, so path can already be used here. The
  // temporary stream closes at the end of its statement, which leaves old.txt complete on disk.
  CheckedDirectory() : ScratchDirectory("tarvex-checks") {
    std::ofstream(path + "/old.txt") << "x\n";
    mkdir((path + "/sub").c_str(), 0755);
  }
};

}  // namespace

TEST(ResultPath, ExistingFilesNeedLeaveAndNewFilesAnExistingDirectory) {
  CheckedDirectory scratch;
  const std::string& d = scratch.path;
  struct PathCase {
    const char* name;
    std::string path;
    bool overwrite;
    FailureKind outcome;
    // The directory in the message is the path up to and including its last slash:
    // d/none/more/new.txt gives d/none/more/. Leave to overwrite does not excuse a missing
    // directory.
    std::string printed;
  };
  const std::vector<PathCase> cases = {
      {"existing file without leave", d + "/old.txt", false, FailureKind::existingResult,
       "cannot overwright existing file " + d + "/old.txt\n"},
      {"existing file with leave", d + "/old.txt", true, FailureKind::none, ""},
      {"new file in an existing directory", d + "/sub/new.txt", false, FailureKind::none, ""},
      {"new file in a missing directory", d + "/none/new.txt", false, FailureKind::missingDirectory,
       "Cannot find directory " + d + "/none/\n"},
      {"missing directory two levels deep", d + "/none/more/new.txt", true,
       FailureKind::missingDirectory, "Cannot find directory " + d + "/none/more/\n"},
      {"a file as directory part", d + "/old.txt/new.txt", false, FailureKind::missingDirectory,
       "Cannot find directory " + d + "/old.txt/\n"},
      {"existing directory named as the file", d + "/sub", true, FailureKind::none, ""},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedConsole capture;
    const Failure failure = checkResultPath(c.path.c_str(), c.overwrite);
    EXPECT_EQ(failure.kind, c.outcome);
    Report report;
    report.console = capture.console;
    // Accepted paths are reported too: FailureKind::none must print nothing.
    reportFailure(report, failure);
    EXPECT_EQ(capture.text(), c.printed);
  }
  // The checks create nothing.
  struct stat facts {};
  EXPECT_NE(stat((d + "/sub/new.txt").c_str(), &facts), 0);
  EXPECT_NE(stat((d + "/none").c_str(), &facts), 0);
}

TEST(ResultPath, ANameWithoutDirectoryIsInTheCurrentDirectory) {
  CheckedDirectory scratch;
  char previous[4096];
  // The current directory belongs to the whole process, so it is saved here and restored at the
  // end. The checks in between are EXPECT, not ASSERT, so a failed one still reaches the restore.
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(scratch.path.c_str()), 0);
  EXPECT_EQ(checkResultPath("fresh.txt", false).kind, FailureKind::none);
  const Failure existing = checkResultPath("old.txt", false);
  EXPECT_EQ(existing.kind, FailureKind::existingResult);
  EXPECT_STREQ(existing.name(), "old.txt");
  const Failure missing = checkResultPath("none/fresh.txt", false);
  EXPECT_EQ(missing.kind, FailureKind::missingDirectory);
  EXPECT_STREQ(missing.name(), "none/");
  ASSERT_EQ(chdir(previous), 0);
}
