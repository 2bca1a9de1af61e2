// Large inputs are read, cut, classified, sorted and written on several
// threads; a run pinned to one processor does every step on one thread. Both
// must leave the same bytes, and so must two runs, each of which hashes the
// lines with a seed of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace {

// Lines of the kinds that stress the parts of the program: a long shared
// prefix (log lines), tabs, empty lines, copies of earlier lines, lines longer
// than a cache line, lines that are prefixes of others.
std::vector<std::string> referenceLines(std::mt19937& random, std::size_t count) {
  std::vector<std::string> lines;
  lines.reserve(count);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> number(0, 99999);
  for (std::size_t k = 0; k < count; ++k) {
    switch (kind(random)) {
      case 0: lines.push_back(""); break;
      case 1: lines.push_back(k > 0 ? lines[random() % k] : "first"); break;
      case 2: lines.push_back("\tcode(" + std::to_string(number(random)) + ");"); break;
      case 3:
        lines.push_back(std::string(70, 'x') + std::to_string(number(random)) + " long line");
        break;
      case 4: lines.push_back(std::to_string(number(random) % 100)); break;
      default:
        lines.push_back("2026-12-22 10:" + std::to_string(number(random) % 60) + " INFO worker " +
                        std::to_string(number(random)));
    }
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The reference and new file of a large run: the new file drops a few lines,
// moves some and gets new ones.
std::map<std::string, std::string> largePair() {
  std::mt19937 random(2026);
  const std::vector<std::string> reference = referenceLines(random, 150000);
  std::vector<std::string> newLines;
  for (const std::string& line : reference) {
    const std::uint64_t roll = random() % 100;
    if (roll < 2) continue;
    if (roll < 4) {
      newLines.push_back("inserted " + std::to_string(random() % 1000));
    }
    newLines.push_back(line);
  }
  for (int k = 0; k < 2000; ++k)
    std::swap(newLines[random() % newLines.size()], newLines[random() % newLines.size()]);
  return {{"ref.txt", joined(reference)}, {"new.txt", joined(newLines)}};
}

// Results of every family: the class lists, the work list in file and in
// alphabetic order, the listings and the merges by number.
const std::vector<std::string> kSwitches = {"/nz",   "/nw",   "/ng",  "/azl", "/awl", "/t",
                                            "/ablh", "/atlh", "/nbh", "/n1l", "/a2",  "/nth"};

}  // namespace

TEST(LargeFiles, ResultsAreTheSameOnOneProcessorAndOnManyAndFromRunToRun) {
  ProgramRun run;
  run.files = largePair();
  run.arguments = {"ref.txt", "new.txt"};
  const std::vector<std::string>& switches = kSwitches;
  for (std::size_t k = 0; k < switches.size(); ++k) {
    run.arguments.push_back("r" + std::to_string(k) + ".txt");
    run.arguments.push_back(switches[k]);
  }
  const ProgramResult many = runProgramCase(run);
  const ProgramResult again = runProgramCase(run);
  run.oneProcessor = true;
  const ProgramResult one = runProgramCase(run);
  ASSERT_EQ(many.status, 0) << many.out;
  ASSERT_EQ(again.status, 0) << again.out;
  ASSERT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(many.out, one.out);
  EXPECT_EQ(many.out, again.out);
  for (std::size_t k = 0; k < switches.size(); ++k) {
    const std::string name = "r" + std::to_string(k) + ".txt";
    ASSERT_EQ(many.files.count(name), 1u) << switches[k];
    EXPECT_FALSE(many.files.at(name).empty()) << switches[k];
    EXPECT_TRUE(many.files.at(name) == one.files.at(name))
        << switches[k] << " differs on one processor";
    EXPECT_TRUE(many.files.at(name) == again.files.at(name))
        << switches[k] << " differs in another run";
  }
}

// A run releases the lists of the classes once no later result reads them:
// each result written among all the others is the one written alone.
TEST(LargeFiles, EachResultAmongOthersIsTheResultWrittenAlone) {
  ProgramRun run;
  run.files = largePair();
  run.arguments = {"ref.txt", "new.txt"};
  for (std::size_t k = 0; k < kSwitches.size(); ++k) {
    run.arguments.push_back("r" + std::to_string(k) + ".txt");
    run.arguments.push_back(kSwitches[k]);
  }
  const ProgramResult all = runProgramCase(run);
  ASSERT_EQ(all.status, 0) << all.out;
  for (std::size_t k = 0; k < kSwitches.size(); ++k) {
    SCOPED_TRACE(kSwitches[k]);
    ProgramRun alone;
    alone.files = run.files;
    alone.arguments = {"ref.txt", "new.txt", "alone.txt", kSwitches[k]};
    const ProgramResult result = runProgramCase(alone);
    ASSERT_EQ(result.status, 0) << result.out;
    const std::string name = "r" + std::to_string(k) + ".txt";
    ASSERT_EQ(all.files.count(name), 1u);
    EXPECT_TRUE(all.files.at(name) == result.files.at("alone.txt"));
  }
}

// The external pass of this suite runs at a memory budget of its own (see
// tests/CMakeLists.txt), larger than the other suites' and still far below
// what the large pair needs in memory: there the run must go the external
// way, which a temporary directory that cannot be used shows. Without a
// budget the run stays in memory and needs none.
TEST(LargeFiles, TheExternalPassOfTheSuiteComparesByWayOfSpillFiles) {
  ProgramRun run;
  run.files = largePair();
  run.arguments = {"ref.txt", "new.txt", "z.txt", "/z"};
  run.environment = {"TMPDIR=/nonexistent/tarvex"};
  const ProgramResult result = runProgramCase(run);
  const char* budget = std::getenv("TARVEX_TEST_MEMORY");
  if (budget == nullptr || *budget == '\0') {
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.files.count("z.txt"), 1u);
  } else {
    SCOPED_TRACE(std::string("TARVEX_TEST_MEMORY=") + budget);
    EXPECT_EQ(result.status, 5) << result.out;
    EXPECT_NE(result.out.find("/nonexistent/tarvex\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.files.count("z.txt"), 0u);
  }
}
