// Allocation failures in every phase of a run, made by the test builds'
// allocation-failure switch (TARVEX_FAIL_ALLOCATION=<phase>:<n> fails the
// n-th allocation of that phase). Each ends with the report and the status
// of its phase; none aborts the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/catalogue.hpp"
#include "support/run_program.hpp"
#include "support/test_switches.hpp"

namespace {

const char* const kNoSwitch =
    "this build has no allocation-failure switch (TARVEX_ALLOCATION_FAULTS)";

// Lines "line 1" to "line <count>", each with a line feed: more than the
// 256 records a table starts with, so that it grows.
std::string numberedLines(int count, const char* word = "line") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += std::string(word) + " " + std::to_string(i) + "\n";
  return text;
}

ProgramResult runWithFault(std::vector<std::string> arguments,
                           std::map<std::string, std::string> files, const std::string& fault,
                           const std::string& memory = "") {
  ProgramRun run;
  run.arguments = std::move(arguments);
  run.files = std::move(files);
  if (!fault.empty()) run.environment = {"TARVEX_FAIL_ALLOCATION=" + fault};
  if (!memory.empty()) run.environment.push_back("TARVEX_MEMORY=" + memory);
  return runProgramCase(run);
}

struct FaultCase {
  const char* name;
  const char* fault;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> files;
  int status;
  std::string out;
};

}  // namespace

TEST(AllocationFailures, EachPhaseReportsItsOwnFailureAndStatus) {
  if (!kSwitchBuilt) GTEST_SKIP() << kNoSwitch;
  const std::vector<std::string> zRun = {"ref.txt", "new.txt", "out.txt", "/z"};
  const std::map<std::string, std::string> small = {{"ref.txt", "a\nb\n"}, {"new.txt", "a\nc\n"}};
  const std::string trace = "/z 2\ntemp = 3  out.txt\n";
  const std::string noMemory = catalogueLine(2);
  const std::string catalogueBuffer = " No Memory  / Kein Speicher\n";
  // The allocations of loading an input file come in this order: its text
  // buffer, the outcomes of the pieces it is read in, the line table's first
  // pointer array, its first record block, then one pair for every growth.
  const std::vector<FaultCase> cases = {
      {"the run state, which holds the argument list", "start:1", zRun, small, 1, "12, \n"},
      {"the response file's path and buffer",
       "arguments:1",
       {"@", "resp"},
       {{"resp", "ref.txt new.txt out.txt /z\n"}, {"ref.txt", "a\n"}, {"new.txt", "b\n"}},
       2,
       noMemory + catalogueBuffer},
      {"the catalogue's buffer", "arguments:1", {"ref.txt", "new.txt"}, small, 2, catalogueBuffer},
      {"the insert file's path and buffer",
       "insert:1",
       {"ref.txt", "new.txt", "out.txt", "/z", "/i", "ins.txt"},
       {{"ref.txt", "a\n"}, {"new.txt", "b\n"}, {"ins.txt", "x\n"}},
       2,
       trace + noMemory + catalogueBuffer},
      {"the reference file's text buffer", "reference:1", zRun, small, 1,
       trace + noMemory + "12 \n"},
      {"the reference file's first pointer array", "reference:3", zRun, small, 1,
       trace + noMemory + "12, \n"},
      {"the reference file's first record block", "reference:4", zRun, small, 1,
       trace + noMemory + "12, \n"},
      {"the new file's text buffer", "new:1", zRun, small, 1, trace + noMemory + "12 \n"},
      {"the new file's first pointer array", "new:3", zRun, small, 1, trace + noMemory + "12, \n"},
      {"the new file's first record block", "new:4", zRun, small, 1, trace + noMemory + "12, \n"},
      {"the reference file's table growing its pointers",
       "reference:5",
       zRun,
       {{"ref.txt", numberedLines(300)}, {"new.txt", "a\n"}},
       2,
       trace + noMemory + "12, \n"},
      {"the reference file's table growing its records",
       "reference:6",
       zRun,
       {{"ref.txt", numberedLines(300)}, {"new.txt", "a\n"}},
       2,
       trace + noMemory + "12, \n"},
      {"the new file's table growing",
       "new:5",
       zRun,
       {{"ref.txt", "a\n"}, {"new.txt", numberedLines(300)}},
       2,
       trace + noMemory + "12, \n"},
      {"the classification's slots", "classes:1", zRun, small, 2, trace + noMemory + "12, \n"},
      {"the new list", "classes:2", zRun, small, 2, trace + noMemory + "12, \n"},
      {"the same list", "classes:4", zRun, small, 2, trace + noMemory + "12, \n"},
      {"the work list", "results:1", zRun, small, 10, trace + "12, \n" + noMemory + "out.txt\n"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = runWithFault(c.arguments, c.files, c.fault);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.files.count("out.txt"), 0u) << "no result is written";
  }
}

