/*
 * Compares two small files in one run and checks status, console and result.
 */
#include <gtest/gtest.h>

#include "support/run_program.hpp"

TEST(TypicalRun, NewLinesWithNumbersGoToTheResultFile) {
  ProgramRun run;
  run.arguments = {"old.txt", "new.txt", "added.txt", "/nzl"};
  run.files = {{"old.txt", "alpha\nbeta\ngamma\n"}, {"new.txt", "beta\ndelta\nalpha\nepsilon\n"}};
  const ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "/nzl 4\ntemp = 3  added.txt\n");
  EXPECT_EQ(showBytes(result.files.at("added.txt")), showBytes(crlf("2  delta\n4  epsilon\n")));
}
