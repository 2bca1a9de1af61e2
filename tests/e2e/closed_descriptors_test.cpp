// A program started with standard descriptors closed (`<&- >&-` in a shell):
// no file of the run may take their numbers, so the console never lands in a
// result or spill file, and the results are those of the same run with the
// descriptors open. A closed standard output is a console that cannot be
// written: the run ends with status 5 where it would have ended with 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace {

std::string numberedLines(int count, int step) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i * step % 30011) + "\n";
  return text;
}

}  // namespace

TEST(ClosedDescriptors, NoFileOfTheRunTakesAStandardDescriptor) {
  // Four results that cannot be created (the name is a directory reached by
  // a path of 3 800 bytes) print so much that the console is written while
  // the run goes on; the results before and after them are spread over
  // spill files in the external mode.
  std::string longName;
  for (int i = 0; i < 1900; ++i) longName += "./";
  longName += "sub";
  ProgramRun run;
  run.files = {{"old.txt", numberedLines(20000, 7)},
               {"new.txt", numberedLines(20000, 11)},
               {"sub/kept", "kept\n"}};
  run.arguments = {"old.txt", "new.txt", "first.txt", "/ga",    longName, "/zo",     longName,
                   "/wo",     longName,  "/zlo",      longName, "/wlo",   "got.txt", "/ntlh"};
  const ProgramResult open = runProgramCase(run);
  ASSERT_EQ(open.status, 5) << open.out.substr(0, 300);
  ASSERT_GT(open.out.size(), 4 * longName.size()) << "the failures are not reported";
  ASSERT_EQ(open.files.size(), 5u);

  struct Case {
    const char* name;
    std::vector<int> closed;
    bool outputSeen;
  };
  const Case cases[] = {
      {"standard input", {0}, true},   {"standard output", {1}, false},
      {"standard error", {2}, true},   {"standard input and output", {0, 1}, false},
      {"all three", {0, 1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun closed = run;
    closed.closedDescriptors = c.closed;
    const ProgramResult result = runProgramCase(closed);
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.out, c.outputSeen ? open.out : "");
    ASSERT_EQ(result.files.size(), open.files.size());
    for (const auto& [name, bytes] : open.files) {
      const auto file = result.files.find(name);
      ASSERT_NE(file, result.files.end()) << name;
      EXPECT_TRUE(file->second == bytes) << name << " differs";
    }
  }
}

TEST(ClosedDescriptors, AClosedStandardOutputFailsARunThatWouldSucceed) {
  ProgramRun run;
  run.files = {{"old.txt", "a\nb\n"}, {"new.txt", "b\nc\n"}};
  run.arguments = {"old.txt", "new.txt", "z.txt", "/z", "w.txt", "/w"};
  struct Case {
    const char* name;
    std::vector<int> closed;
    int status;
  };
  for (const Case& c : {Case{"standard input", {0}, 0}, Case{"standard error", {2}, 0},
                        Case{"standard output", {1}, 5}}) {
    SCOPED_TRACE(c.name);
    ProgramRun closed = run;
    closed.closedDescriptors = c.closed;
    const ProgramResult result = runProgramCase(closed);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.files.at("z.txt"), "c\r\n");
    EXPECT_EQ(result.files.at("w.txt"), "a\r\n");
  }
}
