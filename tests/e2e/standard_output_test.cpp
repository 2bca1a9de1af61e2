#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmdline/result_requests.hpp"
#include "support/run_program.hpp"

namespace {

// Where standard output goes when it cannot be written.
struct BrokenOutput {
  const char* name;
  bool readerGone;
  const char* file;
};

const std::vector<BrokenOutput> kBrokenOutputs = {
    {"a pipe whose reader has gone", true, ""},
    {"a full disk", false, "/dev/full"},
};

ProgramRun withOutput(ProgramRun run, const BrokenOutput& output) {
  run.outputReaderGone = output.readerGone;
  run.outputFile = output.file;
  return run;
}

TEST(StandardOutput, AConsoleThatCannotBeWrittenStillGetsEveryResultWritten) {
  // Every combination at once: the trace and check lines are more than one
  // buffer of standard output, so writing them fails while the run goes on.
  ProgramRun run;
  run.files = {{"ref.txt", "a\nb\n  b\nd\n"}, {"new.txt", "b\nc\n\td\nd\n"}};
  run.arguments = {"ref.txt", "new.txt"};
  int k = 0;
  for (const Combination& combination : combinationTable()) {
    run.arguments.push_back("r" + std::to_string(k++) + ".txt");
    run.arguments.push_back("/" + std::string(combination.name));
  }
  const ProgramResult expected = runProgramCase(run);
  ASSERT_EQ(expected.status, 0) << expected.out;
  ASSERT_GT(expected.out.size(), 4096u) << "the console output fits into one buffer";
  ASSERT_EQ(expected.files.size(), static_cast<std::size_t>(kCombinationCount) + 2)
      << "a result per combination beside the two input files";

  for (const BrokenOutput& output : kBrokenOutputs) {
    SCOPED_TRACE(output.name);
    const ProgramResult result = runProgramCase(withOutput(run, output));
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.files.size(), expected.files.size());
    for (const auto& [name, bytes] : expected.files) {
      const auto file = result.files.find(name);
      ASSERT_NE(file, result.files.end()) << name << " was not written";
      EXPECT_EQ(showBytes(file->second), showBytes(bytes)) << name;
    }
  }
}

struct StatusCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;  // with a console that cannot be written
};

TEST(StandardOutput, OnlyARunThatWouldHaveSucceededEndsIncomplete) {
  const std::vector<StatusCase> cases = {
      {"a comparison", {"ref.txt", "new.txt", "z.txt", "/z"}, 5},
      {"the help screen", {"ref.txt"}, 5},
      {"a missing reference file keeps its status", {"none.txt", "new.txt", "z.txt", "/z"}, 3},
      {"an unusable argument list keeps its status", {"ref.txt", "new.txt"}, 4},
  };
  for (const BrokenOutput& output : kBrokenOutputs) {
    for (const StatusCase& c : cases) {
      SCOPED_TRACE(std::string(output.name) + ", " + c.name);
      ProgramRun run;
      run.files = {{"ref.txt", "a\n"}, {"new.txt", "b\n"}};
      run.arguments = c.arguments;
      EXPECT_EQ(runProgramCase(withOutput(run, output)).status, c.status);
    }
  }
}

}  // namespace
