/*
 * Runs the program with differing languages and message catalogues and compares its exit status,
 * console text and files with what is expected. The first test varies only the language and leaves
 * the catalogue setting of the run alone. The second switches the supplied catalogues off and puts
 * its own files in place, so that it can cover short, long, empty and absent ones. Expected text
 * comes from the shared catalogue helper, from the installed catalogue or from literals in the
 * cases.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/catalogue.hpp"
#include "support/cmdline_expect.hpp"
#include "support/run_program.hpp"

namespace {

// Read in binary so that the copy placed in the run has the same bytes, line ends included. A file
// that cannot be opened yields an empty string, not a test failure.
std::string shipped(const char* name) {
  std::ifstream in(std::string(TARVEX_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// What message `first` of `count` lines prints when the working directory
// holds no catalogue: the lines of the installed one, where the program is
// installed on this machine, else the error number of the missing file twice.
std::string withoutCatalogue(const char* name, int first, int count) {
  std::ifstream in(std::string(TARVEX_DATA_DIR) + "/" + name, std::ios::binary);
  // These two lines do not depend on `count`: a message of four lines is expected to give the same
  // two.
  if (!in) return "2, \n2, \n";
  std::string lines;
  std::string line;
  for (int k = 1; k < first + count && std::getline(in, line); ++k) {
    // The program prints LF even where the catalogue has CR LF, so the CR must not reach the
    // expected text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (k >= first) lines += line + "\n";
  }
  return lines;
}

std::string headerRuleLines(bool german) {
  return catalogueLine(7, german) + catalogueLine(8, german) + catalogueLine(9, german) +
         catalogueLine(10, german);
}

}  // namespace

TEST(MessageCatalogue, TheLanguageChoosesTheCatalogue) {
  struct LangCase {
    const char* name;
    // No value means the variable is not set, which is a different case from one set to the empty
    // string.
    std::optional<std::string> lang;
    bool german;
  };
  // German takes the two letters "de" at the start in either case: "De" and "DEU" choose it, a
  // single "d" does not. Unset and empty fall back to English.
  const std::vector<LangCase> cases = {
      {"not set", {}, false},    {"empty", "", false},
      {"en_US", "en_US", false}, {"single d", "d", false},
      {"de_DE", "de_DE", true},  {"DEU", "DEU", true},
      {"De", "De", true},        {"de_DE.UTF-8", "de_DE.UTF-8", true},
  };
  for (const LangCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = {"ref", "new"};
    run.lang = c.lang;
    expectRun(run, {4, catalogueLine(4, c.german), {}});
  }
}

TEST(MessageCatalogue, LinesAreReadFromTheFileInTheWorkingDirectory) {
  // Both long lines must be printed whole, neither cut nor split.
  const std::string longLine(1022, 'L');
  const std::string longerLine(3000, 'M');
  struct CatalogueCase {
    const char* name;
    // Paths are relative to the scratch directory; an entry such as "sub/x" is there to make the
    // directory "sub". The inputs r and n are in no case, since these runs end before they would
    // be needed.
    std::map<std::string, std::string> files;
    std::optional<std::string> lang;
    std::vector<std::string> arguments;
    int status;
    // @DIR@ stands for the scratch directory, not the working directory: a run in "sub" names
    // @DIR@/sub/messageEN.
    std::string out;
    std::string workingDirectory;
  };
  // A missing catalogue and an empty one differ: without the file the run keeps its own status, 4
  // or 1, and prints error numbers, while an empty file ends it with status 1 and names the path.
  // A catalogue that merely stops early prints the lines it has: of 7 to 10, a file of eight lines
  // gives L7 and L8.
  const std::vector<CatalogueCase> cases = {
      {"four-line message",
       {{"messageEN", shipped("messageEN")}},
       {},
       {"r", "n", "/HR1"},
       1,
       "/HR1 4\n" + headerRuleLines(false),
       ""},
      {"four-line message in German",
       {{"message", shipped("message")}},
       "de_DE",
       {"r", "n", "/HR1"},
       1,
       "/HR1 4\n" + headerRuleLines(true),
       ""},
      {"own catalogue text",
       {{"messageEN", "1\n2\n3\nmy own words\n5\n"}},
       {},
       {"r", "n"},
       4,
       "my own words\n",
       ""},
      {"CR LF line ends and no last line end",
       {{"messageEN", "1\r\n2\r\n3\r\nfour"}},
       {},
       {"r", "n"},
       4,
       "four\n",
       ""},
      {"lines beyond the end print nothing",
       {{"messageEN", "1\n2\n3\n4\n5\n6\nL7\nL8\n"}},
       {},
       {"r", "n", "/HR1"},
       1,
       "/HR1 4\nL7\nL8\n",
       ""},
      {"message beyond the end", {{"messageEN", "1\n2\n3\n"}}, {}, {"r", "n"}, 4, "", ""},
      {"a line of 1022 characters",
       {{"messageEN", "1\n2\n3\n" + longLine + "\n5\n"}},
       {},
       {"r", "n"},
       4,
       longLine + "\n",
       ""},
      {"a longer line",
       {{"messageEN", "1\n2\n3\n" + longerLine + "\n"}},
       {},
       {"r", "n"},
       4,
       longerLine + "\n",
       ""},
      {"run from a directory without catalogues",
       {{"messageEN", shipped("messageEN")}, {"sub/x", ""}},
       {},
       {"r", "n"},
       4,
       withoutCatalogue("messageEN", 4, 1),
       "sub"},
      {"German without catalogue",
       {{"messageEN", shipped("messageEN")}},
       "de_DE",
       {"r", "n"},
       4,
       withoutCatalogue("message", 4, 1),
       ""},
      {"four-line message without catalogue",
       {},
       {},
       {"r", "n", "/HR1"},
       1,
       "/HR1 4\n" + withoutCatalogue("messageEN", 7, 4),
       ""},
      {"empty catalogue ends the run",
       {{"messageEN", ""}},
       {},
       {"r", "n"},
       1,
       "This file is empti / Die Datei ist Leer @DIR@/messageEN\n",
       ""},
      {"empty German catalogue",
       {{"message", ""}, {"messageEN", shipped("messageEN")}},
       "de",
       {"r", "n"},
       1,
       "This file is empti / Die Datei ist Leer @DIR@/message\n",
       ""},
      {"empty catalogue in the working directory",
       {{"sub/messageEN", ""}},
       {},
       {"r", "n"},
       1,
       "This file is empti / Die Datei ist Leer @DIR@/sub/messageEN\n",
       "sub"},
      {"catalogue is a directory", {{"messageEN/x", ""}}, {}, {"r", "n"}, 4, "21, \n", ""},
  };
  for (const CatalogueCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = c.arguments;
    run.files = c.files;
    run.lang = c.lang;
    // The cases bring their own catalogues or none; supplied ones would hide the missing and empty
    // cases.
    run.catalogues = false;
    run.workingDirectory = c.workingDirectory;
    expectRun(run, {c.status, c.out, cmdlineUnchanged(run.files)});
  }
}
