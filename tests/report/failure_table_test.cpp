#include "report/failure_table.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "report/report.hpp"
#include "support/cmdline_capture.hpp"
#include "support/scratch_directory.hpp"

namespace {

// A working directory of its own with an English catalogue whose line n
// reads "message n", for as long as the test runs.
struct CatalogueDirectory {
  ScratchDirectory scratch{"tarvex-failures"};
  char previous[4096] = {};
  CatalogueDirectory() {
    std::ofstream catalogue(scratch / "messageEN");
    for (int n = 1; n <= 10; ++n) catalogue << "message " << n << "\n";
    catalogue.close();
    if (getcwd(previous, sizeof previous) == nullptr) std::abort();
    if (chdir(scratch.path.c_str()) != 0) std::abort();
  }
  CatalogueDirectory(const CatalogueDirectory&) = delete;
  CatalogueDirectory& operator=(const CatalogueDirectory&) = delete;
  ~CatalogueDirectory() {
    if (chdir(previous) != 0) std::abort();
  }
};

struct Printed {
  std::string text;
  int status = 0;
  bool failureReported = false;
};

Printed print(const Failure& failure, Language language = Language::english) {
  CapturedConsole capture;
  Report report;
  report.console = capture.console;
  report.language.language = language;
  Printed printed;
  printed.status = reportFailure(report, failure);
  consoleFlush(report.console);
  printed.text = capture.text();
  printed.failureReported = report.failureReported;
  return printed;
}

std::vector<FailureKind> everyKind() {
  std::vector<FailureKind> kinds;
  for (int k = 1; k <= static_cast<int>(kLastFailureKind); ++k) {
    kinds.push_back(static_cast<FailureKind>(k));
  }
  return kinds;
}

}  // namespace

// The exit statuses as the README's table lists them: every kind stands in
// the row of what it is, so that two kinds of different rows cannot share a
// status by a slip in the table.
TEST(FailureTable, EveryKindEndsWithTheStatusOfItsRowInTheReadme) {
  struct StatusCase {
    FailureKind kind;
    int status;
  };
  const std::vector<StatusCase> cases = {
      // 1: empty files, existing files without o, the header rule, the text buffers.
      {FailureKind::emptyReference, 1},
      {FailureKind::emptyNew, 1},
      {FailureKind::emptyInsert, 1},
      {FailureKind::responseTooShort, 1},
      {FailureKind::emptyCatalogue, 1},
      {FailureKind::existingResult, 1},
      {FailureKind::headerRule, 1},
      {FailureKind::textBuffer, 1},
      {FailureKind::inputMemory, 1},
      {FailureKind::argumentsMemory, 1},
      // 2: a missing directory, class lists, line tables, the buffers of the
      // insert file, the response file and the catalogue.
      {FailureKind::missingDirectory, 2},
      {FailureKind::comparisonMemory, 2},
      {FailureKind::tooManyRecords, 2},
      {FailureKind::noBuffer, 2},
      {FailureKind::catalogueBuffer, 2},
      // 3: an input or response file that does not open or cannot be read.
      {FailureKind::inputOpenFailed, 3},
      {FailureKind::inputReadFailed, 3},
      {FailureKind::responseUnreadable, 3},
      // 4: an unusable argument list.
      {FailureKind::badArguments, 4},
      // 5: a result, header or spill file that could not be written.
      {FailureKind::resultFile, 5},
      {FailureKind::headerFile, 5},
      {FailureKind::spillFile, 5},
      {FailureKind::resultsMemory, 5},
      // 10: a missing file name, a working list.
      {FailureKind::missingResultName, 10},
      {FailureKind::workList, 10},
  };
  std::vector<bool> seen(static_cast<std::size_t>(kLastFailureKind) + 1, false);
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(failureReport(c.kind).status, c.status);
    seen[static_cast<std::size_t>(c.kind)] = true;
  }
  for (const FailureKind kind : everyKind()) {
    EXPECT_TRUE(seen[static_cast<std::size_t>(kind)])
        << "kind " << static_cast<int>(kind) << " has no row in the README";
  }
}

TEST(FailureTable, EveryKindPrintsItsReportAndOnlyTheFileFailuresLetTheRunGoOn) {
  CatalogueDirectory catalogue;
  for (const FailureKind kind : everyKind()) {
    SCOPED_TRACE(static_cast<int>(kind));
    const FailureReport& row = failureReport(kind);
    const Printed printed = print(Failure(kind, 7, "x.txt"));
    EXPECT_FALSE(printed.text.empty());
    EXPECT_EQ(printed.status, row.status);
    const bool goesOn = kind == FailureKind::resultFile || kind == FailureKind::headerFile;
    EXPECT_EQ(!row.endsRun, goesOn);
    EXPECT_EQ(printed.failureReported, goesOn);
  }
  const Printed none = print(Failure());
  EXPECT_EQ(none.text, "");
  EXPECT_FALSE(none.failureReported);
}

TEST(FailureTable, TheLinesOfAReportStandInTheirOrder) {
  CatalogueDirectory catalogue;
  struct LinesCase {
    const char* name;
    Failure failure;
    Language language;
    std::string printed;
  };
  std::vector<LinesCase> cases;
  cases.push_back({"the error number first, then the message and the name",
                   Failure(FailureKind::resultFile, 28, "out.txt"), Language::english,
                   "28, \nmessage 5\nout.txt\n"});
  cases.push_back({"the message first, then the error number",
                   Failure(FailureKind::inputOpenFailed, 2), Language::english,
                   "message 3\n2, \n"});
  cases.push_back({"the plain error number of a text buffer", Failure(FailureKind::textBuffer, 12),
                   Language::english, "message 2\n12 \n"});
  cases.push_back({"the four lines of the header rule", Failure(FailureKind::headerRule),
                   Language::english, "message 7\nmessage 8\nmessage 9\nmessage 10\n"});
  cases.push_back({"a name the phase made", Failure(FailureKind::missingDirectory, 0, "none/"),
                   Language::english, "Cannot find directory none/\n"});
  cases.push_back({"an empty reference file in English",
                   Failure(FailureKind::emptyReference, 0, "ref.txt"), Language::english,
                   "file ref.txt is empty \n"});
  cases.push_back({"an empty new file in English", Failure(FailureKind::emptyNew, 0, "new.txt"),
                   Language::english, "File new.txt is empty\n"});
  cases.push_back({"an empty new file in German, with the catalogue's line",
                   Failure(FailureKind::emptyNew, 0, "new.txt"), Language::german,
                   " Die Datei new.txt ist leer\n"});
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Printed printed = print(c.failure, c.language);
    // The German catalogue is not in the directory: its line is left out
    // with the error number of the missing file.
    if (c.language == Language::german) {
      EXPECT_TRUE(printed.text.ends_with(c.printed)) << printed.text;
    } else {
      EXPECT_EQ(printed.text, c.printed);
    }
  }
}
