/*
 * Applies the rules for output files to the resolved settings. filesToCheck gathers the requests
 * into one list of pointers; checkResultFile judges one of them by its name first and then,
 * through checkResultPath, by its path. checkHeaderOptions stands apart and looks at the options
 * alone.
 */
#include "cmdline/result_checks.hpp"

#include <utility>

#include "platform/file_system.hpp"

Failure checkHeaderOptions(const Settings& settings) {
  const HeaderRules& rules = settings.header;
  if (settings.heading == HeadingSource::referenceFile &&
      (!rules.emptyLine || !rules.text || !rules.lineStart)) {
    return Failure(FailureKind::headerRule);
  }
  return {};
}

// The pointers lead into settings, which must outlive the list and stay unchanged meanwhile.
CheckedFiles filesToCheck(const Settings& settings) {
  CheckedFiles files;
  for (int index : checkOrder()) {
    if (const ResultRequest* request = findRequest(settings.results, index)) {
      files.list[static_cast<std::size_t>(files.count++)] = &request->file;
    }
  }
  for (const std::optional<FileRequest>* header :
       {&settings.referenceHeaderFile, &settings.newHeaderFile}) {
    if (*header) files.list[static_cast<std::size_t>(files.count++)] = &**header;
  }
  return files;
}

Failure checkResultFile(const FileRequest& file) {
  if (!file.named) return Failure(FailureKind::missingResultName);
  return checkResultPath(file.name, file.overwrite);
}

Failure checkResultPath(const char* name, bool overwrite) {
  if (fileExists(name)) {
    if (canWriteFile(name) && !overwrite) return Failure(FailureKind::existingResult, 0, name);
    return {};
  }
  PathParts parts = splitPath(name);
  // Only a plain notFound fails; another answer lets the path pass.
  if (queryDirectory(parts.directory) == PathAnswer::notFound) {
    return Failure(FailureKind::missingDirectory, 0, std::move(parts.directory));
  }
  return {};
}
