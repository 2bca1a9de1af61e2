#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/catalogue.hpp"
#include "support/run_program.hpp"

namespace {

using namespace std::string_literals;

struct ResultsCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::vector<std::string> options;            // after the switch groups
  std::map<std::string, std::string> results;  // z.txt, w.txt, g.txt as written, before CR LF
};

// Runs ref.txt new.txt z.txt /z w.txt /w g.txt /g with the options behind them.
void expectResults(const ResultsCase& c) {
  SCOPED_TRACE(c.name);
  ProgramRun run;
  run.files = c.files;
  run.arguments = {"ref.txt", "new.txt", "z.txt", "/z", "w.txt", "/w", "g.txt", "/g"};
  run.arguments.insert(run.arguments.end(), c.options.begin(), c.options.end());
  const ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 0) << result.out;
  for (const auto& [name, text] : c.results) {
    SCOPED_TRACE(name);
    const auto file = result.files.find(name);
    ASSERT_NE(file, result.files.end()) << "not written";
    EXPECT_EQ(showBytes(file->second), showBytes(crlf(text)));
  }
}

TEST(ResultFiles, TheHeaderLineComesFirstInEveryResult) {
  // Header rules: /HE ends at the empty line, /HE:x with the line holding x,
  // /HEL:y with the next line that begins with y.
  const std::string reference = "Title\n\nx-ref\nskip\nyline\nbody1\nbody2\n";
  const std::string newText = "Head\n\nx\nskip2\nyes\nbody1\nbody3\n";
  const std::string referenceHeader = "Title\n\nx-ref\nskip\nyline\n";
  const std::vector<ResultsCase> cases = {
      {"the new file's first line, which is empty",
       {{"ref.txt", "a\n"}, {"new.txt", "\nb\n"}},
       {"/HR2"},
       {{"z.txt", "\n\nb\n"}, {"w.txt", "\na\n"}, {"g.txt", "\n"}}},
      {"the reference file's skipped header",
       {{"ref.txt", reference}, {"new.txt", newText}},
       {"/HE", "/HE:x", "/HEL:y", "/HR1"},
       {{"z.txt", referenceHeader + "body3\n"},
        {"w.txt", referenceHeader + "body2\n"},
        {"g.txt", referenceHeader + "body1\n"}}},
      {"with /HR1 and /HR2 only the reference file's header",
       {{"ref.txt", reference}, {"new.txt", newText}},
       {"/HE", "/HE:x", "/HEL:y", "/HR1", "/HR2"},
       {{"z.txt", referenceHeader + "body3\n"},
        {"w.txt", referenceHeader + "body2\n"},
        {"g.txt", referenceHeader + "body1\n"}}},
      {"the new file's skipped header",
       {{"ref.txt", reference}, {"new.txt", newText}},
       {"/HE", "/HR2"},
       {{"z.txt", "Head\nx\nskip2\nyes\nbody3\n"},
        {"w.txt", "Head\nx-ref\nskip\nyline\nbody2\n"},
        {"g.txt", "Head\nbody1\n"}}},
  };
  for (const ResultsCase& c : cases) expectResults(c);
}

struct InsertCase {
  const char* name;
  std::string insertFile;
  std::string insert;  // as written after every line, before CR LF
};

TEST(ResultFiles, TheInsertTextFollowsEveryWrittenLine) {
  const std::vector<InsertCase> cases = {
      {"a line", "X\n", "\nX\n"},
      {"CR LF lines without a final line end", "one\r\ntwo", "\none\ntwo"},
      {"a Ctrl-Z at the end is cut off", "X\n\x1A", "\nX\n"},
      {"a Ctrl-Z at the end after a CR LF line end is cut off", "X\r\n\x1A", "\nX\n"},
      {"a Ctrl-Z in the middle becomes a zero byte and no byte is lost", "X\x1AY\n", "\nX\0Y\n"s},
      {"a Ctrl-Z before a CR LF line end", "X\x1A\r\nY\r\n", "\nX\0\nY\n"s},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.files = {{"ref.txt", "a\n"}, {"new.txt", "b\n\nc\n"}, {"ins.txt", c.insertFile}};
    // "/i" and its file name shift no pairing.
    run.arguments = {"ref.txt", "new.txt", "z.txt", "/z",     "/i",
                     "ins.txt", "zs.txt",  "/zs",   "zl.txt", "/zl"};
    const ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 0) << result.out;
    const std::string& i = c.insert;
    EXPECT_EQ(showBytes(result.files.at("z.txt")),
              showBytes(crlf("b\n" + i + "\n" + i + "c\n" + i)));
    // A line of length 0 is left out in the short form, with its insert text.
    EXPECT_EQ(showBytes(result.files.at("zs.txt")), showBytes(crlf("b\n" + i + "c\n" + i)));
    EXPECT_EQ(showBytes(result.files.at("zl.txt")),
              showBytes(crlf("1  b\n" + i + "2  \n" + i + "3  c\n" + i)));
  }
}

