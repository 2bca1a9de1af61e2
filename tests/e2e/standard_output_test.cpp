#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/combinations.hpp"
#include "support/catalogue.hpp"
#include "support/run_program.hpp"
#include "support/scratch_directory.hpp"
#include "support/shell_output.hpp"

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

// A run from the shell with standard output sent to so.txt in a directory
// that holds ref.txt, new.txt and what `setup` makes; gives the status and
// the bytes of so.txt.
struct FileOutputRun {
  int status = -1;
  std::string file;
};

FileOutputRun runIntoFile(const std::string& setup, const std::string& arguments,
                          const std::string& redirection) {
  ScratchDirectory place;
  const std::string line = "cd '" + place.path +
                           "' && cp '" TARVEX_SOURCE_DIR
                           "/messageEN' . && printf 'a\\nb\\n' > ref.txt && "
                           "printf 'b\\nc\\nd\\n' > new.txt && " +
                           setup + "env -i PATH=/usr/bin:/bin '" TARVEX_BINARY "' " + arguments +
                           " " + redirection + " so.txt; echo $?; cat so.txt";
  const ShellOutput shell = readShellOutput(line);
  FileOutputRun run;
  const std::size_t end = shell.out.find('\n');
  if (end == std::string::npos) return run;
  run.status = std::stoi(shell.out.substr(0, end));
  run.file = shell.out.substr(end + 1);
  return run;
}

struct FileOutputCase {
  const char* name;
  std::string setup;  // shell commands run first, each followed by "&&"
  std::string arguments;
  std::string redirection;  // ">" or ">>"
  std::string file;         // what so.txt holds afterwards
  int status;
};

TEST(StandardOutput, AResultThatIsTheFileOfStandardOutputStandsAtItsPlaceInIt) {
  // The result comes behind the lines printed before it opened and before
  // those printed after it closed, the order a terminal shows.
  const std::string zTrace = "/zo 3\ntemp = 3  ";
  const std::string zResult = crlf("c\nd\n");
  const std::vector<FileOutputCase> cases = {
      {"/dev/stdout", "", "ref.txt new.txt /dev/stdout /zo", ">",
       zTrace + "/dev/stdout\n" + zResult, 0},
      {"/dev/fd/1", "", "ref.txt new.txt /dev/fd/1 /zo", ">", zTrace + "/dev/fd/1\n" + zResult, 0},
      {"the file under its own name", "", "ref.txt new.txt so.txt /zo", ">",
       zTrace + "so.txt\n" + zResult, 0},
      {"the file through a symbolic link", "ln -s so.txt link.txt && ",
       "ref.txt new.txt link.txt /zo", ">", zTrace + "link.txt\n" + zResult, 0},
      {"a file opened for appending keeps what it held", "echo earlier > so.txt && ",
       "ref.txt new.txt /dev/stdout /zo", ">>", "earlier\n" + zTrace + "/dev/stdout\n" + zResult,
       0},
      {"appended under its own name", "echo earlier > so.txt && ", "ref.txt new.txt so.txt /zo",
       ">>", "earlier\n" + zTrace + "so.txt\n" + zResult, 0},
      {"a header file", "printf 'head\\n\\na\\n' > ref.txt && ",
       "ref.txt new.txt z.txt /zo /HE /HRF1o /dev/stdout", ">",
       "/zo 3\n/HE 3\ntemp = 3  z.txt\ntemp = 7  /dev/stdout\n" + crlf("head\n\n"), 0},
      // The second result fails, and its failure is printed between the
      // first and the third.
      {"a failure reported between two results", "",
       "ref.txt new.txt /dev/stdout /zo /dev/full /wo /dev/stdout /glo", ">",
       "/zo 3\n/wo 3\n/glo 4\ntemp = 3  /dev/stdout\ntemp = 5  /dev/full\n"
       "temp = 7  /dev/stdout\n" +
           zResult + "28, \n" + catalogueLine(5) + "/dev/full\n" + crlf("2 b\n"),
       5},
      {"without o the file that exists is kept", "", "ref.txt new.txt so.txt /z", ">",
       "/z 2\ntemp = 3  so.txt\ncannot overwright existing file so.txt\n", 1},
  };
  for (const FileOutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FileOutputRun run = runIntoFile(c.setup, c.arguments, c.redirection);
    EXPECT_EQ(showBytes(run.file), showBytes(c.file));
    EXPECT_EQ(run.status, c.status);
  }
}

TEST(StandardOutput, AResultThatCannotBeWrittenIntoTheFileOfStandardOutputEndsIncomplete) {
  // The file-size limit stops the writes part of the way; what was written
  // is the front of the whole run's output.
  std::string many;
  for (int k = 0; k < 2000; ++k) many += std::to_string(k) + "\n";
  const std::string setup = "seq 0 1999 > new.txt && ";
  const FileOutputRun whole = runIntoFile(setup, "ref.txt new.txt /dev/stdout /zo", ">");
  ASSERT_EQ(whole.status, 0);
  ASSERT_EQ(whole.file, "/zo 3\ntemp = 3  /dev/stdout\n" + crlf(many));
  const FileOutputRun limited = runIntoFile(setup + "trap '' XFSZ && ulimit -f 4 && ",
                                            "ref.txt new.txt /dev/stdout /zo", ">");
  EXPECT_EQ(limited.status, 5);
  EXPECT_LT(limited.file.size(), whole.file.size());
  EXPECT_EQ(showBytes(limited.file), showBytes(whole.file.substr(0, limited.file.size())));
}

}  // namespace
