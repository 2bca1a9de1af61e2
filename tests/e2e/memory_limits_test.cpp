// Runs under a limited address space, so that the large buffers of a run
// cannot be had. Sanitizer builds reserve far more address space than any
// such limit allows and skip these cases.
#include <gtest/gtest.h>

#include <string>

#include "support/catalogue.hpp"
#include "support/run_program.hpp"
#include "support/sanitizers.hpp"

// The large text comes through a pipe: regular files that do not fit are
// compared by way of spill files instead.
TEST(MemoryLimits, AnInputTextThatCannotBeHeldEndsTheRunWithStatus1) {
  if (sanitized()) GTEST_SKIP() << "sanitizers need more address space than the limit";
  struct Case {
    const char* name;
    bool largeReference;
  };
  for (const Case& c : {Case{"reference file", true}, Case{"new file", false}}) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = {c.largeReference ? "/dev/stdin" : "ref.txt",
                     c.largeReference ? "new.txt" : "/dev/stdin", "res.txt", "/z"};
    run.files = {{"ref.txt", "a\n"}, {"new.txt", "a\n"}};
    // Lines of 63 letters and a line feed, 64 MiB in all.
    run.inputCommand = "yes " + std::string(63, 'x') + " | head -c 67108864";
    run.addressSpaceKiB = 48 * 1024;
    const ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "/z 2\ntemp = 3  res.txt\n" + catalogueLine(2) + "12 \n");
    EXPECT_EQ(result.files.count("res.txt"), 0u);
  }
}

TEST(MemoryLimits, ALineTableThatCannotGrowEndsTheRunBeforeAnyResult) {
  if (sanitized()) GTEST_SKIP() << "sanitizers need more address space than the limit";
  // Four million short lines: 16 MB of text, but records and pointers of
  // well over 100 MB, which the limit does not leave.
  std::string many;
  many.reserve(std::size_t{16} << 20);
  for (int i = 0; i < 4000000; ++i) many += std::to_string(i % 1000) + "\n";
  struct Case {
    const char* name;
    bool manyInReference;
  };
  for (const Case& c : {Case{"reference file", true}, Case{"new file", false}}) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = {"ref.txt", "new.txt", "z.txt", "/z", "w.txt", "/w"};
    run.files = {{"ref.txt", c.manyInReference ? many : "1\n"},
                 {"new.txt", c.manyInReference ? "1\n" : many}};
    run.addressSpaceKiB = 64 * 1024;
    const ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out,
              "/z 2\n/w 2\ntemp = 3  z.txt\ntemp = 5  w.txt\n" + catalogueLine(2) + "12, \n");
    EXPECT_EQ(result.files.count("z.txt"), 0u);
    EXPECT_EQ(result.files.count("w.txt"), 0u);
  }
}
