#include "frame/driver.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "cmdline/argument_list.hpp"
#include "cmdline/result_checks.hpp"
#include "cmdline/result_requests.hpp"
#include "compare/classification.hpp"
#include "compare/external_classification.hpp"
#include "frame/help_screen.hpp"
#include "frame/run_state.hpp"
#include "input/file_loading.hpp"
#include "input/header_skip.hpp"
#include "input/line_table.hpp"
#include "input/text_filters.hpp"
#include "output/external_results.hpp"
#include "output/result_kinds.hpp"
#include "platform/file_replacement.hpp"
#include "platform/memory.hpp"
#include "platform/workers.hpp"
#include "report/message_catalogue.hpp"
#include "report/report.hpp"

void prepareInput(RunState& run, InputRole role) {
  const bool fresh = role == InputRole::fresh;
  InputText& text = fresh ? run.newText : run.referenceText;
  LineTable& table = fresh ? run.newTable : run.referenceTable;
  loadInputFile(run, role);
  applyTextFilters(run, text, role);
  skipHeader(run, text);
  const OptionSettings& o = run.options;
  if (!fresh) run.recordLines = recordLineCount(optionValue(run.arguments, o.mCountArg, "/M#:"));
  const std::int32_t headerFile = fresh ? o.hrf2Arg : o.hrf1Arg;
  if (headerFile != 0) writeHeaderFile(run.report, text, argumentText(run.arguments, headerFile));

  Grouping grouping;
  grouping.paragraphs = o.mFlag != 0;
  grouping.doubleSpaced = o.mArg != 0;
  grouping.lineCount = run.recordLines;
  const std::uint64_t body = text.byteCount - std::min(text.headerOffset, text.byteCount);
  text.zeroBytesInside = (text.mayHoldZeroBytes &&
                          std::memchr(text.bytes + text.headerOffset, '\0', body) != nullptr) ||
                         groupingCutsInside(grouping);
  const GrowthFailure growth =
      buildLineTable(table, text.bytes, text.byteCount, text.headerOffset, grouping,
                     run.workers);
  // A table that cannot hold the whole file would make its missing lines
  // look deleted or new: the run ends before any result is written.
  if (growth.happened) {
    printMessage(run.report, kMessageNoMemory);
    consolePrintf(run.report.console, kTextErrorNumber, growth.error);
    endRun(run.report, kStatusNoMemory);
  }
}

namespace {

// The phases of a run, as far as an allocation failure that no step reports
// itself is concerned: each is reported like the named failure of its phase.
enum class Phase { arguments, input, classes, results };

void enterPhase(Phase& phase, Phase next, const char* name) {
  phase = next;
  enterAllocationPhase(name);
}

// Reports memory that a phase could not get; the reports need little memory
// themselves, and what they cannot print is left out.
int reportNoMemory(RunState& state, Phase phase) {
  int status = kStatusFailure;
  try {
    switch (phase) {
      case Phase::arguments:
        consolePrintf(state.report.console, kTextErrorNumber, ENOMEM);
        break;
      case Phase::input:
        printMessage(state.report, kMessageNoMemory);
        consolePrintf(state.report.console, kTextErrorNumber, ENOMEM);
        break;
      case Phase::classes:
        status = kStatusNoMemory;
        printMessage(state.report, kMessageNoMemory);
        consolePrintf(state.report.console, kTextErrorNumber, ENOMEM);
        break;
      case Phase::results:
        // Every result reports its own failures under its own name; this is
        // memory the phase could not get outside any result.
        status = kStatusIncomplete;
        consolePrintf(state.report.console, kTextErrorNumber, ENOMEM);
        printMessage(state.report, kMessageCannotCreate);
        break;
    }
  } catch (const RunEnd& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    // nothing more can be printed
  }
  return status;
}

void runExternally(RunState& state, const ExternalPlan& plan, Phase& phase) {
  enterPhase(phase, Phase::input, "reference");
  Distribution distribution;
  beginDistribution(state, plan, distribution);
  distributeInput(distribution, InputRole::reference);
  enterPhase(phase, Phase::input, "new");
  distributeInput(distribution, InputRole::fresh);
  enterPhase(phase, Phase::classes, "classes");
  ExternalClasses classes;
  classifyPartitions(state, distribution, classes);
  enterPhase(phase, Phase::results, "results");
  writeExternalResults(state, classes);
}

int run(RunState& state, int argc, char** argv, Phase& phase) {
  state.report.language = chooseLanguage();
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    consoleWrite(state.report.console, "tarvex " TARVEX_VERSION "\n");
    return kStatusCompleted;
  }
  if (argc < 3) {
    showHelp(state.report.console, state.report.language);
    return kStatusCompleted;
  }
  if (std::strcmp(argv[1], "/?") == 0) {
    showHelp(state.report.console, state.report.language);
    return kStatusCompleted;
  }
  enterPhase(phase, Phase::arguments, "arguments");
  buildArgumentList(state.report, state.arguments, argc, argv);
  if (state.arguments.count > 3) scanCommandLine(state);
  checkHeaderOptions(state);
  checkResultFiles(state);

  enterPhase(phase, Phase::input, "insert");
  loadInsertFile(state);
  // Inputs larger than the memory the run may use are compared by way of
  // spill files, with the same results.
  if (const std::optional<ExternalPlan> plan = planExternalRun(state)) {
    runExternally(state, *plan, phase);
    return completedStatus(state.report);
  }
  enterPhase(phase, Phase::input, "reference");
  prepareInput(state, InputRole::reference);
  enterPhase(phase, Phase::input, "new");
  prepareInput(state, InputRole::fresh);
  enterPhase(phase, Phase::classes, "classes");
  classifyLines(state);
  enterPhase(phase, Phase::results, "results");
  writeResults(state);
  return completedStatus(state.report);
}

}  // namespace

int runProgram(int argc, char** argv) {
  // A signal that ends the run removes the result or header file being
  // written before the old one would be replaced.
  installReplacementCleanup();
  // The run state is large (512 arguments, 200 slots, the tables); without
  // it there is not even an argument list.
  const std::unique_ptr<RunState> state(new (std::nothrow) RunState);
  if (!state) {
    std::printf(kTextErrorNumber, ENOMEM);
    return kStatusFailure;
  }
  state->workers.count = availableWorkers();
  state->report.console = openConsole();
  int status = kStatusCompleted;
  Phase phase = Phase::arguments;
  try {
    status = run(*state, argc, argv, phase);
  } catch (const RunEnd& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    status = reportNoMemory(*state, phase);
  }
  consoleFlush(state->report.console);
  // A console that could not be written leaves a run incomplete that would have succeeded.
  if (status == kStatusCompleted && state->report.console.failed) status = kStatusIncomplete;
  return status;
}
