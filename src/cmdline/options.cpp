/*
 * Matches option entries of the argument list against one table of rules and notes each hit in
 * OptionSettings, as a flag of 1 or as the index of the entry that holds the value.
 * applyGlobalOptions handles one entry a call and tells in its outcome where to go on; optionValue
 * later turns a stored index back into text. Since indexes are stored, both need the same
 * ArgumentList.
 */
#include "cmdline/options.hpp"

#include <cctype>
#include <cstring>

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view keyword) {
  if (text.size() < keyword.size()) return false;
  for (std::size_t k = 0; k < keyword.size(); ++k) {
    // tolower is undefined for negative values other than EOF, so bytes above 0x7F go through
    // unsigned char.
    if (std::tolower(static_cast<unsigned char>(text[k])) !=
        std::tolower(static_cast<unsigned char>(keyword[k]))) {
      return false;
    }
  }
  return true;
}

using Match = OptionMatch;
using Value = OptionValue;

constexpr OptionRule kRules[] = {
    {"/HE", Match::wholeEntry, Value::none, &OptionSettings::heFlag, nullptr},
    {"/HR1", Match::wholeEntry, Value::none, &OptionSettings::hr1Flag, nullptr},
    {"/HR2", Match::wholeEntry, Value::none, &OptionSettings::hr2Flag, nullptr},
    {"/HE:", Match::prefix, Value::attachedOrNext, &OptionSettings::heAt, nullptr},
    {"/HEL:", Match::prefix, Value::attachedOrNext, &OptionSettings::helAt, nullptr},
    {"/HRF1", Match::wholeEntry, Value::nextEntry, &OptionSettings::hrf1At, nullptr},
    {"/HRF1o", Match::wholeEntry, Value::nextEntry, &OptionSettings::hrf1At,
     &OptionSettings::hrf1Overwrite},
    {"/HRF2", Match::wholeEntry, Value::nextEntry, &OptionSettings::hrf2At, nullptr},
    {"/HRF2o", Match::wholeEntry, Value::nextEntry, &OptionSettings::hrf2At,
     &OptionSettings::hrf2Overwrite},
    {"/KB:", Match::prefix, Value::attachedOrNext, &OptionSettings::kbAt, nullptr},
    {"/KE:", Match::prefix, Value::attachedOrNext, &OptionSettings::keAt, nullptr},
    {"/KL:", Match::prefix, Value::attachedOrNext, &OptionSettings::klAt, nullptr},
    {"/KR:", Match::prefix, Value::attachedOrNext, &OptionSettings::krAt, nullptr},
    {"/M", Match::wholeEntry, Value::none, &OptionSettings::mFlag, nullptr},
    {"/M:", Match::prefix, Value::attachedOrNext, &OptionSettings::mAt, nullptr},
    {"/M#:", Match::prefix, Value::attachedOrNext, &OptionSettings::mCountAt, nullptr},
    {"/DT", Match::wholeEntry, Value::none, &OptionSettings::dtFlag, nullptr},
    {"/DS", Match::wholeEntry, Value::none, &OptionSettings::dsFlag, nullptr},
    {"/DL", Match::wholeEntry, Value::none, &OptionSettings::dlFlag, nullptr},
    {"/i", Match::wholeEntry, Value::nextEntry, &OptionSettings::insertAt, nullptr},
};

}  // namespace

std::span<const OptionRule> globalOptionRules() { return kRules; }

OptionOutcome applyGlobalOptions(OptionSettings& options, const ArgumentList& list, int i) {
  const std::string_view entry = argumentText(list, i);
  OptionOutcome outcome;
  outcome.next = i + 1;
  for (const OptionRule& rule : kRules) {
    if (!startsWithIgnoringCase(entry, rule.keyword)) continue;
    // The prefix test alone would let "/HE:5" set heFlag through "/HE"; the sizes, 5 against 3,
    // rule that out.
    if (rule.match == Match::wholeEntry && entry.size() != rule.keyword.size()) continue;
    outcome.matched = true;
    switch (rule.value) {
      case Value::none: options.*rule.field = 1; break;
      case Value::nextEntry:
        // The index is stored unchecked: "/i" as entry 5 of a list of 6 stores 6, which
        // optionValue then finds absent.
        options.*rule.field = i + 1;
        if (rule.overwriteField != nullptr) options.*rule.overwriteField = i + 1;
        outcome.handlingEnded = true;
        outcome.next = i + 2;
        return outcome;
      case Value::attachedOrNext:
        // Only a space right behind the keyword, inside the same entry, moves the value to the
        // next entry.
        if (entry.size() > rule.keyword.size() && entry[rule.keyword.size()] == ' ') {
          options.*rule.field = i + 1;
          outcome.handlingEnded = true;
          outcome.next = i + 2;
          return outcome;
        }
        // The value is attached: "/KB:12" at entry 4 stores 4, and optionValue cuts the keyword
        // off to give "12". A bare "/KB:" gives an empty value.
        options.*rule.field = i;
        break;
    }
  }
  return outcome;
}

std::optional<std::string_view> optionValue(const ArgumentList& list, std::int32_t field,
                                            std::string_view keyword) {
  // Index 0 stands for an option not given, as options are expected behind entry 0.
  if (field == 0 || !argumentPresent(list, field)) return std::nullopt;
  const std::string_view argument = argumentText(list, field);
  if (startsWithIgnoringCase(argument, keyword)) return argument.substr(keyword.size());
  return argument;
}
