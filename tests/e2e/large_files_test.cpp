// Large inputs are read, cut, classified, sorted and written on several
// threads; a run pinned to one processor does every step on one thread. Both
// must leave the same bytes, and so must two runs, each of which hashes the
// lines with a seed of its own.
#include <gtest/gtest.h>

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
      case 1:
        lines.push_back(k > 0 ? lines[random() % k] : "first");
        break;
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

}  // namespace

TEST(LargeFiles, ResultsAreTheSameOnOneProcessorAndOnManyAndFromRunToRun) {
  std::mt19937 random(2026);
  const std::vector<std::string> reference = referenceLines(random, 150000);
  // The new file: a few lines dropped, some moved, some new ones.
  std::vector<std::string> fresh;
  for (const std::string& line : reference) {
    const std::uint64_t roll = random() % 100;
    if (roll < 2) continue;
    if (roll < 4) {
      fresh.push_back("inserted " + std::to_string(random() % 1000));
    }
    fresh.push_back(line);
  }
  for (int k = 0; k < 2000; ++k) std::swap(fresh[random() % fresh.size()], fresh[random() % fresh.size()]);

  ProgramRun run;
  run.files = {{"ref.txt", joined(reference)}, {"new.txt", joined(fresh)}};
  run.arguments = {"ref.txt", "new.txt"};
  const std::vector<std::string> switches = {"/nz", "/nw", "/ng", "/azl", "/awl", "/t",
                                             "/ablh", "/atlh", "/nbh", "/n1l", "/a2", "/nth"};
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
