// Inputs beyond the memory budget are compared by way of spill files. A tiny
// TARVEX_MEMORY sends a run that way; it must leave the bytes, console
// output and status of the run in memory, for every result kind and global
// option, and leave nothing in the temporary directory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cmdline/result_requests.hpp"
#include "support/catalogue.hpp"
#include "support/run_program.hpp"
#include "support/scratch_directory.hpp"

namespace {

// Lines from a small stock, so that texts repeat within and across the
// files, with the bytes that need care: blanks and tabs in front, CR LF,
// zero bytes, a Ctrl-Z, bytes above 0x7F, empty lines, keys of the block
// and line options, lines that are prefixes of others and lines longer than
// the smallest windows.
std::string randomText(std::mt19937& random, std::size_t lines) {
  static const std::vector<std::string> stock = {
      "alpha", "beta", "  beta", "\tbeta", "gamma", "", "", "   ", "caf\xE9", "\xE4nd",
      "alp", "alpha beta", "delta  gamma", "x\ty", "BEGIN", "END", "key: value", "# note",
      "a\r", "zeta", "HEAD", "omega", std::string("nul\0here", 8), std::string("nul\0there", 9)};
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
  std::vector<std::string> left;
  if (DIR* dir = opendir(temporary.path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") left.push_back(name);
    }
    closedir(dir);
  }
  EXPECT_TRUE(left.empty()) << left.front();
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

TEST(ExternalMode, GivesTheBytesOfTheRunInMemoryForEveryKindAndOption) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"no option", {}},
      {"header to the first empty line, its heading line", {"/HE", "/HR1"}},
      {"header to a key, the new file's heading line, header files",
       {"/HE:HEAD", "/HR2", "/HRF1", "h1.txt", "/HRF2", "h2.txt"}},
      {"header to a line that starts with a key", {"/HEL:key", "/HR1"}},
      {"blocks dropped", {"/KB:BEGIN", "/KE:END"}},
      {"key lines dropped, lines cut at a key", {"/KL:#", "/KR:  "}},
      {"paragraphs", {"/M"}},
      {"double-spaced records", {"/M:"}},
      {"records of three lines", {"/M#:3"}},
      {"paragraphs of at most two lines", {"/M", "/M#:2"}},
      {"empty lines, tabs and blanks", {"/DT", "/DS", "/DL"}},
      {"an insert file", {"/i", "insert.txt"}},
      {"everything at once",
       {"/HE", "/HR2", "/KB:BEGIN", "/KE:END", "/DT", "/DS", "/M#:2", "/i", "insert.txt"}},
  };
  const std::string budgets[] = {"4K", "64K"};
  std::mt19937 random(20261222);
  for (const Case& c : cases) {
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
}
