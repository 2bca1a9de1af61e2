#include "cmdline/result_checks.hpp"

#include "report/message_catalogue.hpp"
#include "frame/run_state.hpp"
#include "platform/console.hpp"
#include "platform/file_system.hpp"

namespace {

[[noreturn]] void reportMissingName(Report& report) {
  if (report.language.language == Language::german) {
    printGerman(report, "Fehlende Zieldatei f\xC3\xBCr die letzte Option\n");
  } else {
    consoleWrite(report.console, "Mising resultfile for the last option\n");
  }
  endRun(report, kStatusMissingResult);
}

// Steps shared by results and header files: the trace line, a name, the path.
void checkOne(RunState& run, int argument, bool overwrite) {
  const bool named = argument != 0 && argumentPresent(run.arguments, argument);
  consolePrintf(run.report.console, "temp = %i  %s\n", argument, argumentText(run.arguments, argument));
  if (!named) reportMissingName(run.report);
  const int outcome = checkResultPath(run.report.console, argumentText(run.arguments, argument), overwrite);
  if (outcome != 0) endRun(run.report, outcome);
}

}  // namespace

void checkHeaderOptions(RunState& run) {
  const OptionSettings& o = run.options;
  if (o.hr1Flag != 0 && (o.heFlag == 0 || o.heArg == 0 || o.helArg == 0)) {
    printMessage(run.report, kMessageHeaderRule, 4);
    endRun(run.report, kStatusFailure);
  }
}

void checkResultFiles(RunState& run) {
  for (int index : checkOrder()) {
    const ResultSlot& slot = run.slots[static_cast<std::size_t>(index)];
    if (slot.group == 0) continue;
    const int argument = run.resultNames[static_cast<std::size_t>(slot.group)];
    checkOne(run, argument, slot.overwriteGroup != 0);
  }
  if (run.options.hrf1Arg != 0) checkOne(run, run.options.hrf1Arg, run.options.hrf1Overwrite != 0);
  if (run.options.hrf2Arg != 0) checkOne(run, run.options.hrf2Arg, run.options.hrf2Overwrite != 0);
}

int checkResultPath(Console& console, const char* name, bool overwrite) {
  if (fileExists(name)) {
    if (canWriteFile(name) && !overwrite) {
      consolePrintf(console, "cannot overwright existing file %s\n", name);
      return 1;
    }
    return 0;
  }
  const PathParts parts = splitPath(name);
  if (queryDirectory(parts.directory) == PathAnswer::notFound) {
    consolePrintf(console, "Cannot find directory %s\n", parts.directory.c_str());
    return 2;
  }
  return 0;
}
