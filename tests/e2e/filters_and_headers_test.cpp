// Whole runs with the text filters, header skipping, heading lines and header
// files. Most cases compare ref.txt with new.txt and write the new lines to
// z.out (/z) and the deleted lines to w.out (/w); the options follow those two
// groups, so that the options that also count as switch groups take the
// ordinals from 3 on and shift nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/catalogue.hpp"
#include "support/run_program.hpp"

namespace {

// The program itself is argument 0, so z.out is argument 3, w.out argument 5, and the options that
// runBase appends start at 7.
const std::vector<std::string> baseArguments = {"ref.txt", "new.txt", "z.out", "/z", "w.out", "/w"};
// The number in a trace line is the length of the argument: 2 for "/z", 6 for "/KB:<<". In the
// cases below, options that take their value from the next entry, such as "/KB: ", "/i" and
// "/HRF1", print no trace line.
const std::string baseTrace = "/z 2\n/w 2\n";
// The number in a check line is the argument index of the file name. An option in front moves it:
// h1.txt has index 8 behind "/HRF1" alone and 9 when "/HE" comes first.
const std::string baseChecks = "temp = 3  z.out\ntemp = 5  w.out\n";

// One run that must succeed, checked by checkCase. The two maps at the end have defaults, so most
// rows stop at `deletedLines`; a row that needs only `moreInputs` has to pass {} for
// `moreResults`.
struct OptionCase {
  const char* name;
  std::vector<std::string> options;  // arguments from index 7 on
  std::string reference;
  std::string newFile;
  std::string trace;         // trace lines of the options, behind those of /z and /w
  std::string checks;        // "temp = " lines behind those of z.out and w.out
  std::string newLines;      // expected z.out, before CR LF
  std::string deletedLines;  // expected w.out, before CR LF
  std::map<std::string, std::string> moreResults = {};  // further results, before CR LF
  // Also expected unchanged after the run.
  std::map<std::string, std::string> moreInputs = {};   // further input files
};

// Comparing sets of names reveals surplus files as well as missing ones.
std::set<std::string> names(const std::map<std::string, std::string>& files) {
  std::set<std::string> result;
  for (const auto& [name, bytes] : files) result.insert(name);
  return result;
}

// A file the run left behind, or a note that it is missing.
std::string fileOf(const ProgramResult& result, const std::string& name) {
  const auto found = result.files.find(name);
  // The note keeps a missing file distinct from an empty one and makes the comparison fail with a
  // readable text, where at() would throw.
  return found == result.files.end() ? "<no file " + name + ">" : found->second;
}

// Runs the base arguments followed by `options` and leaves all checks, even that of the status, to
// the caller.
ProgramResult runBase(const std::vector<std::string>& options, const std::string& reference,
                      const std::string& newFile,
                      const std::map<std::string, std::string>& moreInputs = {}) {
  ProgramRun run;
  run.arguments = baseArguments;
  run.arguments.insert(run.arguments.end(), options.begin(), options.end());
  run.files = moreInputs;
  // Set after `moreInputs` is copied, so the two compared files come from the parameters even if
  // the map has entries of the same names.
  run.files["ref.txt"] = reference;
  run.files["new.txt"] = newFile;
  return runProgramCase(run);
}

// Checks status, console output, the set of files and then each file's bytes, so a row fails on a
// result it did not announce too.
void checkCase(const OptionCase& row) {
  SCOPED_TRACE(row.name);
  const ProgramResult result = runBase(row.options, row.reference, row.newFile, row.moreInputs);
  EXPECT_EQ(result.status, 0);
  // Switches are traced before the first result name is checked, so the trace lines of the options
  // belong between the two base texts.
  EXPECT_EQ(result.out, baseTrace + row.trace + baseChecks + row.checks);
  // The result lists inputs along with outputs. The inputs are expected byte for byte as they were
  // given, without crlf(), which also proves that the run left them alone.
  std::map<std::string, std::string> expected = row.moreInputs;
  expected["ref.txt"] = row.reference;
  expected["new.txt"] = row.newFile;
  expected["z.out"] = crlf(row.newLines);
  expected["w.out"] = crlf(row.deletedLines);
  for (const auto& [name, lines] : row.moreResults) expected[name] = crlf(lines);
  // Has to stop here on a difference, because at() in the loop below throws for a name that is
  // missing.
  ASSERT_EQ(names(result.files), names(expected));
  for (const auto& [name, bytes] : expected) {
    EXPECT_EQ(showBytes(result.files.at(name)), showBytes(bytes)) << name;
  }
}

}  // namespace

