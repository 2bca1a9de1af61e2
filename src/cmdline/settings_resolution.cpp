/*
 * Turns the argument indexes found by the scan into the values the run works with. resolveSettings
 * reads the option values first, then builds the header and result requests through fileRequest,
 * pairing a group with the name of the same rank. Two steps close the work: passedOverEntries
 * collects what found no use, and markSameNames compares the finished requests with one another.
 */
#include "cmdline/settings_resolution.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "cmdline/options.hpp"
#include "platform/file_system.hpp"

std::uint64_t recordLineCount(std::optional<std::string_view> value) {
  if (!value) return 0;
  const std::string text(*value);
  // The copy above gives strtoll its closing zero, which a view need not have. Reading stops at
  // the first character that is no digit: "12x" gives 12, while "abc", "1" and "-5" all end as 0.
  // A value too large is held at the greatest long long.
  const long long lines = std::strtoll(text.c_str(), nullptr, 10);
  return lines < 2 ? 0 : static_cast<std::uint64_t>(lines);
}

namespace {

FileRequest fileRequest(const ArgumentList& arguments, int argument, bool overwrite) {
  FileRequest file;
  file.argument = argument;
  file.name = argumentText(arguments, argument);
  // Index 0 stands for no name, so a group without a partner yields an unnamed request, which
  // checkResultFile reports.
  file.named = argument != 0 && argumentPresent(arguments, argument);
  file.overwrite = overwrite;
  return file;
}

// Marks every file that a file written before it in the run shares its name
// with: the header files, then the results in execution order.
void markSameNames(Settings& settings) {
  FileRequest* files[kCombinationCount + 2];
  int count = 0;
  for (std::optional<FileRequest>* header :
       {&settings.referenceHeaderFile, &settings.newHeaderFile}) {
    if (*header && (*header)->named) files[count++] = &**header;
  }
  for (int k = 0; k < settings.results.count; ++k) {
    FileRequest& file = settings.results.list[static_cast<std::size_t>(k)].file;
    if (file.named) files[count++] = &file;
  }
  // Each file is compared with all earlier ones until one matches. With the names A, B, A only the
  // third is marked; the first of a set stays unmarked.
  for (int later = 1; later < count; ++later) {
    for (int earlier = 0; earlier < later && !files[later]->followsSameName; ++earlier) {
      files[later]->followsSameName = namesSameFile(files[earlier]->name, files[later]->name);
    }
  }
}

// The ignored switch groups and the names beyond the last switch group's
// rank, merged in the order of the arguments.
PassedOverEntries passedOverEntries(const ArgumentList& arguments, const CommandScan& scan) {
  PassedOverEntries entries;
  // Names past the array's room were counted but not stored, so the walk stops at the last stored
  // one.
  const int lastName = std::min(scan.nameCount, kArgumentEntries - 1);
  int name = std::max(scan.groupCount, 0) + 1;
  int group = 0;
  for (;;) {
    const std::int32_t groupAt =
        group < scan.ignoredCount ? scan.ignoredGroups[static_cast<std::size_t>(group)] : 0;
    const std::int32_t nameAt =
        name <= lastName ? scan.resultNames[static_cast<std::size_t>(name)] : 0;
    if (groupAt == 0 && nameAt == 0) break;
    // Index 0 means that a list is used up; otherwise the lower index goes first. With one group,
    // ignored at 4, and names at 3, 5 and 6, the name at 3 has rank 1 and is paired, so the
    // entries come out as 4, 5, 6.
    const bool takeGroup = groupAt != 0 && (nameAt == 0 || groupAt < nameAt);
    PassedOver& entry = entries.list[static_cast<std::size_t>(entries.count++)];
    entry.text = argumentText(arguments, takeGroup ? groupAt : nameAt);
    entry.group = takeGroup;
    if (takeGroup) {
      ++group;
    } else {
      ++name;
    }
  }
  return entries;
}

const char* presentText(const ArgumentList& arguments, int index) {
  return argumentPresent(arguments, index) ? argumentText(arguments, index) : nullptr;
}

}  // namespace

Settings resolveSettings(const ArgumentList& arguments, const CommandScan& scan) {
  const OptionSettings& o = scan.options;
  // An option whose value argument is missing has the empty value.
  auto value = [&](std::int32_t field, std::string_view keyword) {
    return optionValue(arguments, field, keyword).value_or(std::string_view());
  };
  Settings settings;
  settings.referenceName = presentText(arguments, 1);
  settings.newName = presentText(arguments, 2);

  TextFilterSettings& filters = settings.filters;
  // One mark without the other leaves the block filter off.
  filters.blocks = o.kbAt != 0 && o.keAt != 0;
  if (filters.blocks) {
    filters.blockBegin = value(o.kbAt, "/KB:");
    filters.blockEnd = value(o.keAt, "/KE:");
  }
  filters.keyLines = o.klAt != 0;
  if (filters.keyLines) filters.lineKey = value(o.klAt, "/KL:");
  filters.lineTails = o.krAt != 0;
  if (filters.lineTails) filters.tailKey = value(o.krAt, "/KR:");
  filters.emptyLines = o.dlFlag != 0;
  filters.tabs = o.dtFlag != 0;
  filters.blanks = o.dsFlag != 0;

  settings.header.emptyLine = o.heFlag != 0;
  if (o.heAt != 0) settings.header.text = value(o.heAt, "/HE:");
  if (o.helAt != 0) settings.header.lineStart = value(o.helAt, "/HEL:");
  // The reference file wins when both heading options are given.
  settings.heading = o.hr1Flag != 0   ? HeadingSource::referenceFile
                     : o.hr2Flag != 0 ? HeadingSource::newFile
                                      : HeadingSource::none;

  settings.grouping.paragraphs = o.mFlag != 0;
  settings.grouping.doubleSpaced = o.mAt != 0;
  // The optional is passed on as it is, since recordLineCount gives 0 for a missing value.
  settings.grouping.lineCount = recordLineCount(optionValue(arguments, o.mCountAt, "/M#:"));

  // A header file's name is the entry after its option.
  if (o.hrf1At != 0) {
    settings.referenceHeaderFile = fileRequest(arguments, o.hrf1At, o.hrf1Overwrite != 0);
    // The name is the entry after its option, so the option itself stands one index before.
    settings.referenceHeaderFile->requestedBy = argumentText(arguments, o.hrf1At - 1);
  }
  if (o.hrf2At != 0) {
    settings.newHeaderFile = fileRequest(arguments, o.hrf2At, o.hrf2Overwrite != 0);
    settings.newHeaderFile->requestedBy = argumentText(arguments, o.hrf2At - 1);
  }
  if (o.insertAt != 0) settings.insertName = presentText(arguments, o.insertAt);

  ResultRequests& results = settings.results;
  for (int index = 0; index < kCombinationCount; ++index) {
    const ResultSlot& slot = scan.slots[static_cast<std::size_t>(index)];
    // Ranks start at 1, so 0 means that no group selected this combination.
    if (slot.group == 0) continue;
    ResultRequest& request = results.list[static_cast<std::size_t>(results.count++)];
    request.executionIndex = index;
    request.file = fileRequest(arguments, scan.resultNames[static_cast<std::size_t>(slot.group)],
                               slot.overwriteGroup != 0);
    request.file.requestedBy =
        argumentText(arguments, scan.groups[static_cast<std::size_t>(slot.group)]);
  }
  settings.passedOver = passedOverEntries(arguments, scan);
  // Must come after the header files and results are filled in, as it compares their names.
  markSameNames(settings);
  return settings;
}
