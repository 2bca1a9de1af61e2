#include "cmdline/result_checks.hpp"

#include "platform/console.hpp"
#include "platform/file_system.hpp"
#include "report/message_catalogue.hpp"
#include "report/report.hpp"

namespace {

void reportMissingName(Report& report) {
  if (report.language.language == Language::german) {
    printGerman(report, "Fehlende Zieldatei f\xC3\xBCr die letzte Option\n");
  } else {
    consoleWrite(report.console, "Mising resultfile for the last option\n");
  }
}

// Steps shared by results and header files: the trace line, a name, the path.
ResultCheck checkOne(Report& report, const FileRequest& file) {
  consolePrintf(report.console, "temp = %i  %s\n", file.argument, file.name);
  ResultCheck check;
  check.file = &file;
  if (!file.named) {
    reportMissingName(report);
    check.failure = CheckFailure::missingName;
    check.status = kStatusMissingResult;
    return check;
  }
  check.status = checkResultPath(report.console, file.name, file.overwrite);
  if (check.status == 1) check.failure = CheckFailure::existingFile;
  if (check.status == 2) check.failure = CheckFailure::missingDirectory;
  return check;
}

}  // namespace

void checkHeaderOptions(Report& report, const Settings& settings) {
  const HeaderRules& rules = settings.header;
  if (settings.heading == HeadingSource::referenceFile &&
      (!rules.emptyLine || !rules.text || !rules.lineStart)) {
    printMessage(report, kMessageHeaderRule, 4);
    endRun(report, kStatusFailure);
  }
}

ResultCheck checkResultFiles(Report& report, const Settings& settings) {
  for (int index : checkOrder()) {
    if (const ResultRequest* request = findRequest(settings.results, index)) {
      const ResultCheck check = checkOne(report, request->file);
      if (check.failure != CheckFailure::none) return check;
    }
  }
  for (const std::optional<FileRequest>* header :
       {&settings.referenceHeaderFile, &settings.newHeaderFile}) {
    if (!*header) continue;
    const ResultCheck check = checkOne(report, **header);
    if (check.failure != CheckFailure::none) return check;
  }
  return {};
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
