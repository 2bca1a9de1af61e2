// Result requests: switch groups, their masks, the 200 accepted combinations
// with their execution and check orders, and the pairing of switch groups
// with result-file names. The combination table gives each result kind its
// letters, line formats and short rule; the lists it reads and their order
// follow from its letters in the result plan (compare/result_plan.hpp).
// Takes the ArgumentList; gives what its scan finds (CommandScan).
#ifndef CMDLINE_RESULT_REQUESTS_HPP
#define CMDLINE_RESULT_REQUESTS_HPP

#include <array>
#include <cstdint>
#include <string_view>

#include "cmdline/argument_list.hpp"
#include "cmdline/options.hpp"

// Letter values of a switch group.
inline constexpr int kLetterA = 1;
inline constexpr int kLetterN = 2;
inline constexpr int kLetterZ = 4;
inline constexpr int kLetterW = 8;
inline constexpr int kLetterG = 16;
inline constexpr int kLetterB = 32;
inline constexpr int kLetterT = 64;
inline constexpr int kLetter1 = 128;
inline constexpr int kLetter2 = 256;
inline constexpr int kLetterL = 512;
inline constexpr int kLetterH = 1024;
inline constexpr int kLetterR = 2048;
inline constexpr int kLetterS = 4096;

inline constexpr int kCombinationCount = 200;

enum class ShortRule : std::uint8_t { none, skipLeadingBlanks, skipNonGraphic };

// Which list an entry comes from; selects its line format.
enum class EntryClass : std::uint8_t { newLine = 0, deletedLine = 1, sameLine = 2 };

struct Combination {
  std::string_view name;  // canonical letters in the order a n z w g b t 1 2 l h r s
  int mask = 0;
  ShortRule shortRule = ShortRule::none;  // set only with s
  // printf-style line formats for entries from the new, deleted and same list.
  std::array<std::string_view, 3> formats{};
};

// Every accepted combination, in execution order (the order results are written).
const std::array<Combination, kCombinationCount>& combinationTable();

// Execution indexes in the order the result files are checked.
const std::array<int, kCombinationCount>& checkOrder();

// The execution index of the combination with this mask, or -1.
int selectCombination(int mask);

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
