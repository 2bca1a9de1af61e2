#include "frame/trace_lines.hpp"

#include <string_view>

#include "platform/console.hpp"
#include "report/report.hpp"

void printSwitchGroupLines(Report& report, const ArgumentList& arguments, const CommandScan& scan) {
  for (int k = 1; k <= scan.groupCount && k < kArgumentEntries; ++k) {
    const char* entry = argumentText(arguments, scan.groups[static_cast<std::size_t>(k)]);
    consolePrintf(report.console, "%s %i\n", entry,
                  static_cast<int>(std::string_view(entry).size()));
  }
}

ResultCheck checkResultFiles(Report& report, const Settings& settings) {
  const CheckedFiles files = filesToCheck(settings);
  for (int k = 0; k < files.count; ++k) {
    const FileRequest& file = *files.list[static_cast<std::size_t>(k)];
    consolePrintf(report.console, "temp = %i  %s\n", file.argument, file.name);
    if (Failure failure = checkResultFile(file)) return ResultCheck{std::move(failure), &file};
  }
  return {};
}
