// Inputs beyond the memory budget are compared by way of spill files. A tiny
// TARVEX_MEMORY sends a run that way; it must leave the bytes, console
// output and status of the run in memory, for every result kind and global
// option, and leave nothing in the temporary directory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "settings/combinations.hpp"
#include "support/catalogue.hpp"
#include "support/run_program.hpp"
#include "support/sanitizers.hpp"
#include "support/scratch_directory.hpp"
#include "support/small_file_system.hpp"

namespace {

// Lines from a small stock, so that texts repeat within and across the
// files, with the bytes that need care: blanks and tabs in front, CR LF,
// zero bytes, a Ctrl-Z, bytes above 0x7F, empty lines, keys of the block
// and line options, lines that are prefixes of others and lines longer than
// the smallest windows.
std::string randomText(std::mt19937& random, std::size_t lines) {
  static const std::vector<std::string> stock = {"alpha",
                                                 "beta",
                                                 "  beta",
                                                 "\tbeta",
                                                 "gamma",
                                                 "",
                                                 "",
                                                 "   ",
                                                 "caf\xE9",
                                                 "\xE4nd",
                                                 "alp",
                                                 "alpha beta",
                                                 "delta  gamma",
                                                 "x\ty",
                                                 "BEGIN",
                                                 "END",
                                                 "key: value",
                                                 "# note",
                                                 "a\r",
                                                 "zeta",
                                                 "HEAD",
                                                 "omega",
                                                 std::string("nul\0here", 8),
                                                 std::string("nul\0there", 9)};
  std::uniform_int_distribution<std::size_t> pick(0, stock.size() + 4);
  std::string text;
  for (std::size_t k = 0; k < lines; ++k) {
    const std::size_t choice = pick(random);
    if (choice < stock.size()) {
      text += stock[choice];
    } else if (choice == stock.size()) {
      text += std::string(300 + random() % 700, static_cast<char>('a' + random() % 3));
    } else {
      text += "line " + std::to_string(random() % 40);
    }
    text += (random() % 7 == 0) ? "\r\n" : "\n";
  }
  if (random() % 5 == 0) text += "tail without line end";
  if (random() % 9 == 0) text.insert(text.size() / 2, 1, '\x1A');
  return text;
}

// Every result kind, each into a file of its own.
std::vector<std::string> everyKind() {
  std::vector<std::string> arguments;
  int k = 0;
  for (const Combination& c : combinationTable()) {
    arguments.push_back("k" + std::to_string(k++) + ".txt");
    arguments.push_back("/" + std::string(c.name));
  }
  return arguments;
}

// The names a directory holds, one a line.
std::string namesIn(const std::string& directory) {
  std::string names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names += name + "\n";
    }
    closedir(dir);
  }
  return names;
}

// Distinct lines of `width` bytes, `bytes` of them in all.
std::string distinctLines(std::size_t bytes, std::size_t width) {
  std::string text;
  for (std::size_t k = 0; text.size() < bytes; ++k) {
    std::string line = std::to_string(k * 7919 % 100003) + " ";
    line.resize(width - 1, static_cast<char>('a' + k % 26));
    text += line + "\n";
  }
  return text;
}

struct BothWays {
  ProgramResult inMemory;
  ProgramResult external;
};

BothWays runBothWays(ProgramRun run, const std::string& budget) {
  BothWays both;
  const ScratchDirectory temporary;
  ProgramRun memory = run;
  memory.environment.push_back("TARVEX_MEMORY=1024G");
  both.inMemory = runProgramCase(memory);
  run.environment.push_back("TARVEX_MEMORY=" + budget);
  run.environment.push_back("TMPDIR=" + temporary.path);
  both.external = runProgramCase(run);
  // The spill files have no names: nothing is left, whatever happened.
  EXPECT_EQ(namesIn(temporary.path), "");
  return both;
}

void expectSameOutcome(const BothWays& both) {
  EXPECT_EQ(both.external.status, both.inMemory.status);
  EXPECT_EQ(both.external.out, both.inMemory.out);
  ASSERT_EQ(both.external.files.size(), both.inMemory.files.size());
  for (const auto& [name, bytes] : both.inMemory.files) {
    const auto found = both.external.files.find(name);
    ASSERT_NE(found, both.external.files.end()) << name;
    EXPECT_EQ(found->second, bytes) << name << "\nexternal:\n"
                                    << showBytes(found->second) << "\nin memory:\n"
                                    << showBytes(bytes);
  }
}

}  // namespace

