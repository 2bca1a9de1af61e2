#include "cmdline/result_checks.hpp"

#include <utility>

#include "platform/console.hpp"
#include "platform/file_system.hpp"
#include "report/report.hpp"

namespace {

// Steps shared by results and header files: the trace line, a name, the path.
ResultCheck checkOne(Report& report, const FileRequest& file) {
  consolePrintf(report.console, "temp = %i  %s\n", file.argument, file.name);
  ResultCheck check;
  check.file = &file;
  if (!file.named) {
    check.failure = Failure(FailureKind::missingResultName);
    return check;
  }
  check.failure = checkResultPath(file.name, file.overwrite);
  return check;
}

}  // namespace

Failure checkHeaderOptions(const Settings& settings) {
  const HeaderRules& rules = settings.header;
  if (settings.heading == HeadingSource::referenceFile &&
      (!rules.emptyLine || !rules.text || !rules.lineStart)) {
    return Failure(FailureKind::headerRule);
  }
  return {};
}

ResultCheck checkResultFiles(Report& report, const Settings& settings) {
  for (int index : checkOrder()) {
    if (const ResultRequest* request = findRequest(settings.results, index)) {
      ResultCheck check = checkOne(report, request->file);
      if (check.failure) return check;
    }
  }
  for (const std::optional<FileRequest>* header :
       {&settings.referenceHeaderFile, &settings.newHeaderFile}) {
    if (!*header) continue;
    ResultCheck check = checkOne(report, **header);
    if (check.failure) return check;
  }
  return {};
}

Failure checkResultPath(const char* name, bool overwrite) {
  if (fileExists(name)) {
    if (canWriteFile(name) && !overwrite) return Failure(FailureKind::existingResult, 0, name);
    return {};
  }
  PathParts parts = splitPath(name);
  if (queryDirectory(parts.directory) == PathAnswer::notFound) {
    return Failure(FailureKind::missingDirectory, 0, std::move(parts.directory));
  }
  return {};
}
