// Run state: everything one run of the program holds, owned by the driver and
// handed to every phase; and the ways a run ends.
#ifndef RUN_RUN_STATE_HPP
#define RUN_RUN_STATE_HPP

#include <array>
#include <cstdint>

#include "cmdline/argument_list.hpp"
#include "cmdline/options.hpp"
#include "cmdline/result_requests.hpp"
#include "compare/classification.hpp"
#include "run/language.hpp"
#include "input/file_loading.hpp"
#include "input/line_table.hpp"
#include "output/work_list.hpp"
#include "platform/console.hpp"
#include "platform/workers.hpp"

// Exit statuses.
inline constexpr int kStatusCompleted = 0;
inline constexpr int kStatusFailure = 1;       // allocation, empty file, header rule, existing file
inline constexpr int kStatusNoMemory = 2;      // also: directory of a result file missing
inline constexpr int kStatusOpenFailed = 3;    // an input or response file could not be opened
inline constexpr int kStatusBadArguments = 4;  // unusable argument list
inline constexpr int kStatusIncomplete = 5;    // a failure was reported and the run went on
inline constexpr int kStatusMissingResult = 10;  // also: a work list could not be made

struct RunState {
  Console console;
  LanguageChoice language;
  ArgumentList arguments;
  std::int32_t groupCount = 0;
  std::int32_t nameCount = 0;
  std::array<std::int32_t, kArgumentEntries> resultNames{};
  std::array<ResultSlot, kCombinationCount> slots{};  // in execution order
  OptionSettings options;
  std::int32_t lastResultArgument = 0;

  InsertText insert;
  InputText referenceText;
  InputText newText;
  std::uint64_t recordLines = 0;  // "/M#:" count, 0 = off
  LineTable referenceTable;
  LineTable newTable;
  std::uint64_t referenceCount = 0;  // records of each file, kept after the tables
  std::uint64_t newCount = 0;
  ClassLists classes;
  WorkList work;
  WorkerPool workers;  // threads for the bulk steps of large files

  // Set when a failure was reported and the run went on; the run then ends
  // with kStatusIncomplete.
  bool failureReported = false;
};

// Thrown to end the run at once with a status; the driver catches it.
struct RunEnd {
  int status;
};

// Flushes standard output and ends the run with `status`.
[[noreturn]] void endRun(RunState& run, int status);

#endif  // RUN_RUN_STATE_HPP