// One test a set of global options, so that they run side by side.
namespace {

struct OptionCase {
  const char* name;  // also the test's name
  std::vector<std::string> options;
};

// How a case is named in test lists.
void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class ExternalModeOfOptions : public testing::TestWithParam<OptionCase> {};

std::string optionCaseName(const testing::TestParamInfo<OptionCase>& info) {
  return info.param.name;
}

const OptionCase kOptionCases[] = {
    {"NoOption", {}},
    {"HeaderToTheFirstEmptyLineItsHeadingLine", {"/HE", "/HR1"}},
    {"HeaderToAKeyTheNewFilesHeadingLineHeaderFiles",
     {"/HE:HEAD", "/HR2", "/HRF1", "h1.txt", "/HRF2", "h2.txt"}},
    {"HeaderToALineThatStartsWithAKey", {"/HEL:key", "/HR1"}},
    {"BlocksDropped", {"/KB:BEGIN", "/KE:END"}},
    {"KeyLinesDroppedLinesCutAtAKey", {"/KL:#", "/KR:  "}},
    {"Paragraphs", {"/M"}},
    {"DoubleSpacedRecords", {"/M:"}},
    {"RecordsOfThreeLines", {"/M#:3"}},
    {"ParagraphsOfAtMostTwoLines", {"/M", "/M#:2"}},
    {"EmptyLinesTabsAndBlanks", {"/DT", "/DS", "/DL"}},
    {"AnInsertFile", {"/i", "insert.txt"}},
    {"EverythingAtOnce",
     {"/HE", "/HR2", "/KB:BEGIN", "/KE:END", "/DT", "/DS", "/M#:2", "/i", "insert.txt"}},
};

}  // namespace

TEST_P(ExternalModeOfOptions, GivesTheBytesOfTheRunInMemoryForEveryKind) {
  const OptionCase& c = GetParam();
  const std::string budgets[] = {"4K", "64K"};
  // Texts of their own for every case, the same in every run.
  const std::string seedText = std::string(c.name) + " 20261222";
  std::seed_seq seeds(seedText.begin(), seedText.end());
  std::mt19937 random(seeds);
  for (const std::string& budget : budgets) {
    for (int pair = 0; pair < 2; ++pair) {
      SCOPED_TRACE(std::string(c.name) + ", TARVEX_MEMORY=" + budget + ", pair " +
                   std::to_string(pair));
      ProgramRun run;
      const std::size_t lines = budget == "4K" ? 60 : 800;
      run.files = {{"ref.txt", randomText(random, lines)},
                   {"new.txt", randomText(random, lines + random() % 40)},
                   {"insert.txt", "inserted\ntwice\n"}};
      run.arguments = {"ref.txt", "new.txt"};
      const std::vector<std::string> kinds = everyKind();
      run.arguments.insert(run.arguments.end(), kinds.begin(), kinds.end());
      run.arguments.insert(run.arguments.end(), c.options.begin(), c.options.end());
      expectSameOutcome(runBothWays(run, budget));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryOption, ExternalModeOfOptions, testing::ValuesIn(kOptionCases),
                         optionCaseName);

// A budget that holds some partitions but not all keeps those in memory and
// spills the others; records far smaller than planned (short lines, whose
// heads weigh more than their texts) fill the partitions kept beyond what
// they may take, so that some of them are spilled after all. Either way, on
// one processor and on many, the bytes are those of the run in memory.
TEST(ExternalMode, PartitionsKeptInMemoryAndSpilledGiveTheBytesOfTheRunInMemory) {
  struct PairCase {
    const char* name;
    std::size_t width;  // of the lines; 0 for numbers below 1000
  };
  const PairCase cases[] = {{"lines of 60 bytes", 60}, {"short lines", 0}};
  for (const PairCase& c : cases) {
    std::string ref;
    std::string changed;
    if (c.width != 0) {
      ref = distinctLines(600000, c.width);
      changed = distinctLines(560000, c.width) + distinctLines(40000, c.width - 7);
    } else {
      for (int k = 0; ref.size() < 600000; ++k) ref += std::to_string(k * 37 % 1000) + "\n";
      for (int k = 0; changed.size() < 600000; ++k) {
        changed += std::to_string(k * 41 % 1100) + "\n";
      }
    }
    for (const bool oneProcessor : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (oneProcessor ? ", one processor" : ", all processors"));
      ProgramRun run;
      run.files = {{"ref.txt", ref}, {"new.txt", changed}};
      run.arguments = {"ref.txt", "new.txt", "a.txt", "/atlh", "z.txt", "/z",    "w.txt",
                       "/w",      "g.txt",   "/g",    "n.txt", "/ntlh", "b.txt", "/nbh"};
      run.oneProcessor = oneProcessor;
      expectSameOutcome(runBothWays(run, "1M"));
    }
  }
}

// A temporary directory that fills up is reported like a result file that
// cannot be written, with the directory's name, and the run ends before any
// result is written: while the records are spread over the partitions, or
// while the partitions' classes are written back.
TEST(ExternalMode, AFullTemporaryDiskEndsTheRunBeforeAnyResult) {
  struct Case {
    const char* name;
    const char* size;
    std::vector<std::string> results;
  };
  const Case cases[] = {
      {"while the records are spread", "64k", {"z.txt", "/z"}},
      // The records (1.45 MB as spread) fit, their new and deleted lines in
      // number and in alphabetic order (3.2 MB) do not.
      {"while the classes are written back", "2m", {"z.txt", "/az", "w.txt", "/aw"}},
  };
  const std::string reference = distinctLines(600000, 60);
  const std::string newText = distinctLines(590000, 61);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SmallFileSystem temporary(c.size);
    if (!temporary.whyNot.empty()) GTEST_SKIP() << temporary.whyNot;
    ProgramRun run;
    run.files = {{"ref.txt", reference}, {"new.txt", newText}};
    run.arguments = {"ref.txt", "new.txt"};
    run.arguments.insert(run.arguments.end(), c.results.begin(), c.results.end());
    run.environment = {"TARVEX_MEMORY=64K", "TMPDIR=" + temporary.directory.path};
    const ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 5);
    const std::string report = "28, \n" + catalogueLine(5) + temporary.directory.path + "\n";
    ASSERT_GE(result.out.size(), report.size());
    EXPECT_EQ(result.out.substr(result.out.size() - report.size()), report) << result.out;
    EXPECT_EQ(result.files.size(), 2u);
    EXPECT_EQ(namesIn(temporary.directory.path), "");
  }
}

