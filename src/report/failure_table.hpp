// The failure table: for every kind of failure, the catalogue lines, the
// error-number line, the line that names what failed, the key wait and the
// exit status of its report, in one place.
#ifndef REPORT_FAILURE_TABLE_HPP
#define REPORT_FAILURE_TABLE_HPP

#include "report/failure.hpp"

struct Report;

// Where the error number stands and how it is written.
enum class ErrorLine {
  none,
  afterMessage,       // "%i, \n" behind the catalogue lines
  afterMessagePlain,  // "%i \n" behind the catalogue lines
  beforeMessage,      // "%i, \n" before the catalogue lines
};

// The line that names what failed, behind the others.
enum class NameLine {
  none,
  plain,           // "%s\n"
  emptyFile,       // the built-in empty-file text
  noMemory,        // the built-in no-memory text, no name
  existingFile,    // "cannot overwright existing file %s\n"
  directory,       // "Cannot find directory %s\n"
  missingName,     // "Mising resultfile for the last option", in the run's language
  emptyReference,  // in German message 1 and " Die Datei %s ist leer", else "file %s is empty "
  emptyNew,        // in German message 1 and " Die Datei %s ist leer", else "File %s is empty"
};

struct FailureReport {
  unsigned message = 0;  // first catalogue line; 0 = none
  unsigned lines = 1;    // catalogue lines from it
  ErrorLine error = ErrorLine::none;
  NameLine name = NameLine::none;
  bool keyWait = false;
  bool endsRun = true;  // false: reported, and the run goes on to end incomplete
  int status = 0;       // the exit status of a run it ends
};

// The row of `kind` (none has an empty row that ends nothing).
const FailureReport& failureReport(FailureKind kind);

// Prints the report of `failure` as its row says; a failure after which the
// run goes on marks the run incomplete. Returns the row's exit status.
int reportFailure(Report& report, const Failure& failure);

// A sink that reports every failure it takes on `report`.
FailureSink reportingSink(Report& report);

#endif  // REPORT_FAILURE_TABLE_HPP