TEST(FilterOptions, EveryFilterAndGroupingOptionShowsInTheResults) {
  // The block runs across the line end and is removed with both keys, so "r1<<x" and "y>>r2" join
  // to "r1r2".
  const std::string blockReference = "r1<<x\ny>>r2\nr3\n";
  // The second block is never closed. When both keys are given it takes the rest of the text with
  // it, so "lost" appears in no result.
  const std::string blockNew = "n1\n<<q>>n2\n<<open\nlost\n";
  // Some rows pin down edges. With "/KL:#" the first line "#n0" stays, while "\t#z" goes although
  // a tab precedes its key. "/KR:;" keeps the blank in front of the key, giving "n1 ". "/DL"
  // leaves one line feed of the two that open the new file, hence the empty first line in z.out.
  // "/DS" shortens runs of blanks to one, at either end of a line too, so "   c  c" equals " c c".
  // The insert text follows each record after an empty line.
  const std::vector<OptionCase> rows = {
      // "/KB:<<" also selects b, which takes the third name, b.out.
      {"blocks, keys attached",
       {"/KB:<<", "b.out", "/KE:>>"},
       blockReference,
       blockNew,
       "/KB:<< 6\n/KE:>> 6\n",
       "temp = 8  b.out\n",
       "n1\nn2\n",
       "r1r2\nr3\n",
       {{"b.out", "n1\nn2\nr1r2\nr3\n"}}},
      {"blocks, keys in the next entries",
       {"/KB: ", "<<", "/KE: ", ">>"},
       blockReference,
       blockNew,
       "",
       "",
       "n1\nn2\n",
       "r1r2\nr3\n"},
      {"a begin key without end key removes nothing",
       {"/KB: ", "<<"},
       blockReference,
       blockNew,
       "",
       "",
       blockNew,
       blockReference},
      {"an end key without begin key removes nothing",
       {"/KE: ", ">>"},
       blockReference,
       blockNew,
       "",
       "",
       blockNew,
       blockReference},
      {"key lines",
       {"/KL:#"},
       "r1\n#x\n  #y\nr2\n",
       "#n0\nn1\n\t#z\n",
       "/KL:# 5\n",
       "",
       "#n0\nn1\n",
       "r1\nr2\n"},
      {"line tails",
       {"/KR:;"},
       "r1;c\nr2\n",
       "n1 ;x\n;y\nn2\n",
       "/KR:; 5\n",
       "",
       "n1 \n\nn2\n",
       "r1\nr2\n"},
      {"empty lines",
       {"/DL"},
       "r1\n\n\nr2\n",
       "\n\nn1\n\nn2\n",
       "/DL 3\n",
       "",
       "\nn1\nn2\n",
       "r1\nr2\n"},
      // "/DT" also selects t, which takes the third name, t.out.
      {"tabs",
       {"/DT", "t.out"},
       "r\t1\nc\tc\n",
       "c c\nn\t1\n",
       "/DT 3\n",
       "temp = 8  t.out\n",
       "n 1\n",
       "r 1\n",
       {{"t.out", "n 1\nr 1\nc c\n"}}},
      {"blanks", {"/DS"}, "r  1\n   c  c\n", " c c\nn 1   \n", "/DS 3\n", "", "n 1 \n", "r 1\n"},
      {"paragraph records", {"/M"}, "a\nb\n\nc\n", "a\nb\n\nd\n", "/M 2\n", "", "d\n\n", "c\n\n"},
      {"double-spaced records",
       {"/M:"},
       "a\n\nb\n\n",
       "a\n\nc\n\n",
       "/M: 3\n",
       "",
       "c\n\n",
       "b\n\n"},
      {"records of two lines",
       {"/M#:2"},
       "a\nb\nc\nd\n",
       "a\nb\nx\ny\n",
       "/M#:2 5\n",
       "",
       "x\ny\n",
       "c\nd\n"},
      {"insert file",
       {"/i", "ins.txt"},
       "r\n",
       "n\n",
       "",
       "",
       "n\n\n--\n",
       "r\n\n--\n",
       {},
       {{"ins.txt", "--\n"}}},
  };
  // An assertion that fails in checkCase leaves only that function, so the remaining rows still
  // run.
  for (const OptionCase& row : rows) checkCase(row);
}

