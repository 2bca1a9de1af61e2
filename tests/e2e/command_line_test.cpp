/*
 * Runs the program on tables of command lines and checks the exit status, the exact console text
 * and the files left behind. Each row states its arguments, extra files, language and expected
 * outcome; one helper turns rows into runs over the same two small inputs, so a row shows only
 * what differs. The tests follow an argument list through its stages: refused as a whole, stopped
 * for a group without a name, traced and run, and finally how groups are matched with result
 * names.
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

// The reference file holds the line a, the new file the line b: z writes b,
// w writes a.
const std::map<std::string, std::string> kInputs = {{"ref", "a\n"}, {"new", "b\n"}};

// One row of a table. The rows are filled by position, so a new field belongs at the end with a
// default, or every row has to change.
struct CommandCase {
  const char* name;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> extraFiles;
  std::optional<std::string> lang;
  int status;
  std::string out;
  // A file name without content (nullopt) stands where the row leaves the bytes open, as for /KB:x
  // and /DT.
  std::map<std::string, std::optional<std::string>> written;  // files besides the inputs
  // Rows may leave this out. Only the row on the invoked name sets it, because the "temp = 0" line
  // repeats the name the program was started by.
  std::string program = "tarvex";
};

// Builds a new ProgramRun for each row, so no extra file, language or program name carries over to
// the next one.
void runCases(const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = c.arguments;
    run.files = kInputs;
    // Map insert keeps entries that exist: an extra file named ref or new would be ignored, not
    // replace the input.
    run.files.insert(c.extraFiles.begin(), c.extraFiles.end());
    run.lang = c.lang;
    run.program = c.program;
    // The expected files start from run.files after the merge, so an extra file such as res2 with
    // "old" counts as present before the run, and a row that refuses to overwrite it needs no
    // entry in written.
    expectRun(run, {c.status, c.out, cmdlineUnchanged(run.files, c.written)});
  }
}

// Appends n0, n1 and so on to its own copy of the list. None begins with a slash, so they form no
// switch group and the accepted list prints nothing.
std::vector<std::string> withNames(std::vector<std::string> arguments, int names) {
  for (int k = 0; k < names; ++k) arguments.push_back("n" + std::to_string(k));
  return arguments;
}

}  // namespace

// The limit counts ref and new as well: 2 + 510 = 512 arguments are refused, 2 + 509 = 511 pass.
TEST(CommandLine, UnusableArgumentListsEndWithStatus4) {
  runCases({
      {"two arguments without at sign", {"ref", "new"}, {}, {}, 4, catalogueLine(4), {}},
      {"two arguments in German", {"ref", "new"}, {}, "de_DE", 4, catalogueLine(4, true), {}},
      {"first argument merely starts with the help switch",
       {"/?x", "new"},
       {},
       {},
       4,
       catalogueLine(4),
       {}},
      {"more than 511 arguments", withNames({"ref", "new"}, 510), {}, {}, 4, catalogueLine(4), {}},
      {"511 arguments are accepted", withNames({"ref", "new"}, 509), {}, {}, 0, "", {}},
  });
}

// The trace of the groups still comes first, then a temp line with position 0 and the program name
// in place of a result name. The row with none1 and none2 proves the order of the checks: a
// missing reference file would give status 3, yet the run ends with 10. In the row with /w and /z,
// r1 goes to /w, and no result is written for it either.
TEST(CommandLine, AGroupWithoutResultNameEndsWithStatus10BeforeAnyInputIsRead) {
  const std::string english = "Mising resultfile for the last option\n";
  std::vector<CommandCase> cases = {
      {"english", {"ref", "new", "/z"}, {}, {}, 10, "/z 2\ntemp = 0  tarvex\n" + english, {}},
      {"program name as invoked",
       {"ref", "new", "/z"},
       {},
       {},
       10,
       "/z 2\ntemp = 0  ./bin/my-tarvex\n" + english,
       {},
       "./bin/my-tarvex"},
      {"german in code page 850",
       {"ref", "new", "/z"},
       {},
       "de_DE",
       10,
       "/z 2\ntemp = 0  tarvex\nFehlende Zieldatei f\x81r die letzte Option\n",
       {}},
      {"german in UTF-8",
       {"ref", "new", "/z"},
       {},
       "de_DE.UTF-8",
       10,
       "/z 2\ntemp = 0  tarvex\nFehlende Zieldatei f\xC3\xBCr die letzte Option\n",
       {}},
      {"german in UTF-8 spelled utf8",
       {"ref", "new", "/z"},
       {},
       "DE_de.utf8",
       10,
       "/z 2\ntemp = 0  tarvex\nFehlende Zieldatei f\xC3\xBCr die letzte Option\n",
       {}},
      {"second group lacks its name",
       {"ref", "new", "r1", "/w", "/z"},
       {},
       {},
       10,
       "/w 2\n/z 2\ntemp = 0  tarvex\n" + english,
       {}},
      {"inputs missing: they are never read",
       {"none1", "none2", "/z"},
       {},
       {},
       10,
       "/z 2\ntemp = 0  tarvex\n" + english,
       {}},
  };
  runCases(cases);
}

// A trace line is the argument and its length, so "/KB:x" gives 5 and a lone "/" gives 1. A temp
// line holds the position of the result name among all arguments, counted from 1: in ref new r1 /w
// r2 /z, r2 is 5 and r1 is 3. The temp line for z precedes the one for w whatever their order on
// the command line.
TEST(CommandLine, TraceLinesAndPhasesOfARun) {
  runCases({
      {"a name without a group", {"ref", "new", "res"}, {}, {}, 0, "", {}},
      {"one result",
       {"ref", "new", "res", "/z"},
       {},
       {},
       0,
       "/z 2\ntemp = 3  res\n",
       {{"res", "b\r\n"}}},
      {"trace shows the whole argument",
       {"ref", "new", "res", "/KB:x"},
       {},
       {},
       0,
       "/KB:x 5\ntemp = 3  res\n",
       {{"res", std::nullopt}}},
      {"unaccepted groups still load the inputs",
       {"ref", "new", "res", "/x", "/"},
       {},
       {},
       0,
       "/x 2\n/ 1\n",
       {}},
      {"a missing reference file shows that the inputs are loaded",
       {"none", "new", "res", "/x"},
       {},
       {},
       3,
       "/x 2\n" + catalogueLine(3) + "2, \n",
       {}},
      {"temp lines in check order",
       {"ref", "new", "r1", "/w", "r2", "/z"},
       {},
       {},
       0,
       "/w 2\n/z 2\ntemp = 5  r2\ntemp = 3  r1\n",
       {{"r1", "a\r\n"}, {"r2", "b\r\n"}}},
  });
}

// The first group takes the first name, the second group the second, wherever they stand. A group
// that selects nothing, such as /x, /DS or /HE, still uses up its name: with res1 /x res2 /z, the
// z result goes to res2. The argument after /i or /HRF2 is neither group nor result name, so in /i
// /z /z res only the second /z is traced and paired.
TEST(CommandLine, SwitchGroupsPairWithResultNamesInOrder) {
  runCases({
      {"names first",
       {"ref", "new", "res1", "res2", "/z", "/w"},
       {},
       {},
       0,
       "/z 2\n/w 2\ntemp = 3  res1\ntemp = 4  res2\n",
       {{"res1", "b\r\n"}, {"res2", "a\r\n"}}},
      {"groups first",
       {"ref", "new", "/z", "res1", "/w", "res2"},
       {},
       {},
       0,
       "/z 2\n/w 2\ntemp = 4  res1\ntemp = 6  res2\n",
       {{"res1", "b\r\n"}, {"res2", "a\r\n"}}},
      {"an unaccepted group passes its name over",
       {"ref", "new", "res1", "/x", "res2", "/z"},
       {},
       {},
       0,
       "/x 2\n/z 2\ntemp = 5  res2\n",
       {{"res2", "b\r\n"}}},
      {"the later of two equal groups wins",
       {"ref", "new", "res1", "/z", "res2", "/z"},
       {},
       {},
       0,
       "/z 2\n/z 2\ntemp = 5  res2\n",
       {{"res2", "b\r\n"}}},
      {"overwrite leave from an earlier group",
       {"ref", "new", "res1", "/zo", "res2", "/z"},
       {{"res2", "old\n"}},
       {},
       0,
       "/zo 3\n/z 2\ntemp = 5  res2\n",
       {{"res2", "b\r\n"}}},
      {"without leave the later name is refused",
       {"ref", "new", "res1", "/z", "res2", "/z"},
       {{"res2", "old\n"}},
       {},
       1,
       "/z 2\n/z 2\ntemp = 5  res2\ncannot overwright existing file res2\n",
       {}},
      {"/DT is a group for t",
       {"ref", "new", "/DT", "/z", "r1", "r2"},
       {},
       {},
       0,
       "/DT 3\n/z 2\ntemp = 6  r2\ntemp = 5  r1\n",
       {{"r1", std::nullopt}, {"r2", "b\r\n"}}},
      {"/DS takes an ordinal and selects nothing",
       {"ref", "new", "/DS", "/z", "r1", "r2"},
       {},
       {},
       0,
       "/DS 3\n/z 2\ntemp = 6  r2\n",
       {{"r2", "b\r\n"}}},
      {"/HE takes an ordinal",
       {"ref", "new", "/HE", "/z", "r1", "r2"},
       {},
       {},
       0,
       "/HE 3\n/z 2\ntemp = 6  r2\n",
       {{"r2", "b\r\n"}}},
      {"/i consumes its value even a switch",
       {"ref", "new", "/i", "/z", "/z", "res"},
       {},
       {},
       0,
       "/z 2\ntemp = 6  res\n",
       {{"res", "b\r\n"}}},
      {"/i names the insert file",
       {"ref", "new", "/i", "ins", "res", "/z"},
       {{"ins", "X\n"}},
       {},
       0,
       "/z 2\ntemp = 5  res\n",
       {{"res", "b\r\n\r\nX\r\n"}}},
      {"/HRF2 consumes its value",
       {"ref", "new", "/HRF2", "h2", "res", "/z"},
       {},
       {},
       0,
       "/z 2\ntemp = 5  res\ntemp = 4  h2\n",
       {{"res", "b\r\n"}, {"h2", ""}}},
      {"a repeated letter counts once",
       {"ref", "new", "res", "/zz"},
       {},
       {},
       0,
       "/zz 3\ntemp = 3  res\n",
       {{"res", "b\r\n"}}},
      {"upper-case letters",
       {"ref", "new", "res", "/W"},
       {},
       {},
       0,
       "/W 2\ntemp = 3  res\n",
       {{"res", "a\r\n"}}},
      {"plain n2 lists the new file",
       {"ref", "new", "res", "/n2"},
       {},
       {},
       0,
       "/n2 3\ntemp = 3  res\n",
       {{"res", "b\r\n"}}},
  });
}
