// The manual page and the README say what the program does: the page renders
// without a warning, every exit status they list is one a real run ends with,
// and every command of the README's recipes prints what the README shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_program.hpp"
#include "support/scratch_directory.hpp"
#include "support/shell_output.hpp"

namespace {

std::string sourceFile(const std::string& name) {
  std::ifstream in(std::string(TARVEX_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs a shell command in `directory`, with the built program first on PATH
// and no LANG.
ShellOutput runShell(const std::string& directory, const std::string& command) {
  const std::string script = makeScratchFile("tarvex-doc-command");
  if (script.empty()) throw std::runtime_error("mkstemp failed");
  std::ofstream body(script, std::ios::binary);
  body << command << "\n";
  body.close();
  if (!body) throw std::runtime_error("write failed");
  std::string programDirectory = TARVEX_BINARY;
  programDirectory.erase(programDirectory.rfind('/'));
  const std::string line = "cd '" + directory + "' && env -i HOME=/tmp PATH='" + programDirectory +
                           ":/usr/bin:/bin' bash '" + script + "' 2>&1 </dev/null";
  const ShellOutput result = readShellOutput(line);
  unlink(script.c_str());
  return result;
}

// The lines of a man page section, from its ".SH" line to the next one.
std::vector<std::string> manSection(const std::string& page, const std::string& title) {
  std::vector<std::string> section;
  bool inside = false;
  for (const std::string& line : linesOf(page)) {
    if (line.rfind(".SH", 0) == 0) {
      if (inside) break;
      inside = line == ".SH " + title || line == ".SH \"" + title + "\"";
      continue;
    }
    if (inside) section.push_back(line);
  }
  return section;
}

// The statuses of the EXIT STATUS section: each is a tagged paragraph whose
// tag is the number (".TP", then ".B N").
std::set<int> manPageStatuses() {
  const std::vector<std::string> section = manSection(sourceFile("doc/tarvex.1"), "EXIT STATUS");
  std::set<int> statuses;
  for (std::size_t k = 0; k + 1 < section.size(); ++k) {
    if (section[k] != ".TP") continue;
    const std::string& tag = section[k + 1];
    EXPECT_EQ(tag.rfind(".B ", 0), 0u) << "a tag that is no status: " << tag;
    statuses.insert(std::stoi(tag.substr(3)));
  }
  return statuses;
}

// The lines of a README section: from its heading to the next heading of the
// same or a higher level. A "#" inside a fenced block is no heading.
std::vector<std::string> readmeSection(const std::string& heading) {
  const std::string level = heading.substr(0, heading.find(' ') + 1);
  std::vector<std::string> section;
  bool inside = false;
  bool fenced = false;
  for (const std::string& line : linesOf(sourceFile("README.md"))) {
    if (line.rfind("```", 0) == 0) fenced = !fenced;
    if (!fenced && line.rfind("#", 0) == 0) {
      const std::string lineLevel = line.substr(0, line.find(' ') + 1);
      if (inside && lineLevel.size() <= level.size()) break;
      if (line == heading) {
        inside = true;
        continue;
      }
    }
    if (inside) section.push_back(line);
  }
  return section;
}

// The statuses of the README's table: rows "| N | meaning |".
std::set<int> readmeStatuses() {
  std::set<int> statuses;
  for (const std::string& line : readmeSection("### Exit status")) {
    if (line.size() < 3 || line.rfind("| ", 0) != 0) continue;
    const std::string cell = line.substr(2, line.find(' ', 2) - 2);
    if (cell == "status" || cell.find_first_not_of("0123456789") != std::string::npos) continue;
    statuses.insert(std::stoi(cell));
  }
  return statuses;
}

// One real run for every status the program ends with.
struct StatusCase {
  const char* name;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> files;
  int status;
};

const std::vector<StatusCase>& statusCases() {
  static const std::vector<StatusCase> cases = {
      {"a completed run", {"ref", "new", "res", "/z"}, {}, 0},
      {"the help screen", {}, {}, 0},
      {"an existing result file without o", {"ref", "new", "old", "/z"}, {{"old", "x\n"}}, 1},
      {"an empty reference file", {"empty", "new", "res", "/z"}, {{"empty", ""}}, 1},
      {"the directory of a result file is missing", {"ref", "new", "none/res", "/z"}, {}, 2},
      {"a reference file that does not exist", {"none", "new", "res", "/z"}, {}, 3},
      {"a response file that is a directory", {"@", "dir"}, {{"dir/x", ""}}, 3},
      {"two arguments without @", {"ref", "new"}, {}, 4},
      {"a response file that does not exist", {"@", "none.rsp"}, {}, 4},
      {"a result file that cannot be written", {"ref", "new", "/dev/full", "/zo"}, {}, 5},
      {"a switch group without a result file", {"ref", "new", "/z"}, {}, 10},
  };
  return cases;
}

std::set<int> observedStatuses() {
  std::set<int> statuses;
  for (const StatusCase& c : statusCases()) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = c.arguments;
    run.files = {{"ref", "a\n"}, {"new", "b\n"}};
    run.files.insert(c.files.begin(), c.files.end());
    const ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, c.status) << showBytes(result.out);
    statuses.insert(result.status);
  }
  return statuses;
}

}  // namespace

TEST(ManPage, RendersWithoutAWarning) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
  }
  const ShellOutput groff = runShell(TARVEX_SOURCE_DIR, "groff -man -ww -z doc/tarvex.1");
  EXPECT_EQ(groff.status, 0);
  EXPECT_EQ(groff.out, "");
}

