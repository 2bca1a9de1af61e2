/*
 * Checks that the program takes its arguments from a list file when its first argument begins with
 * an at sign. Each case adds its list to two fixed one-line inputs, runs the program and compares
 * status, console text and files. The first test writes much the same arguments in many layouts
 * and expects the same result; the second covers lists that cannot be used or that hold unusable
 * arguments.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/catalogue.hpp"
#include "support/cmdline_expect.hpp"
#include "support/run_program.hpp"

namespace {

struct ResponseCase {
  const char* name;
  std::vector<std::string> arguments;        // usually {"@", "list"}
  std::map<std::string, std::string> files;  // the list and others, besides ref.txt and new.txt
  int status;
  std::string out;
  // Files the run creates or changes; the inputs and the list itself are expected to stay as they
  // were.
  std::map<std::string, std::optional<std::string>> written;
};

void runCases(const std::vector<ResponseCase>& cases) {
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = c.arguments;
    run.files = {{"ref.txt", "a\n"}, {"new.txt", "b\n"}};
    // insert keeps entries that exist, so a case cannot replace ref.txt or new.txt by listing them
    // here.
    run.files.insert(c.files.begin(), c.files.end());
    expectRun(run, {c.status, c.out, cmdlineUnchanged(run.files, c.written)});
  }
}

// `count` includes the two input names, so it must be at least 2: 511 gives ref.txt, new.txt and
// n2 to n510, which is 2 + 509 arguments.
std::string manyArguments(int count) {
  std::string text = "ref.txt new.txt\n";
  for (int k = 2; k < count; ++k) text += "n" + std::to_string(k) + "\n";
  return text;
}

}  // namespace

// Blanks, tabs and line ends all separate arguments, a run of them counts as one, and a star that
// begins a word starts a comment up to the end of the line. The 511 arguments are the largest
// accepted number; the next test has 512 refused.
TEST(ResponseFile, ArgumentsComeFromTheFileInAnyLayout) {
  // The trace shows the option with its length, then the position of the result name. Positions
  // count within the list, not the command line: ref.txt is 1, new.txt 2 and res.txt 3.
  const std::string traced = "/z 2\ntemp = 3  res.txt\n";
  const std::map<std::string, std::optional<std::string>> result = {{"res.txt", "b\r\n"}};
  runCases({
      {"one line", {"@", "list"}, {{"list", "ref.txt new.txt res.txt /z\n"}}, 0, traced, result},
      {"one per line",
       {"@", "list"},
       {{"list", "ref.txt\nnew.txt\nres.txt\n/z\n"}},
       0,
       traced,
       result},
      {"tabs", {"@", "list"}, {{"list", "ref.txt\tnew.txt\t\tres.txt\t/z\n"}}, 0, traced, result},
      {"CR LF line ends",
       {"@", "list"},
       {{"list", "ref.txt\r\nnew.txt\r\nres.txt /z\r\n"}},
       0,
       traced,
       result},
      {"comments",
       {"@", "list"},
       {{"list", "* compare the two files\nref.txt new.txt *the inputs\nres.txt /z\n"}},
       0,
       traced,
       result},
      {"last argument without line end",
       {"@", "list"},
       {{"list", "ref.txt new.txt res.txt /z"}},
       0,
       traced,
       result},
      {"first argument only begins with at sign",
       {"@x", "list"},
       {{"list", "ref.txt new.txt res.txt /z\n"}},
       0,
       traced,
       result},
      {"quoted name with a blank",
       {"@", "list"},
       {{"list", "ref.txt new.txt \"my res.txt\" /z\n"}},
       0,
       "/z 2\ntemp = 3  my res.txt\n",
       {{"my res.txt", "b\r\n"}}},
      {"list in a subdirectory",
       {"@", "sub/list"},
       {{"sub/list", "ref.txt new.txt res.txt /z"}},
       0,
       traced,
       result},
      {"511 arguments", {"@", "list"}, {{"list", manyArguments(511)}}, 0, "", {}},
  });
}

// The status tells the failures apart. A list that is absent, too long or without both inputs
// gives 4, as does a first argument without at sign. A directory gives 3, and an empty list gives
// 1. A list of one byte counts as empty too, whether the byte is "x" or a line end. In the last
// case /z has no result name before it, so the name comes from entry 0, which is empty, and the
// status is 10.
TEST(ResponseFile, FailuresOfTheListEndTheRun) {
  runCases({
      {"first argument without at sign",
       {"list", "x"},
       {{"list", "ref.txt new.txt\n"}},
       4,
       catalogueLine(4),
       {}},
      {"list does not exist", {"@", "none"}, {}, 4, catalogueLine(4), {}},
      {"list of one byte",
       {"@", "list"},
       {{"list", "x"}},
       1,
       catalogueLine(1) + "This file is empti / Die Datei ist Leer @DIR@/list\n",
       {}},
      {"empty list",
       {"@", "list"},
       {{"list", ""}},
       1,
       catalogueLine(1) + "This file is empti / Die Datei ist Leer @DIR@/list\n",
       {}},
      {"full path is normalised",
       {"@", "./sub/../list"},
       {{"list", "\n"}, {"sub/x", ""}},
       1,
       catalogueLine(1) + "This file is empti / Die Datei ist Leer @DIR@/list\n",
       {}},
      {"list is a directory", {"@", "sub"}, {{"sub/x", ""}}, 3, catalogueLine(1) + "21, \n", {}},
      {"list names no new file", {"@", "list"}, {{"list", "ref.txt\n"}}, 4, catalogueLine(4), {}},
      {"list holds only comments",
       {"@", "list"},
       {{"list", "* nothing here\n   \n"}},
       4,
       catalogueLine(4),
       {}},
      {"more than 511 arguments",
       {"@", "list"},
       {{"list", manyArguments(512)}},
       4,
       catalogueLine(4),
       {}},
      {"entry 0 is empty",
       {"@", "list"},
       {{"list", "ref.txt new.txt /z\n"}},
       10,
       "/z 2\ntemp = 0  \nMising resultfile for the last option\n",
       {}},
  });
}