// In the first row the reference loses "#k", then ";c" is cut to an empty line, and dropping empty
// lines last leaves "a\nb\n". The new file drops its empty line first, so the one that cutting
// ";c" creates survives: "a\n\nb\n". That empty line is the single new line expected.
TEST(FilterOptions, TheTwoFilesAreFilteredInDifferentOrders) {
  // The same text on both sides: the reference file drops key lines and cuts
  // line tails before empty lines are dropped, the new file drops empty lines
  // first, so what the other filters empty out stays in the new file.
  const std::vector<OptionCase> rows = {
      {"empty lines, key lines and line tails",
       {"/DL", "/KL:#", "/KR:;"},
       "a\n\n#k\n;c\nb\n",
       "a\n\n#k\n;c\nb\n",
       "/DL 3\n/KL:# 5\n/KR:; 5\n",
       "",
       "\n",
       ""},
      // A key that spans an empty line only matches before empty lines are
      // dropped.
      {"empty lines and a key line across an empty line",
       {"/DL", "/KL:#\n\n#"},
       "a\n#\n\n#b\nc\n",
       "a\n#\n\n#b\nc\n",
       "/DL 3\n/KL:#\n\n# 8\n",
       "",
       "#\n",
       ""},
      {"blanks and blocks",
       {"/DS", "/KB: ", "<<", "/KE: ", ">>"},
       "x <<y>> 1\n",
       "x <<y>> 1\n",
       "/DS 3\n",
       "",
       "x  1\n",
       "x 1\n"},
  };
  // In the second row the key removes only the line it starts on: "#" goes from the reference and
  // "#b" stays on both sides, so "#" alone is new. In the third, both files reach "x  1" once the
  // block is cut out, but only the reference has its blanks shortened after that.
  for (const OptionCase& row : rows) checkCase(row);
}

// "/z" is the third switch group and so takes the third name behind the inputs, z.out at index 5.
TEST(FilterOptions, OptionsBeforeASwitchGroupShiftItsResultName) {
  ProgramRun run;
  run.arguments = {"ref.txt", "new.txt", "one.out", "two.out", "z.out", "/DS", "/HE", "/z"};
  run.files = {{"ref.txt", "a  b\n"}, {"new.txt", "a b\nn\n"}};
  const ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "/DS 3\n/HE 3\n/z 2\ntemp = 5  z.out\n");
  // one.out and two.out belong to "/DS" and "/HE", which write no result, so neither file may be
  // created.
  EXPECT_EQ(names(result.files), (std::set<std::string>{"ref.txt", "new.txt", "z.out"}));
  // "a b" is missing here because "/DS" turns the reference's "a  b" into the same text.
  EXPECT_EQ(showBytes(fileOf(result, "z.out")), showBytes(crlf("n\n")));
}

