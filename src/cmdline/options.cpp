#include "cmdline/options.hpp"

#include <array>
#include <cctype>
#include <cstring>
#include <iterator>

namespace {

bool startsWithIgnoringCase(std::string_view text, std::string_view keyword) {
  if (text.size() < keyword.size()) return false;
  for (std::size_t k = 0; k < keyword.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(text[k])) !=
        std::tolower(static_cast<unsigned char>(keyword[k]))) {
      return false;
    }
  }
  return true;
}

// An option with a value after its keyword matches by its beginning, any
// other one only as the whole entry.
struct OptionRule {
  std::string_view keyword;
  OptionValue value;
  std::int32_t OptionSettings::*field;
  std::int32_t OptionSettings::*overwriteField;  // or nullptr
};

constexpr OptionRule kRules[] = {
    {"/HE", OptionValue::none, &OptionSettings::heFlag, nullptr},
    {"/HR1", OptionValue::none, &OptionSettings::hr1Flag, nullptr},
    {"/HR2", OptionValue::none, &OptionSettings::hr2Flag, nullptr},
    {"/HE:", OptionValue::attachedOrNext, &OptionSettings::heAt, nullptr},
    {"/HEL:", OptionValue::attachedOrNext, &OptionSettings::helAt, nullptr},
    {"/HRF1", OptionValue::nextEntry, &OptionSettings::hrf1At, nullptr},
    {"/HRF1o", OptionValue::nextEntry, &OptionSettings::hrf1At, &OptionSettings::hrf1Overwrite},
    {"/HRF2", OptionValue::nextEntry, &OptionSettings::hrf2At, nullptr},
    {"/HRF2o", OptionValue::nextEntry, &OptionSettings::hrf2At, &OptionSettings::hrf2Overwrite},
    {"/KB:", OptionValue::attachedOrNext, &OptionSettings::kbAt, nullptr},
    {"/KE:", OptionValue::attachedOrNext, &OptionSettings::keAt, nullptr},
    {"/KL:", OptionValue::attachedOrNext, &OptionSettings::klAt, nullptr},
    {"/KR:", OptionValue::attachedOrNext, &OptionSettings::krAt, nullptr},
    {"/M", OptionValue::none, &OptionSettings::mFlag, nullptr},
    {"/M:", OptionValue::attachedOrNext, &OptionSettings::mAt, nullptr},
    {"/M#:", OptionValue::attachedOrNext, &OptionSettings::mCountAt, nullptr},
    {"/DT", OptionValue::none, &OptionSettings::dtFlag, nullptr},
    {"/DS", OptionValue::none, &OptionSettings::dsFlag, nullptr},
    {"/DL", OptionValue::none, &OptionSettings::dlFlag, nullptr},
    {"/i", OptionValue::nextEntry, &OptionSettings::insertAt, nullptr},
};

constexpr std::size_t kRuleCount = std::size(kRules);

constexpr std::array<GlobalOption, kRuleCount> buildOptionList() {
  std::array<GlobalOption, kRuleCount> list{};
  for (std::size_t k = 0; k < kRuleCount; ++k) list[k] = {kRules[k].keyword, kRules[k].value};
  return list;
}

constexpr std::array<GlobalOption, kRuleCount> kOptionList = buildOptionList();

}  // namespace

std::span<const GlobalOption> globalOptions() { return kOptionList; }

OptionOutcome applyGlobalOptions(OptionSettings& options, const ArgumentList& list, int i) {
  const std::string_view entry = argumentText(list, i);
  OptionOutcome outcome;
  outcome.next = i + 1;
  for (const OptionRule& rule : kRules) {
    if (!startsWithIgnoringCase(entry, rule.keyword)) continue;
    const bool prefix = rule.value == OptionValue::attachedOrNext;
    if (!prefix && entry.size() != rule.keyword.size()) continue;
    outcome.matched = true;
    switch (rule.value) {
      case OptionValue::none: options.*rule.field = 1; break;
      case OptionValue::nextEntry:
        options.*rule.field = i + 1;
        if (rule.overwriteField != nullptr) options.*rule.overwriteField = i + 1;
        outcome.handlingEnded = true;
        outcome.next = i + 2;
        return outcome;
      case OptionValue::attachedOrNext:
        if (entry.size() > rule.keyword.size() && entry[rule.keyword.size()] == ' ') {
          options.*rule.field = i + 1;
          outcome.handlingEnded = true;
          outcome.next = i + 2;
          return outcome;
        }
        options.*rule.field = i;
        break;
    }
  }
  return outcome;
}

std::optional<std::string_view> optionValue(const ArgumentList& list, std::int32_t field,
                                            std::string_view keyword) {
  if (field == 0 || !argumentPresent(list, field)) return std::nullopt;
  const std::string_view argument = argumentText(list, field);
  if (startsWithIgnoringCase(argument, keyword)) return argument.substr(keyword.size());
  return argument;
}
