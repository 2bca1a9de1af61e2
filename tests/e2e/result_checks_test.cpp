/*
 * Runs the program on command lines whose header options or result names have to pass checks
 * before any result is written, and compares exit status, console text and files left behind.
 * Tables of cases go through one runner, which puts two fixed one-line inputs beside a case's own
 * files and derives the expected directory from those same files. The expected text also pins the
 * order of the checks: header option rule, then result files, then header files. The last test
 * builds its run by hand, because its target must lie outside the run's directory and be
 * read-only.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/catalogue.hpp"
#include "support/cmdline_expect.hpp"
#include "support/run_program.hpp"
#include "support/scratch_directory.hpp"

namespace {

// The two files share no line, so a result tells which switch made it: /z gives "b\r\n" and /w
// gives "a\r\n", with CR LF although the inputs end in LF.
const std::map<std::string, std::string> kInputs = {{"ref", "a\n"}, {"new", "b\n"}};

// The console text in `out` traces the arguments: a switch comes with its length ("/HE:x 5") and a
// checked file name with its place on the command line, so in ref new r1 /z r2 /w the name r2
// gives "temp = 5  r2".
struct CheckCase {
  const char* name;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> extraFiles;
  int status;
  std::string out;
  std::map<std::string, std::optional<std::string>> written;  // new or changed files
  // Stands last with a default, so that only the cases about German messages need to give it.
  std::optional<std::string> lang = {};
};

void runCases(const std::vector<CheckCase>& cases) {
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.arguments = c.arguments;
    run.files = kInputs;
    // Inserting keeps an entry that is already there: an extra file named "ref" or "new" would not
    // replace the fixed input.
    run.files.insert(c.extraFiles.begin(), c.extraFiles.end());
    run.lang = c.lang;
    // The expected files are built from `run.files`, so this must come after the extra files are
    // in; an old file that the program must leave alone is thereby expected with its old bytes.
    expectRun(run, {c.status, c.out, cmdlineUnchanged(run.files, c.written)});
  }
}

std::string headerRuleLines(bool german = false) {
  return catalogueLine(7, german) + catalogueLine(8, german) + catalogueLine(9, german) +
         catalogueLine(10, german);
}

}  // namespace

// One of /HE, /HE: and /HEL: missing beside /HR1 is enough to end the run with status 1. In
// "before any result check" the existing res draws no "temp" line, which shows that the rule stops
// the run earlier.
TEST(ResultChecks, HeaderOptionRuleComesFirst) {
  runCases({
      {"/HEL: missing",
       {"ref", "new", "/HR1", "/HE", "/HE:x"},
       {},
       1,
       "/HR1 4\n/HE 3\n/HE:x 5\n" + headerRuleLines(),
       {}},
      {"/HE missing",
       {"ref", "new", "/HR1", "/HE:x", "/HEL:y"},
       {},
       1,
       "/HR1 4\n/HE:x 5\n/HEL:y 6\n" + headerRuleLines(),
       {}},
      {"/HE: missing",
       {"ref", "new", "/HR1", "/HE", "/HEL:y"},
       {},
       1,
       "/HR1 4\n/HE 3\n/HEL:y 6\n" + headerRuleLines(),
       {}},
      {"/HR1 alone", {"ref", "new", "/hr1"}, {}, 1, "/hr1 4\n" + headerRuleLines(), {}},
      {"German", {"ref", "new", "/HR1"}, {}, 1, "/HR1 4\n" + headerRuleLines(true), {}, "de_DE"},
      {"before any result check",
       {"ref", "new", "res", "/z", "/HR1"},
       {{"res", "old\n"}},
       1,
       "/z 2\n/HR1 4\n" + headerRuleLines(),
       {}},
      {"all three given",
       {"ref", "new", "/HR1", "/HE", "/HE:x", "/HEL:y"},
       {},
       0,
       "/HR1 4\n/HE 3\n/HE:x 5\n/HEL:y 6\n",
       {}},
      {"/HR2 needs nothing", {"ref", "new", "/HR2"}, {}, 0, "/HR2 4\n", {}},
  });
}

// Status 1 stands for an existing file without leave, 2 for a missing directory, which the message
// names up to its last slash.
TEST(ResultChecks, ExistingFilesAndMissingDirectoriesStopTheRunBeforeAnyInputIsRead) {
  // When two groups ask for the same combination, the later name gets the result and an o in
  // either gives leave: with r1 /zo r2 /z only r2 is checked and written, and r1 keeps "old1".
  runCases({
      {"existing file without leave",
       {"ref", "new", "res", "/z"},
       {{"res", "old\n"}},
       1,
       "/z 2\ntemp = 3  res\ncannot overwright existing file res\n",
       {}},
      {"existing file with o",
       {"ref", "new", "res", "/zo"},
       {{"res", "old\n"}},
       0,
       "/zo 3\ntemp = 3  res\n",
       {{"res", "b\r\n"}}},
      {"existing file with O",
       {"ref", "new", "res", "/ZO"},
       {{"res", "old\n"}},
       0,
       "/ZO 3\ntemp = 3  res\n",
       {{"res", "b\r\n"}}},
      {"leave from any group of the combination",
       {"ref", "new", "r1", "/zo", "r2", "/z"},
       {{"r1", "old1\n"}, {"r2", "old2\n"}},
       0,
       "/zo 3\n/z 2\ntemp = 5  r2\n",
       {{"r2", "b\r\n"}}},
      {"leave from a later group",
       {"ref", "new", "r1", "/z", "r2", "/zo"},
       {{"r2", "old\n"}},
       0,
       "/z 2\n/zo 3\ntemp = 5  r2\n",
       {{"r2", "b\r\n"}}},
      {"missing directory",
       {"ref", "new", "none/res", "/z"},
       {},
       2,
       "/z 2\ntemp = 3  none/res\nCannot find directory none/\n",
       {}},
      {"missing directory below an existing one",
       {"ref", "new", "sub/none/res", "/z"},
       {{"sub/x", ""}},
       2,
       "/z 2\ntemp = 3  sub/none/res\nCannot find directory sub/none/\n",
       {}},
      {"missing absolute directory",
       {"ref", "new", "/tarvex-no-such-dir/res", "/z"},
       {},
       2,
       "/z 2\ntemp = 3  /tarvex-no-such-dir/res\nCannot find directory /tarvex-no-such-dir/\n",
       {}},
      {"a file as directory",
       {"ref", "new", "ref/res", "/z"},
       {},
       2,
       "/z 2\ntemp = 3  ref/res\nCannot find directory ref/\n",
       {}},
      {"existing directory",
       {"ref", "new", "sub/res", "/z"},
       {{"sub/x", ""}},
       0,
       "/z 2\ntemp = 3  sub/res\n",
       {{"sub/res", "b\r\n"}}},
      {"a passed check writes nothing when a later one fails",
       {"ref", "new", "r1", "/z", "r2", "/w"},
       {{"r2", "old\n"}},
       1,
       "/z 2\n/w 2\ntemp = 3  r1\ntemp = 5  r2\ncannot overwright existing file r2\n",
       {}},
      {"check order, not command-line order",
       {"ref", "new", "r1", "/w", "r2", "/z"},
       {{"r2", "old\n"}},
       1,
       "/w 2\n/z 2\ntemp = 5  r2\ncannot overwright existing file r2\n",
       {}},
      {"check order puts nz after the plain and a combinations",
       {"ref", "new", "r1", "/nz", "r2", "/az", "r3", "/z"},
       {},
       0,
       "/nz 3\n/az 3\n/z 2\ntemp = 7  r3\ntemp = 5  r2\ntemp = 3  r1\n",
       {{"r1", "b\r\n"}, {"r2", "b\r\n"}, {"r3", "b\r\n"}}},
      {"inputs are not read before the checks",
       {"none1", "none2", "res", "/z"},
       {{"res", "old\n"}},
       1,
       "/z 2\ntemp = 3  res\ncannot overwright existing file res\n",
       {}},
  });
}

// The reference header file is checked before the new one, whatever the command line says: with
// /HRF2 d/h2 /HRF1 h1 the trace has place 6 before place 4. The missing directory d/ then ends the
// run, and h1, which had passed, is not created. An option without a name is traced with an empty
// one and ends with status 10.
TEST(ResultChecks, HeaderFilesAreCheckedAfterTheResults) {
  const std::string missing = "Mising resultfile for the last option\n";
  runCases({
      {"reference header file exists",
       {"ref", "new", "/HRF1", "h1"},
       {{"h1", "old\n"}},
       1,
       "temp = 4  h1\ncannot overwright existing file h1\n",
       {}},
      {"reference header file with leave",
       {"ref", "new", "/HRF1o", "h1"},
       {{"h1", "old\n"}},
       0,
       "temp = 4  h1\n",
       {{"h1", ""}}},
      {"new header file exists",
       {"ref", "new", "/HRF2", "h2"},
       {{"h2", "old\n"}},
       1,
       "temp = 4  h2\ncannot overwright existing file h2\n",
       {}},
      {"new header file with leave",
       {"ref", "new", "/HRF2o", "h2"},
       {{"h2", "old\n"}},
       0,
       "temp = 4  h2\n",
       {{"h2", ""}}},
      {"new header file after the reference one",
       {"ref", "new", "/HRF2", "d/h2", "/HRF1", "h1"},
       {},
       2,
       "temp = 6  h1\ntemp = 4  d/h2\nCannot find directory d/\n",
       {}},
      {"results first",
       {"ref", "new", "/HRF1", "h1", "res", "/z"},
       {},
       0,
       "/z 2\ntemp = 5  res\ntemp = 4  h1\n",
       {{"res", "b\r\n"}, {"h1", ""}}},
      {"reference header file without name",
       {"ref", "new", "/HRF1"},
       {},
       10,
       "temp = 4  \n" + missing,
       {}},
      {"new header file without name",
       {"ref", "new", "/HRF2"},
       {},
       10,
       "temp = 4  \n" + missing,
       {}},
      {"without name in German",
       {"ref", "new", "/HRF1"},
       {},
       10,
       "temp = 4  \nFehlende Zieldatei f\xC3\xBCr die letzte Option\n",
       {},
       "de_DE.UTF-8"},
  });
}

TEST(ResultChecks, AnExistingFileThatCannotBeWrittenPassesAndIsReportedWhenOpened) {
  // Root may write any file: as root the program runs as user nobody.
  if (runningAsRoot()) {
    if (const std::string why = whyNotUnprivileged(); !why.empty()) GTEST_SKIP() << why;
  }
  // The file lies outside the scratch directory, owned by the test and
  // read-only, so that the program, run unprivileged, cannot write it.
  const ScratchDirectory directory("tarvex-locked");
  // The program may run as another user, who needs search permission on the directory to reach the
  // file in it.
  chmod(directory.path.c_str(), 0755);
  const std::string locked = directory / "locked.txt";
  std::ofstream(locked) << "keep\n";
  // Only after the text is written: an owner other than root could not open a read-only file for
  // writing.
  chmod(locked.c_str(), 0444);

  ProgramRun run;
  // The locked file is named without o, yet no message about an existing file is expected.
  run.arguments = {"ref", "new", locked, "/z", "res", "/w"};
  run.files = kInputs;
  run.unprivileged = runningAsRoot();
  // The failure shows only after both names are traced, when the file is opened. It sets status 5
  // but does not keep the /w result from being written to res.
  const std::string out = "/z 2\n/w 2\ntemp = 3  " + locked + "\ntemp = 5  res\n" + "13, \n" +
                          catalogueLine(5) + locked + "\n";
  expectRun(run, {5, out, cmdlineUnchanged(run.files, {{"res", "a\r\n"}})});
  // The locked file is not among `run.files`, so its bytes are compared here.
  std::ifstream in(locked);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), "keep\n");
}