// The headers of the two files differ, so a header that was not skipped would show up among the
// new and deleted lines. A header reaches through the whole line that was found: "z ---" matches
// in mid-line and goes completely.
TEST(HeaderOptions, EachRuleSkipsTheHeaderOfBothFiles) {
  const std::vector<OptionCase> rows = {
      {"empty line", {"/HE"}, "T1\n\nc\nr\n", "T2\n\nc\nn\n", "/HE 3\n", "", "n\n", "r\n"},
      {"text", {"/HE:---"}, "x\n---\nc\nr\n", "y\nz ---\nc\nn\n", "/HE:--- 7\n", "", "n\n", "r\n"},
      {"text in the next entry",
       {"/HE: ", "---"},
       "x\n---\nc\nr\n",
       "y\nz ---\nc\nn\n",
       "",
       "",
       "n\n",
       "r\n"},
      // The first line of the reference file begins with the text too, but the
      // first line is never tested.
      {"line start",
       {"/HEL:=="},
       "==a\nT\n==b\nc\nr\n",
       "T\n==x\nc\nn\n",
       "/HEL:== 7\n",
       "",
       "n\n",
       "r\n"},
  };
  for (const OptionCase& row : rows) checkCase(row);
}

// The chosen heading opens both z.out and w.out, whichever file it comes from, and the reference
// heading wins when both are asked for. Its trailing line feeds are replaced by one line end: the
// header "title\n\n" gives the line "title", and a header of line feeds only gives an empty line.
TEST(HeaderOptions, HeadingLineHoldsTheSkippedHeaderWithoutItsTrailingLineFeeds) {
  // Reference header: through the line "==B"; new header: through "==C".
  const std::string reference = "T1\nT2\n\nA ---\nx\n==B\nc\nr\n";
  const std::string newFile = "U\n\nB ---\ny\n==C\nc\nn\n";
  const std::string referenceHeading = "T1\nT2\n\nA ---\nx\n==B\n";
  const std::string newHeading = "U\n\nB ---\ny\n==C\n";
  const std::vector<std::string> rules = {"/HE", "/HE:---", "/HEL:=="};
  const std::string rulesTrace = "/HE 3\n/HE:--- 7\n/HEL:== 7\n";
  // Puts the heading options in front of the three rules, the order in which the expected trace
  // lists them.
  auto with = [&rules](std::vector<std::string> first) {
    first.insert(first.end(), rules.begin(), rules.end());
    return first;
  };
  // Without a skipped header the first record appears twice, once as the heading and once as an
  // ordinary new line: "b\nb\nn\n". The last row shows that the last rule decides: "/HE" and
  // "/HE:---" both find a line, but "/HEL:%%" does not, so nothing is skipped and the heading
  // falls back to the first record, "T1".
  const std::vector<OptionCase> rows = {
      {"reference heading", with({"/HR1"}), reference, newFile, "/HR1 4\n" + rulesTrace, "",
       referenceHeading + "n\n", referenceHeading + "r\n"},
      {"new heading", with({"/HR2"}), reference, newFile, "/HR2 4\n" + rulesTrace, "",
       newHeading + "n\n", newHeading + "r\n"},
      {"both headings asked for", with({"/HR1", "/HR2"}), reference, newFile,
       "/HR1 4\n/HR2 4\n" + rulesTrace, "", referenceHeading + "n\n", referenceHeading + "r\n"},
      {"a header ending in an empty line",
       {"/HR2", "/HE"},
       "head\n\nr\n",
       "title\n\nn\n",
       "/HR2 4\n/HE 3\n",
       "",
       "title\nn\n",
       "title\nr\n"},
      {"a header of line feeds only",
       {"/HR2", "/HE"},
       "\n\nr\n",
       "\n\nn\n",
       "/HR2 4\n/HE 3\n",
       "",
       "\nn\n",
       "\nr\n"},
      // Without a header the heading is the first record, not the whole text.
      {"no header options", {"/HR2"}, "a\nr\n", "b\nn\n", "/HR2 4\n", "", "b\nb\nn\n", "b\na\nr\n"},
      {"a rule that finds nothing",
       {"/HR2", "/HE"},
       "a\nr\n",
       "b\nn\n",
       "/HR2 4\n/HE 3\n",
       "",
       "b\nb\nn\n",
       "b\na\nr\n"},
      {"reference heading when the last rule finds nothing",
       {"/HR1", "/HE", "/HE:---", "/HEL:%%"},
       "T1\n\nA ---\nx\nr\n",
       "U\n\nB ---\nn\n",
       "/HR1 4\n/HE 3\n/HE:--- 7\n/HEL:%% 7\n",
       "",
       "T1\nU\nB ---\nn\n",
       "T1\nT1\nA ---\nx\nr\n"},
  };
  for (const OptionCase& row : rows) checkCase(row);
}

