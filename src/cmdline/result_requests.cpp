/*
 * Sorts the arguments into names, options and switch groups in a single pass. An entry without a
 * leading slash is a name at once; others are tried as a global option, then as an absolute path,
 * and what remains is read as a switch group. Groups and names are counted separately from 1, so
 * that equal ranks can be paired later.
 */
#include "cmdline/result_requests.hpp"

#include <cstdio>

#include "cmdline/options.hpp"

SwitchScan scanSwitchGroup(std::string_view entry) {
  SwitchScan scan;
  for (std::size_t k = 1; k < entry.size(); ++k) {
    const char c = entry[k];
    if (c == 'o' || c == 'O') {
      scan.overwrite = true;
    } else {
      scan.mask |= letterValue(c);
    }
  }
  return scan;
}

CommandScan scanCommandLine(const ArgumentList& list) {
  CommandScan scan;
  int i = 3;
  while (i < list.count) {
    const char* entry = argumentText(list, i);
    if (entry[0] != '/') {
      ++scan.nameCount;
      // The count goes on past the array's room; only the index is dropped.
      if (scan.nameCount < kArgumentEntries) {
        scan.resultNames[static_cast<std::size_t>(scan.nameCount)] = i;
      }
      ++i;
      continue;
    }
    const OptionOutcome option = applyGlobalOptions(scan.options, list, i);
    if (option.handlingEnded) {
      i = option.next;
      continue;
    }
    const std::string_view text = entry;
    // An absolute path is a result-file name, unless it is an option.
    if (!option.matched && text.find('/', 1) != std::string_view::npos) {
      ++scan.nameCount;
      if (scan.nameCount < kArgumentEntries) {
        scan.resultNames[static_cast<std::size_t>(scan.nameCount)] = i;
      }
      ++i;
      continue;
    }
    const SwitchScan group = scanSwitchGroup(text);
    // A matched option whose handling has not ended takes a rank too, so it also uses up a name.
    ++scan.groupCount;
    if (scan.groupCount < kArgumentEntries) {
      scan.groups[static_cast<std::size_t>(scan.groupCount)] = i;
    }
    const int index = selectCombination(group.mask);
    if (index >= 0) {
      ResultSlot& slot = scan.slots[static_cast<std::size_t>(index)];
      slot.group = scan.groupCount;
      if (group.overwrite) slot.overwriteGroup = scan.groupCount;
    } else if (!option.matched && scan.ignoredCount < kArgumentEntries) {
      scan.ignoredGroups[static_cast<std::size_t>(scan.ignoredCount++)] = i;
    }
    ++i;
  }
  return scan;
}
