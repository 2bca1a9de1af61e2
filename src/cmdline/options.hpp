// Global options: keyword arguments among the result-file names and switch
// groups. Each is stored as a flag or as the index of its value's argument.
#ifndef CMDLINE_OPTIONS_HPP
#define CMDLINE_OPTIONS_HPP

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cmdline/argument_list.hpp"

// 0 means not given; the ...Flag fields hold 1, the ...At fields the index of
// the argument that holds the option's value, the ...Overwrite fields that of
// the name given with an overwriting option.
struct OptionSettings {
  std::int32_t heFlag = 0;
  std::int32_t hr1Flag = 0;
  std::int32_t hr2Flag = 0;
  std::int32_t heAt = 0;
  std::int32_t helAt = 0;
  std::int32_t hrf1At = 0;
  std::int32_t hrf1Overwrite = 0;
  std::int32_t hrf2At = 0;
  std::int32_t hrf2Overwrite = 0;
  std::int32_t kbAt = 0;
  std::int32_t keAt = 0;
  std::int32_t klAt = 0;
  std::int32_t krAt = 0;
  std::int32_t mFlag = 0;
  std::int32_t mAt = 0;
  std::int32_t mCountAt = 0;
  std::int32_t dtFlag = 0;
  std::int32_t dsFlag = 0;
  std::int32_t dlFlag = 0;
  std::int32_t insertAt = 0;
};

// One global option: its keyword (any letter case, written as the
// documentation writes it), whether the entry must be the keyword alone or
// only begin with it, where its value is (not at all, after its keyword or,
// with a blank behind the keyword, as the next entry, or as the next entry),
// and the fields it sets.
enum class OptionMatch { wholeEntry, prefix };
enum class OptionValue { none, attachedOrNext, nextEntry };
struct OptionRule {
  std::string_view keyword;
  OptionMatch match;
  OptionValue value;
  std::int32_t OptionSettings::*field;
  std::int32_t OptionSettings::*overwriteField;  // or nullptr
};

// The global options in the order an entry is tried against them.
std::span<const OptionRule> globalOptionRules();

struct OptionOutcome {
  // True when the entry and the one after it (its value) are used up; the
  // entry then is no switch group.
  bool handlingEnded = false;
  bool matched = false;  // some option matched the entry
  int next = 0;          // the index at which the argument scan goes on
};

// Tests entry i, which begins with "/", against every global option.
OptionOutcome applyGlobalOptions(OptionSettings& options, const ArgumentList& list, int i);

// The value text of an option stored as an argument index: the text after the
// keyword when the argument begins with it (any letter case), else the whole
// argument. Nothing when the field is 0 or names an absent argument.
std::optional<std::string_view> optionValue(const ArgumentList& list, std::int32_t field,
                                            std::string_view keyword);

#endif  // CMDLINE_OPTIONS_HPP