TEST(ResultFiles, RecordsOfSeveralLinesAreWrittenWithAllTheirLineEnds) {
  const std::vector<ResultsCase> cases = {
      {"paragraphs",
       {{"ref.txt", "p\n"}, {"new.txt", "a\nb\n\nc\nd\n\ne\n"}},
       {"/M"},
       {{"z.txt", "a\nb\n\nc\nd\n\ne\n\n"}, {"w.txt", "p\n\n"}}},
      {"double-spaced lines",
       {{"ref.txt", "p\n\n"}, {"new.txt", "a\n\nb\n\n"}},
       {"/M:"},
       {{"z.txt", "a\n\nb\n\n"}, {"w.txt", "p\n\n"}}},
      {"two lines a record",
       {{"ref.txt", "p\n"}, {"new.txt", "a\nb\nc\nd\ne\n"}},
       {"/M#:2"},
       {{"z.txt", "a\nb\nc\nd\ne\n"}, {"w.txt", "p\n"}}},
      // The double-spacing step ends each paragraph one byte behind the zero
      // byte that the paragraph step wrote; the record is written up to it.
      {"paragraphs of double-spaced lines",
       {{"ref.txt", "p\n"}, {"new.txt", "a\nb\n\n\nc\n\n\nd\n"}},
       {"/M", "/M:"},
       {{"z.txt", "a\nb\n\nc\n\nd\n\n"}, {"w.txt", "p\n\n"}}},
      // "/M" and "/M:" together leave a zero byte inside the records they
      // join; a record is written up to it.
      {"paragraphs of double-spaced lines, one empty line between",
       {{"ref.txt", "p\n"}, {"new.txt", "a\nb\n\nc\n\n"}},
       {"/M", "/M:"},
       {{"z.txt", "a\nb\n\n\n\n"}, {"w.txt", "p\n\n"}}},
  };
  for (const ResultsCase& c : cases) expectResults(c);
}

TEST(ResultFiles, TheLastResultInExecutionOrderWinsAFileNamedTwice) {
  ProgramRun run;
  run.files = {{"ref.txt", "a\nb\n"}, {"new.txt", "b\nc\n"}};
  // The deleted lines come after the new lines, whatever the command line says.
  run.arguments = {"ref.txt", "new.txt", "same.txt", "/w", "same.txt", "/z"};
  const ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(showBytes(result.files.at("same.txt")), showBytes(crlf("a\n")));
}

struct FailedResultCase {
  const char* name;
  std::map<std::string, std::string> files;
  std::vector<std::string> arguments;
  std::string out;
};

TEST(ResultFiles, AResultThatCannotBeWrittenIsReportedAndTheOthersAreWritten) {
  const std::vector<FailedResultCase> cases = {
      {"a directory as result file",
       {{"sub/keep", ""}},
       {"ref.txt", "new.txt", "w.txt", "/w", "sub", "/zo"},
       "/w 2\n/zo 3\ntemp = 5  sub\ntemp = 3  w.txt\n21, \n" + catalogueLine(5) + "sub\n"},
      {"a full disk",
       {},
       {"ref.txt", "new.txt", "/dev/full", "/zo", "w.txt", "/w"},
       "/zo 3\n/w 2\ntemp = 3  /dev/full\ntemp = 5  w.txt\n28, \n" + catalogueLine(5) +
           "/dev/full\n"},
  };
  for (const FailedResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run;
    run.files = c.files;
    run.files["ref.txt"] = "a\nb\n";
    run.files["new.txt"] = "b\nc\n";
    run.arguments = c.arguments;
    ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(showBytes(result.out), showBytes(c.out));
    EXPECT_EQ(showBytes(result.files["w.txt"]), showBytes(crlf("a\n")));
  }
}

}  // namespace
