// The reporting room: where a run's texts go (the console, in the run's
// language), whether a failure was reported while the run went on, the exit
// statuses and the way a run ends at once. Every phase that prints is handed
// the run's Report; nothing here knows of the phases.
#ifndef REPORT_REPORT_HPP
#define REPORT_REPORT_HPP

#include "platform/console.hpp"
#include "report/language.hpp"

// Exit statuses.
inline constexpr int kStatusCompleted = 0;
inline constexpr int kStatusFailure = 1;       // allocation, empty file, header rule, existing file
inline constexpr int kStatusNoMemory = 2;      // also: directory of a result file missing
inline constexpr int kStatusOpenFailed = 3;    // an input or response file could not be opened
inline constexpr int kStatusBadArguments = 4;  // unusable argument list
inline constexpr int kStatusIncomplete = 5;    // a failure was reported and the run went on
inline constexpr int kStatusMissingResult = 10;  // also: a work list could not be made

struct Report {
  Console console;
  LanguageChoice language;
  // Set when a failure was reported and the run went on; the run then ends
  // with kStatusIncomplete.
  bool failureReported = false;
  // Standard error when it is a terminal, where the notes for a person at it
  // go (report/notes.hpp); -1: no notes.
  int notes = -1;
  // What a message catalogue that is no regular file may take when it is
  // read to its end: the run's memory budget, set by the driver.
  std::uint64_t memoryBudget = ~std::uint64_t{0};
};

// Thrown to end the run at once with a status; the driver catches it.
struct RunEnd {
  int status;
};

// Flushes standard output and ends the run with `status`.
[[noreturn]] void endRun(Report& report, int status);

// The status of a run that went to its end.
inline int completedStatus(const Report& report) {
  return report.failureReported ? kStatusIncomplete : kStatusCompleted;
}

#endif  // REPORT_REPORT_HPP