// "/HR2" is content with "/HE" alone, as the rows above show, whereas "/HR1" with two of the three
// rules is refused.
TEST(HeaderOptions, ReferenceHeadingNeedsAllThreeHeaderRules) {
  ProgramRun run;
  run.arguments = {"ref.txt", "new.txt", "z.out", "/z", "/HR1", "/HE", "/HE:---"};
  run.files = {{"ref.txt", "T\n\nr\n"}, {"new.txt", "T\n\nn\n"}};
  const ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 1);
  // No "temp = " line is expected, because the run is refused after the switches are traced and
  // before the result name is checked.
  EXPECT_EQ(result.out, "/z 2\n/HR1 4\n/HE 3\n/HE:--- 7\n" + catalogueLine(7) + catalogueLine(8) +
                            catalogueLine(9) + catalogueLine(10));
  EXPECT_EQ(names(result.files), (std::set<std::string>{"ref.txt", "new.txt"}));
}

// Unlike a heading line, a header file keeps the empty line that ends the header. The tab in
// "New\ttitle" stays because "/DS" deals with blanks only.
TEST(HeaderFiles, EachFileHeaderIsWrittenAsItStandsAfterTheFilters) {
  const ProgramResult result = runBase({"/HE", "/DS", "/HRF1", "h1.txt", "/HRF2", "h2.txt"},
                                       "Ref  title\n\nc\nr\n", "New\ttitle\nsub  line\n\nc\nn\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            baseTrace + "/HE 3\n/DS 3\n" + baseChecks + "temp = 10  h1.txt\ntemp = 12  h2.txt\n");
  EXPECT_EQ(showBytes(fileOf(result, "h1.txt")), showBytes("Ref title\r\n\r\n"));
  EXPECT_EQ(showBytes(fileOf(result, "h2.txt")), showBytes("New\ttitle\r\nsub line\r\n\r\n"));
  EXPECT_EQ(showBytes(fileOf(result, "z.out")), showBytes(crlf("n\n")));
  EXPECT_EQ(showBytes(fileOf(result, "w.out")), showBytes(crlf("r\n")));
}

TEST(HeaderFiles, NoSkippedHeaderGivesEmptyHeaderFiles) {
  struct Row {
    const char* name;
    std::vector<std::string> options;
    std::string trace;
    std::string checks;
  };
  const std::vector<Row> rows = {
      {"no header rule",
       {"/HRF1", "h1.txt", "/HRF2", "h2.txt"},
       "",
       "temp = 8  h1.txt\ntemp = 10  h2.txt\n"},
      {"a rule that finds nothing",
       {"/HE", "/HRF1", "h1.txt", "/HRF2", "h2.txt"},
       "/HE 3\n",
       "temp = 9  h1.txt\ntemp = 11  h2.txt\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramResult result = runBase(row.options, "a\nr\n", "a\nn\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, baseTrace + row.trace + baseChecks + row.checks);
    // The file has to exist even with nothing to put into it.
    ASSERT_EQ(result.files.count("h1.txt"), 1U);
    ASSERT_EQ(result.files.count("h2.txt"), 1U);
    EXPECT_EQ(fileOf(result, "h1.txt"), "");
    EXPECT_EQ(fileOf(result, "h2.txt"), "");
    EXPECT_EQ(showBytes(fileOf(result, "z.out")), showBytes(crlf("n\n")));
  }
}

// The empty new file serves as a marker in time: whatever exists when the run fails on it was
// written earlier.
TEST(HeaderFiles, ReferenceHeaderFileIsWrittenBeforeTheNewFileIsLoaded) {
  const ProgramResult result =
      runBase({"/HE", "/HRF1", "h1.txt", "/HRF2", "h2.txt"}, "T\n\nr\n", "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, baseTrace + "/HE 3\n" + baseChecks +
                            "temp = 9  h1.txt\ntemp = 11  h2.txt\nFile new.txt is empty\n");
  // h1.txt remains although the run fails; h2.txt, z.out and w.out would have come later and must
  // be absent.
  EXPECT_EQ(names(result.files), (std::set<std::string>{"ref.txt", "new.txt", "h1.txt"}));
  EXPECT_EQ(showBytes(fileOf(result, "h1.txt")), showBytes("T\r\n\r\n"));
}

TEST(HeaderFiles, HeaderFileThatCannotBeCreatedIsReportedAndTheRunGoesOn) {
  // The case depends on a user without write access to the root directory, since root could create
  // the file.
  if (const std::string why = whyNotUnprivileged(); !why.empty()) GTEST_SKIP() << why;
  // The root directory exists but user nobody cannot create files in it.
  const std::string unwritable = "/tarvex-header-file-test-h1.txt";
  // A file already there would send the run down another path, the refusal to overwrite.
  ASSERT_FALSE(std::filesystem::exists(unwritable));
  ProgramRun run;
  run.arguments = baseArguments;
  run.arguments.insert(run.arguments.end(), {"/HE", "/HRF1", unwritable, "/HRF2", "h2.txt"});
  run.files = {{"ref.txt", "T\n\nr\n"}, {"new.txt", "U\n\nn\n"}};
  run.unprivileged = true;
  const ProgramResult result = runProgramCase(run);
  // The failure shows in the final status only; the other header file and both results are still
  // written in full.
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.out, baseTrace + "/HE 3\n" + baseChecks + "temp = 9  " + unwritable +
                            "\ntemp = 11  h2.txt\n" + catalogueLine(3) + "13, \n");
  EXPECT_FALSE(std::filesystem::exists(unwritable));
  EXPECT_EQ(showBytes(fileOf(result, "h2.txt")), showBytes("U\r\n\r\n"));
  EXPECT_EQ(showBytes(fileOf(result, "z.out")), showBytes(crlf("n\n")));
  EXPECT_EQ(showBytes(fileOf(result, "w.out")), showBytes(crlf("r\n")));
}