TEST(AllocationFailures, AResultWithoutMemoryIsReportedAndTheNextOneIsWritten) {
  if (!kSwitchBuilt) GTEST_SKIP() << kNoSwitch;
  // The z family's work list comes first, then the write buffer of its
  // result.
  ProgramResult result = runWithFault({"ref.txt", "new.txt", "z.txt", "/z", "w.txt", "/w"},
                                      {{"ref.txt", "a\nb\n"}, {"new.txt", "a\nc\n"}}, "results:2");
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.out,
            "/z 2\n/w 2\ntemp = 3  z.txt\ntemp = 5  w.txt\n12, \n" + catalogueLine(5) + "z.txt\n");
  EXPECT_EQ(result.files["w.txt"], "b\r\n");
}

// A work list that cannot be made ends the run under the name of the result
// it was made for: not the file checked last, nor the one written before.
TEST(AllocationFailures, AWorkListWithoutMemoryNamesItsOwnResultFile) {
  if (!kSwitchBuilt) GTEST_SKIP() << kNoSwitch;
  const std::map<std::string, std::string> files = {{"ref.txt", "a\nb\n"}, {"new.txt", "a\nc\n"}};
  const std::string failure = "12, \n" + catalogueLine(2);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* fault;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"the first family's, when a later file was checked last",
       {"ref.txt", "new.txt", "a.txt", "/z", "b.txt", "/w"},
       "results:1",
       "/z 2\n/w 2\ntemp = 3  a.txt\ntemp = 5  b.txt\n" + failure + "a.txt\n"},
      {"the first family's, when a header file was written last",
       {"ref.txt", "new.txt", "a.txt", "/z", "/HRF1", "h.txt"},
       "results:1",
       "/z 2\ntemp = 3  a.txt\ntemp = 6  h.txt\n" + failure + "a.txt\n"},
      {"the second family's, when the first family's file was written",
       {"ref.txt", "new.txt", "a.txt", "/z", "b.txt", "/t"},
       "results:3",
       "/z 2\n/t 2\ntemp = 3  a.txt\ntemp = 5  b.txt\n" + failure + "b.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = runWithFault(c.arguments, files, c.fault);
    EXPECT_EQ(result.status, 10);
    EXPECT_EQ(result.out, c.out);
  }
}

TEST(AllocationFailures, MemoryThatASpeedUpCannotGetLeavesTheResultsAsTheyAre) {
  if (!kSwitchBuilt) GTEST_SKIP() << kNoSwitch;
  // The outcomes of the read pieces: the file is then read as one piece.
  ProgramResult result =
      runWithFault({"ref.txt", "new.txt", "out.txt", "/z"},
                   {{"ref.txt", "a\nb\n"}, {"new.txt", "a\nc\n"}}, "reference:2");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.files["out.txt"], "c\r\n");
}

// Every allocation of every phase fails in turn, in a run that uses every
// kind of result, an insert file and tables that grow, in memory and by way
// of spill files (a budget of 4M, five partitions). A run either ends with a status of its
// phase's failures, having reported it, or, where a step could do without
// the memory, ends like the run without a failure. One test a phase and a
// budget, so that they run side by side.
namespace {

struct PhaseFaults {
  const char* name;
  std::vector<int> statuses;  // of its failures
  const char* memory;         // TARVEX_MEMORY; empty = none
};

std::string phaseFaultsName(const testing::TestParamInfo<PhaseFaults>& info) {
  return std::string(info.param.name) + (*info.param.memory == '\0' ? "InMemory" : "Spilled");
}

// How a case is named in test lists.
void PrintTo(const PhaseFaults& c, std::ostream* out) {
  *out << c.name << (*c.memory == '\0' ? " in memory" : " spilled");
}

class AllocationFailuresOfAPhase : public testing::TestWithParam<PhaseFaults> {};

std::vector<PhaseFaults> everyPhaseAndBudget() {
  const PhaseFaults phases[] = {{"start", {1}, ""},      {"arguments", {1, 2}, ""},
                                {"insert", {2}, ""},     {"reference", {1, 2}, ""},
                                {"new", {1, 2}, ""},     {"classes", {2}, ""},
                                {"results", {5, 10}, ""}};
  std::vector<PhaseFaults> all;
  for (const char* memory : {"", "4M"}) {
    for (PhaseFaults phase : phases) {
      phase.memory = memory;
      all.push_back(phase);
    }
  }
  return all;
}

}  // namespace

