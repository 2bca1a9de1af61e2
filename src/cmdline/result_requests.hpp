// Result requests: the scan of the arguments for switch groups, global
// options and result-file names, and the pairing of the groups with the
// names by rank. Takes the ArgumentList; gives what its scan finds
// (CommandScan).
#ifndef CMDLINE_RESULT_REQUESTS_HPP
#define CMDLINE_RESULT_REQUESTS_HPP

#include <array>
#include <cstdint>
#include <string_view>

#include "cmdline/argument_list.hpp"
#include "cmdline/options.hpp"
#include "settings/combinations.hpp"

struct ResultSlot {
  std::int32_t group = 0;           // ordinal of the last switch group that selected it
  std::int32_t overwriteGroup = 0;  // ordinal of a group of it that carried o
};

struct SwitchScan {
  int mask = 0;
  bool overwrite = false;
};

// The mask and overwrite flag of one switch group ("/" and its letters). A
// letter counts once however often it stands in the group.
SwitchScan scanSwitchGroup(std::string_view entry);

// What the scan of the arguments finds: the global options as argument
// indexes, the switch groups that selected each combination and the
// result-file names by rank.
struct CommandScan {
  std::int32_t groupCount = 0;
  std::int32_t nameCount = 0;
  // Entry k (k from 1): the argument index of the k-th result-file name, 0 = none.
  std::array<std::int32_t, kArgumentEntries> resultNames{};
  std::array<ResultSlot, kCombinationCount> slots{};  // in execution order
  // Entry k (k from 1): the argument index of the k-th switch group.
  std::array<std::int32_t, kArgumentEntries> groups{};
  // The argument indexes of the switch groups that select no combination, in
  // order; a global option that counts as a switch group is not among them.
  std::array<std::int32_t, kArgumentEntries> ignoredGroups{};
  std::int32_t ignoredCount = 0;
  OptionSettings options;
};

// Takes the argument list; gives what its entries from 3 on are: options,
// switch groups and result-file names.
CommandScan scanCommandLine(const ArgumentList& arguments);

#endif  // CMDLINE_RESULT_REQUESTS_HPP
