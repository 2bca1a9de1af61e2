// Input files are read to their end, whatever their size said, and within
// the memory the run may use: the files of /proc, devices and pipes that
// never end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/catalogue.hpp"
#include "support/run_program.hpp"

namespace {

// Lines of a result file, each without its CR LF.
std::vector<std::string> resultLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end = bytes.find("\r\n"); end != std::string::npos;
       at = end + 2, end = bytes.find("\r\n", at)) {
    lines.push_back(bytes.substr(at, end - at));
  }
  return lines;
}

}  // namespace

TEST(ReadingToTheEnd, AFileOfProcIsReadWholeThoughItsSizeIsZero) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  // The process's status names the program on its first line and holds
  // dozens more.
  const Case cases[] = {
      {"as the reference file", {"/proc/self/status", "new.txt", "out.txt", "/w"}},
      {"as the new file", {"ref.txt", "/proc/self/status", "out.txt", "/z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = c.arguments;
    run.files = {{"ref.txt", "a\n"}, {"new.txt", "a\n"}};
    ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 0) << result.out;
    const std::vector<std::string> lines = resultLines(result.files["out.txt"]);
    ASSERT_GT(lines.size(), 10u) << showBytes(result.files["out.txt"]);
    EXPECT_EQ(lines.front(), "Name:\ttarvex");
  }
}

TEST(ReadingToTheEnd, AnInsertFileOfProcIsReadWhole) {
  ProgramRun run;
  run.arguments = {"ref.txt", "new.txt", "out.txt", "/z", "/i", "/proc/self/comm"};
  run.files = {{"ref.txt", "a\n"}, {"new.txt", "b\n"}};
  ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.files["out.txt"], "b\r\n\r\ntarvex\r\n");
}

// An input whose size is not known before it is read and that is one
// endless line (a device of zero bytes; also as the insert file) ends the
// run like a buffer that cannot be had, soon and before any result is
// written, though the memory it may use (here made small with TARVEX_MEMORY)
// would go on by way of spill files for lines.
TEST(ReadingToTheEnd, AnInputBeyondTheMemoryBudgetEndsTheRunLikeAMissingBuffer) {
  const std::string trace = "/z 2\ntemp = 3  out.txt\n";
  const std::string textBuffer = trace + catalogueLine(2) + "12 \n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string inputCommand;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"a device that never ends as the reference file",
       {"/dev/zero", "new.txt", "out.txt", "/z"},
       "",
       1,
       textBuffer},
      {"a device that never ends as the new file",
       {"ref.txt", "/dev/zero", "out.txt", "/z"},
       "",
       1,
       textBuffer},
      {"an insert file that never ends",
       {"ref.txt", "new.txt", "out.txt", "/z", "/i", "/dev/zero"},
       "",
       2,
       trace + catalogueLine(2) + " No Memory  / Kein Speicher\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = c.arguments;
    run.files = {{"ref.txt", "a\n"}, {"new.txt", "b\n"}};
    run.environment = {"TARVEX_MEMORY=8M"};
    run.inputCommand = c.inputCommand;
    run.timeoutSeconds = 60;
    const ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.files.count("out.txt"), 0u);
  }
}

// Regular files beyond the budget are compared by way of spill files
// instead: the run ends as it would with all the memory it wants.
TEST(ReadingToTheEnd, RegularFilesBeyondTheMemoryBudgetAreCompared) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
  };
  // Nine lines of a MiB: a line beyond the budget could not be held.
  std::string large;
  for (int k = 0; k < 9; ++k) large += std::string((std::size_t{1} << 20) - 1, 'x') + "\n";
  std::string half;
  for (int k = 0; k < 5; ++k) half += std::string((std::size_t{1} << 20) - 1, 'y') + "\n";
  half += "z\n";
  const Case cases[] = {
      {"a regular file larger than the budget",
       {"ref.txt", "large.txt", "out.txt", "/z"},
       crlf(large)},
      {"the two files together larger than the budget",
       {"half.txt", "ref.txt", "out.txt", "/w"},
       crlf(half)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = c.arguments;
    run.files = {{"ref.txt", "a\n"}, {"large.txt", large}, {"half.txt", half}};
    run.environment = {"TARVEX_MEMORY=8M"};
    ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, c.arguments[3] + " 2\ntemp = 3  out.txt\n");
    EXPECT_TRUE(result.files["out.txt"] == c.out) << result.files["out.txt"].size();
  }
}

TEST(ReadingToTheEnd, AnInputWithinTheBudgetIsCompared) {
  ProgramRun run;
  run.arguments = {"ref.txt", "/dev/stdin", "out.txt", "/z"};
  run.files = {{"ref.txt", "a\n"}};
  // Three megabytes through a pipe: more than the first block a stream is
  // read into, less than the budget.
  run.inputCommand = "yes b | head -c 3145728";
  run.environment = {"TARVEX_MEMORY=8M"};
  ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.files["out.txt"].size(), std::size_t{3145728} / 2 * 3);
}