// The trailing "o" in the option is the overwrite form. Without it an existing header file ends
// the run with status 1 and keeps its old bytes.
TEST(HeaderFiles, ExistingHeaderFileIsReplacedOnlyWithTheOverwriteForm) {
  struct Row {
    const char* name;
    std::string option;
    std::string file;
    int status;
    std::string afterChecks;  // behind the "temp = " line of the header file
    std::string content;      // the header file afterwards
  };
  const std::string old = "old\r\n";
  const std::vector<Row> rows = {
      {"reference header file", "/HRF1", "h1.txt", 1, "cannot overwright existing file h1.txt\n",
       old},
      {"reference header file, overwrite form", "/HRF1o", "h1.txt", 0, "", "T\r\n\r\n"},
      {"new header file", "/HRF2", "h2.txt", 1, "cannot overwright existing file h2.txt\n", old},
      {"new header file, overwrite form", "/HRF2o", "h2.txt", 0, "", "U\r\n\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramResult result =
        runBase({"/HE", row.option, row.file}, "T\n\nr\n", "U\n\nn\n", {{row.file, old}});
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, baseTrace + "/HE 3\n" + baseChecks + "temp = 9  " + row.file + "\n" +
                              row.afterChecks);
    EXPECT_EQ(showBytes(fileOf(result, row.file)), showBytes(row.content));
    // Refusal comes before any result is written, in contrast to a header file that cannot be
    // created, where the run goes on.
    EXPECT_EQ(result.files.count("z.out"), row.status == 0 ? 1U : 0U);
  }
}
