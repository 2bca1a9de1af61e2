/*
 * Turns a Failure into the lines the user sees and the exit status of the run. A compile-time
 * table holds one row for each kind, and failureReport finds the row by the kind's value.
 * reportFailure prints what the row asks for in a fixed order: a leading error number, catalogue
 * lines, a trailing error number, the name line, then the key wait. Whether the run then ends is
 * left to the caller, except when the catalogue itself fails, which goes to endRun from here.
 */
#include "report/failure_table.hpp"

#include <array>
#include <cstddef>

#include "platform/console.hpp"
#include "report/message_catalogue.hpp"
#include "report/report.hpp"

namespace {

using E = ErrorLine;
using N = NameLine;

// The kind is stored only so that the order of the rows can be checked at compile time; lookups go
// by position.
struct Row {
  FailureKind kind;
  FailureReport report;
};

// The kinds are numbered from 0 without gaps, so the last value plus one is their count. This
// holds only while kLastFailureKind names the last enumerator.
constexpr std::size_t kKinds = static_cast<std::size_t>(kLastFailureKind) + 1;

// The one table. A row: the kind, then its first catalogue line, the count
// of lines from it, the error-number line, the name line, the key wait,
// whether the run ends, and the exit status. Message numbers are the
// catalogue's; statuses those of report/report.hpp.
constexpr Row kRows[] = {
    {FailureKind::none, {0, 1, E::none, N::none, false, false, kStatusCompleted}},
    {FailureKind::badArguments,
     {kMessageBadArguments, 1, E::none, N::none, false, true, kStatusBadArguments}},
    {FailureKind::responseUnreadable,
     {kMessageEmptyFile, 1, E::afterMessage, N::none, true, true, kStatusOpenFailed}},
    {FailureKind::responseTooShort,
     {kMessageEmptyFile, 1, E::none, N::emptyFile, true, true, kStatusFailure}},
    {FailureKind::noBuffer,
     {kMessageNoMemory, 1, E::none, N::noMemory, true, true, kStatusNoMemory}},
    {FailureKind::headerRule,
     {kMessageHeaderRule, 4, E::none, N::none, false, true, kStatusFailure}},
    {FailureKind::missingResultName,
     {0, 1, E::none, N::missingName, false, true, kStatusMissingResult}},
    {FailureKind::existingResult, {0, 1, E::none, N::existingFile, false, true, kStatusFailure}},
    {FailureKind::missingDirectory, {0, 1, E::none, N::directory, false, true, kStatusNoMemory}},
    {FailureKind::inputOpenFailed,
     {kMessageCannotOpen, 1, E::afterMessage, N::none, false, true, kStatusOpenFailed}},
    {FailureKind::inputReadFailed,
     {kMessageEmptyFile, 1, E::afterMessage, N::none, false, true, kStatusOpenFailed}},
    {FailureKind::emptyReference, {0, 1, E::none, N::emptyReference, false, true, kStatusFailure}},
    {FailureKind::emptyNew, {0, 1, E::none, N::emptyNew, true, true, kStatusFailure}},
    {FailureKind::emptyInsert,
     {kMessageEmptyFile, 1, E::none, N::emptyFile, true, true, kStatusFailure}},
    {FailureKind::textBuffer,
     {kMessageNoMemory, 1, E::afterMessagePlain, N::none, true, true, kStatusFailure}},
    {FailureKind::inputMemory,
     {kMessageNoMemory, 1, E::afterMessage, N::none, false, true, kStatusFailure}},
    {FailureKind::headerFile,
     {kMessageCannotOpen, 1, E::afterMessage, N::none, false, false, kStatusIncomplete}},
    {FailureKind::comparisonMemory,
     {kMessageNoMemory, 1, E::afterMessage, N::none, false, true, kStatusNoMemory}},
    {FailureKind::tooManyRecords,
     {kMessageNoMemory, 1, E::afterMessage, N::none, false, true, kStatusNoMemory}},
    {FailureKind::spillFile,
     {kMessageCannotCreate, 1, E::beforeMessage, N::plain, false, true, kStatusIncomplete}},
    {FailureKind::resultFile,
     {kMessageCannotCreate, 1, E::beforeMessage, N::plain, false, false, kStatusIncomplete}},
    {FailureKind::workList,
     {kMessageNoMemory, 1, E::beforeMessage, N::plain, false, true, kStatusMissingResult}},
    {FailureKind::resultsMemory,
     {kMessageCannotCreate, 1, E::beforeMessage, N::none, false, true, kStatusIncomplete}},
    {FailureKind::argumentsMemory, {0, 1, E::beforeMessage, N::none, false, true, kStatusFailure}},
    {FailureKind::catalogueBuffer, {0, 1, E::none, N::noMemory, true, true, kStatusNoMemory}},
    {FailureKind::emptyCatalogue, {0, 1, E::none, N::emptyFile, true, true, kStatusFailure}},
};

static_assert(std::size(kRows) == kKinds, "every kind of failure has its row");

// failureReport indexes by the kind's value, so two swapped rows would give each kind the other's
// text and status. A new kind therefore needs its row at the same place as in the enum.
constexpr bool rowsInKindOrder() {
  for (std::size_t k = 0; k < std::size(kRows); ++k) {
    if (static_cast<std::size_t>(kRows[k].kind) != k) return false;
  }
  return true;
}
static_assert(rowsInKindOrder(), "the rows stand in the order of the kinds");

// Catalogue lines; a catalogue that fails ends the run in the middle of the
// report it was to print, with its own report.
void printCatalogue(Report& report, unsigned n, unsigned k = 1) {
  // The recursion through reportFailure ends after one level: printMessage fails only with
  // catalogueBuffer or emptyCatalogue, and both rows have message 0 and a built-in text, so their
  // reports do not read the catalogue again. A new kind of catalogue failure must keep to that.
  if (const Failure failure = printMessage(report, n, k); failure) {
    endRun(report, reportFailure(report, failure));
  }
}

void printEmptyInput(Report& report, const char* name, bool isNew) {
  if (report.language.language == Language::german) {
    printCatalogue(report, kMessageEmptyFile);
    consolePrintf(report.console, " Die Datei %s ist leer\n", name);
  } else if (isNew) {
    consolePrintf(report.console, "File %s is empty\n", name);
  } else {
    consolePrintf(report.console, "file %s is empty \n", name);
  }
}

// The name may be empty but not null, since Failure::name() puts "" in place of a missing one. The
// noMemory and missingName lines do not use it.
void printNameLine(Report& report, NameLine line, const char* name) {
  switch (line) {
    case N::none: break;
    case N::plain: consolePrintf(report.console, "%s\n", name); break;
    case N::emptyFile: consolePrintf(report.console, kTextEmptyFile, name); break;
    case N::noMemory: consoleWrite(report.console, kTextNoMemory); break;
    // "overwright", "Mising" and "empti" are spelled as the program always
    // spelled them: scripts and users match these texts.
    case N::existingFile:
      consolePrintf(report.console, "cannot overwright existing file %s\n", name);
      break;
    case N::directory: consolePrintf(report.console, "Cannot find directory %s\n", name); break;
    case N::missingName:
      if (report.language.language == Language::german) {
        printGerman(report, "Fehlende Zieldatei f\xC3\xBCr die letzte Option\n");
      } else {
        consoleWrite(report.console, "Mising resultfile for the last option\n");
      }
      break;
    case N::emptyReference: printEmptyInput(report, name, false); break;
    case N::emptyNew: printEmptyInput(report, name, true); break;
  }
}

// The exit status is dropped because the run goes on; what remains of the failure is the
// failureReported mark.
void takeFailure(void* context, const Failure& failure) {
  reportFailure(*static_cast<Report*>(context), failure);
}

}  // namespace

const FailureReport& failureReport(FailureKind kind) {
  const auto k = static_cast<std::size_t>(kind);
  // A value outside the table falls back to row 0, the empty row of none, instead of reading past
  // the end.
  return kRows[k < std::size(kRows) ? k : 0].report;
}

int reportFailure(Report& report, const Failure& failure) {
  const FailureReport& row = failureReport(failure.kind);
  if (row.error == E::beforeMessage) consolePrintf(report.console, kTextErrorNumber, failure.error);
  if (row.message != 0) printCatalogue(report, row.message, row.lines);
  if (row.error == E::afterMessage) consolePrintf(report.console, kTextErrorNumber, failure.error);
  if (row.error == E::afterMessagePlain) {
    consolePrintf(report.console, kTextErrorNumberPlain, failure.error);
  }
  printNameLine(report, row.name, failure.name());
  if (row.keyWait) waitForKey(report.console);
  // The row of none does not end the run either, so the kind is tested too; otherwise reporting no
  // failure would mark the run.
  if (!row.endsRun && failure.kind != FailureKind::none) report.failureReported = true;
  return row.status;
}

// The sink keeps only a pointer to the report, so the report must outlive it.
FailureSink reportingSink(Report& report) { return FailureSink{takeFailure, &report}; }