TEST(ManPage, ListsExactlyTheExitStatusesOfRealRuns) {
  const std::set<int> page = manPageStatuses();
  EXPECT_FALSE(page.empty()) << "no EXIT STATUS section with tagged statuses";
  EXPECT_EQ(page, observedStatuses());
}

TEST(Readme, ListsExactlyTheExitStatusesOfTheManPage) {
  EXPECT_EQ(readmeStatuses(), manPageStatuses());
}

namespace {

struct ConsoleCommand {
  std::string line;
  std::string out;
};
using ConsoleSession = std::vector<ConsoleCommand>;

// Every "```console" block of the sections below is a session: lines that
// begin with "$ " are commands, the lines after one are what it prints.
std::vector<ConsoleSession> readmeSessions() {
  std::vector<ConsoleSession> blocks;
  for (const char* heading :
       {"### Help and messages", "## Pipes, standard output and line ends", "## Recipes"}) {
    SCOPED_TRACE(heading);
    const std::size_t before = blocks.size();
    bool inBlock = false;
    for (const std::string& line : readmeSection(heading)) {
      if (!inBlock) {
        if (line == "```console") {
          inBlock = true;
          blocks.emplace_back();
        }
        continue;
      }
      if (line == "```") {
        inBlock = false;
      } else if (line.rfind("$ ", 0) == 0) {
        blocks.back().push_back({line.substr(2), ""});
      } else {
        EXPECT_FALSE(blocks.back().empty()) << "output before the first command: " << line;
        if (!blocks.back().empty()) blocks.back().back().out += line + "\n";
      }
    }
    EXPECT_FALSE(inBlock) << "a block is not closed";
    EXPECT_GT(blocks.size(), before) << "no console block in the section";
  }
  return blocks;
}

// A fresh copy of the examples and the catalogues, laid out as the checkout's
// root is.
std::string freshCheckoutCopy() {
  const std::string directory = makeScratchDirectory("tarvex-recipe");
  if (directory.empty()) throw std::runtime_error("mkdtemp failed");
  for (const char* name : {"examples", "message", "messageEN"}) {
    // Throws when a piece cannot be copied.
    std::filesystem::copy(std::string(TARVEX_SOURCE_DIR) + "/" + name, directory + "/" + name,
                          std::filesystem::copy_options::recursive);
  }
  return directory;
}

void removeCopy(const std::string& directory) {
  if (std::getenv("TARVEX_KEEP_SCRATCH") == nullptr) {
    ASSERT_TRUE(removeScratchDirectory(directory));
  }
}

void expectSession(const std::string& directory, const ConsoleSession& session) {
  for (const ConsoleCommand& command : session) {
    SCOPED_TRACE(command.line);
    const ShellOutput result = runShell(directory, command.line);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(showBytes(result.out), showBytes(command.out));
  }
}

}  // namespace

// Each block alone, from the root of a fresh copy of the checkout.
TEST(Readme, EachRecipeAlonePrintsWhatTheReadmeShows) {
  for (const ConsoleSession& session : readmeSessions()) {
    const std::string directory = freshCheckoutCopy();
    expectSession(directory, session);
    removeCopy(directory);
  }
}

// As a reader runs them: every block in README order in one copy, whose
// results the earlier blocks have left there, and then all of them once more.
TEST(Readme, TheRecipesInReadmeOrderPrintWhatTheReadmeShows) {
  const std::vector<ConsoleSession> sessions = readmeSessions();
  const std::string directory = freshCheckoutCopy();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const ConsoleSession& session : sessions) expectSession(directory, session);
  }
  removeCopy(directory);
}
