#include "frame/driver.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "cmdline/argument_list.hpp"
#include "cmdline/result_checks.hpp"
#include "cmdline/result_requests.hpp"
#include "compare/classification.hpp"
#include "frame/help_screen.hpp"
#include "run/message_catalogue.hpp"
#include "run/run_state.hpp"
#include "input/file_loading.hpp"
#include "input/header_skip.hpp"
#include "input/line_table.hpp"
#include "input/text_filters.hpp"
#include "output/result_kinds.hpp"
#include "platform/workers.hpp"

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
  if (headerFile != 0) writeHeaderFile(run, text, headerFile);

  Grouping grouping;
  grouping.paragraphs = o.mFlag != 0;
  grouping.doubleSpaced = o.mArg != 0;
  grouping.lineCount = run.recordLines;
  const std::uint64_t body = text.byteCount - std::min(text.headerOffset, text.byteCount);
  // Two groupings together put a zero byte inside the records they join.
  const int groupings = (grouping.paragraphs ? 1 : 0) + (grouping.doubleSpaced ? 1 : 0) +
                        (grouping.lineCount != 0 ? 1 : 0);
  text.zeroBytesInside = (text.mayHoldZeroBytes &&
                          std::memchr(text.bytes + text.headerOffset, '\0', body) != nullptr) ||
                         groupings >= 2;
  const GrowthFailure growth =
      buildLineTable(table, text.bytes, text.byteCount, text.headerOffset, grouping,
                     run.workers);
  if (growth.happened) {
    printMessage(run, kMessageNoMemory);
    consolePrintf(run.console, kTextErrorNumber, growth.error);
    run.failureReported = true;
  }
}

namespace {

int run(RunState& state, int argc, char** argv) {
  state.language = chooseLanguage();
  if (argc < 3) {
    showHelp(state.console, state.language);
    return kStatusCompleted;
  }
  if (std::strcmp(argv[1], "/?") == 0) {
    showHelp(state.console, state.language);
    return kStatusCompleted;
  }
  buildArgumentList(state, argc, argv);
  if (state.arguments.count > 3) scanCommandLine(state);
  checkHeaderOptions(state);
  checkResultFiles(state);

  loadInsertFile(state);
  prepareInput(state, InputRole::reference);
  prepareInput(state, InputRole::fresh);
  classifyLines(state);
  writeResults(state);
  return state.failureReported ? kStatusIncomplete : kStatusCompleted;
}

}  // namespace

int runProgram(int argc, char** argv) {
  // The run state is large (512 arguments, 200 slots, the tables).
  auto state = std::make_unique<RunState>();
  state->workers.count = availableWorkers();
  state->console = openConsole();
  int status = kStatusCompleted;
  try {
    status = run(*state, argc, argv);
  } catch (const RunEnd& end) {
    status = end.status;
  }
  consoleFlush(state->console);
  return status;
}