TEST_P(AllocationFailuresOfAPhase, NoAllocationEndsTheRunOtherwise) {
  if (!kSwitchBuilt) GTEST_SKIP() << kNoSwitch;
  const PhaseFaults& phase = GetParam();
  const std::string memory = phase.memory;
  const std::vector<std::string> arguments = {"ref.txt", "new.txt", "z.txt",  "/z",      "az.txt",
                                              "/azl",    "t.txt",   "/t",     "nth.txt", "/nth",
                                              "ab.txt",  "/ablh",   "n1.txt", "/n1l",    "a1.txt",
                                              "/a1",     "a2.txt",  "/a2r",   "/i",      "ins.txt"};
  const std::map<std::string, std::string> files = {{"ref.txt", numberedLines(300) +
                                                                    numberedLines(20, "gone")},
                                                    {"new.txt", numberedLines(20, "fresh") +
                                                                    numberedLines(300)},
                                                    {"ins.txt", "--\n"}};
  // Every run ends like the run in memory without a failure, spilled or not.
  const ProgramResult clean = runWithFault(arguments, files, "");
  ASSERT_EQ(clean.status, 0) << clean.out;

  // A phase is done when this many allocations in a row changed nothing:
  // more than the longest such stretch of any phase (the results', whose
  // sorts and formatting do without the memory they cannot get).
  constexpr int kQuietRuns = 12;
  SCOPED_TRACE("TARVEX_MEMORY=" + memory);
  for (int n = 1, quiet = 0; quiet < kQuietRuns; ++n) {
    const std::string fault = std::string(phase.name) + ":" + std::to_string(n);
    SCOPED_TRACE(fault);
    const ProgramResult result = runWithFault(arguments, files, fault, memory);
    if (result.status == 0) {
      EXPECT_EQ(result.out, clean.out);
      EXPECT_EQ(result.files, clean.files);
      ++quiet;
      continue;
    }
    quiet = 0;
    EXPECT_NE(std::find(phase.statuses.begin(), phase.statuses.end(), result.status),
              phase.statuses.end())
        << "status " << result.status << "\n"
        << result.out;
    const bool reported = result.out.find("12") != std::string::npos ||
                          result.out.find(" No Memory") != std::string::npos;
    EXPECT_TRUE(reported) << result.out;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPhase, AllocationFailuresOfAPhase,
                         testing::ValuesIn(everyPhaseAndBudget()), phaseFaultsName);

// A sort on several workers reads the records into its items and gives their
// array back to the system until it writes them anew. Memory that its plan
// cannot get, before that or after, leaves the order as it would have been.
TEST(AllocationFailures, ASortOnSeveralWorkersWithoutMemoryForItsPlanSortsAllTheSame) {
  if (!kSwitchBuilt) GTEST_SKIP() << kNoSwitch;
  // More records than a sort on several workers starts from, sharing long
  // prefixes, so that its plan has several levels.
  std::string reference;
  for (int i = 0; i < 110000; ++i) {
    reference += "2026-12-22 10:" + std::to_string(i % 60) + " worker " +
                 std::to_string((i * 7919) % 110000) + "\n";
  }
  const std::vector<std::string> arguments = {"ref.txt", "new.txt", "out.txt", "/a1"};
  const std::map<std::string, std::string> files = {{"ref.txt", reference}, {"new.txt", "x\n"}};
  const ProgramResult clean = runWithFault(arguments, files, "");
  ASSERT_EQ(clean.status, 0) << clean.out;
  // The work list, the two arrays of items, then the plan's lists.
  for (int n = 2; n <= 24; ++n) {
    const std::string fault = "results:" + std::to_string(n);
    SCOPED_TRACE(fault);
    const ProgramResult result = runWithFault(arguments, files, fault);
    if (result.status != 0) {
      // An allocation behind the sort: the result's own buffers.
      EXPECT_EQ(result.status, 5) << result.out;
      continue;
    }
    EXPECT_EQ(result.out, clean.out);
    EXPECT_TRUE(result.files == clean.files);
  }
}