// A temporary directory that does not exist is reported the same way.
TEST(ExternalMode, AMissingTemporaryDirectoryEndsTheRunBeforeAnyResult) {
  ProgramRun run;
  run.files = {{"ref.txt", "a\n"}, {"new.txt", "b\n"}};
  run.arguments = {"ref.txt", "new.txt", "z.txt", "/z"};
  run.environment = {"TARVEX_MEMORY=4K", "TMPDIR=/nonexistent/tarvex"};
  const ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.out,
            "/z 2\ntemp = 3  z.txt\n2, \n" + catalogueLine(5) + "/nonexistent/tarvex\n");
  EXPECT_EQ(result.files.count("z.txt"), 0u);
}

// SIGTERM ends an external run that holds its spill files: the old result
// stays, and nothing is left in the temporary directory.
TEST(ExternalMode, ARunEndedBySigtermLeavesNoSpillFile) {
  const ScratchDirectory temporary;
  ProgramRun run;
  run.files = {{"ref.txt", distinctLines(std::size_t{40} << 20, 80)},
               {"new.txt", distinctLines(std::size_t{30} << 20, 70)},
               {"z.txt", "old\n"}};
  run.arguments = {"ref.txt", "new.txt", "z.txt", "/zo", "a.txt", "/az"};
  run.environment = {"TARVEX_MEMORY=1M", "TMPDIR=" + temporary.path};
  bool spilled = false;
  run.whileRunning = [&](int pid, const std::string&) {
    // Waits until the run has a spill file open, then ends it; a run that
    // ends before it spills fails the test.
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    while (!spilled && !hasEnded(pid)) {
      if (DIR* dir = opendir(fds.c_str())) {
        while (dirent* entry = readdir(dir)) {
          char target[PATH_MAX] = {};
          const std::string link = fds + "/" + entry->d_name;
          if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
              std::string(target).starts_with(temporary.path + "/")) {
            spilled = true;
          }
        }
        closedir(dir);
      }
      if (!spilled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGTERM);
  };
  const ProgramResult result = runProgramCase(run);
  EXPECT_TRUE(spilled);
  EXPECT_EQ(result.status, 128 + SIGTERM) << result.out;
  EXPECT_EQ(result.files.at("z.txt"), "old\n");
  EXPECT_EQ(result.files.count("a.txt"), 0u);
  EXPECT_EQ(namesIn(temporary.path), "");
}

// A partition that the machine cannot hold (one text repeated beyond the
// memory: equal texts always share a partition) ends the run like a line
// table that cannot grow, before any result is written.
TEST(ExternalMode, APartitionBeyondTheMemoryEndsTheRunWithStatus2) {
  if (sanitized()) GTEST_SKIP() << "sanitizers need more address space than the limit";
  const ScratchDirectory temporary;
  std::string repeated;
  const std::string line = std::string(199, 'r') + "\n";
  while (repeated.size() < (std::size_t{20} << 20)) repeated += line;
  ProgramRun run;
  run.files = {{"ref.txt", repeated}, {"new.txt", repeated}};
  run.arguments = {"ref.txt", "new.txt", "z.txt", "/z"};
  run.addressSpaceKiB = 48 * 1024;
  run.environment = {"TMPDIR=" + temporary.path};
  const ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "/z 2\ntemp = 3  z.txt\n" + catalogueLine(2) + "12, \n");
  EXPECT_EQ(result.files.count("z.txt"), 0u);
  EXPECT_EQ(namesIn(temporary.path), "");
}
