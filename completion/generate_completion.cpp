// Writes the program's bash completion: the template with its tables filled in
// from the program's own table of accepted switch-group combinations and its
// table of global options, so that it offers exactly what the program accepts.
//   tarvex_completion TEMPLATE OUTPUT
// In the template, a line "@GROUPS@" becomes one line a switch group, a line
// "@OPTIONS@" one line an option (each "name|description"), and the text
// "@NAME_OPTIONS@" the options whose value is the next argument. Writes
// nothing and ends with status 1 when a combination holds a letter, or the
// option table a keyword, that has no description here.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "cmdline/options.hpp"
#include "settings/combinations.hpp"

namespace {

struct LetterText {
  int letter;
  std::string_view text;
};

// What a result holds: exactly one of these letters.
constexpr LetterText kKinds[] = {
    {kLetterZ, "new lines"},
    {kLetterW, "deleted lines"},
    {kLetterG, "same lines"},
    {kLetterB, "new and deleted lines"},
    {kLetterT, "new, deleted and same lines"},
    {kLetter1, "the whole reference file"},
    {kLetter2, "the whole new file"},
};

// Its order: one of these letters or neither (file order).
constexpr LetterText kOrders[] = {
    {kLetterA, "alphabetic order"},
    {kLetterN, "line-number order"},
};

// Each of these letters adds its text.
constexpr LetterText kAdditions[] = {
    {kLetterL, "numbered"},
    {kLetterH, "with markers"},
    {kLetterR, "reversed"},
    {kLetterS, "short"},
};

struct OptionText {
  std::string_view keyword;
  std::string_view text;
};

constexpr OptionText kOptionTexts[] = {
    {"/HE", "the header of both files ends at the first empty line"},
    {"/HR1", "every result starts with the reference file's header line"},
    {"/HR2", "every result starts with the new file's header line"},
    {"/HE:", "the header ends with the line holding the text"},
    {"/HEL:", "the header ends with the first line that begins with the text"},
    {"/HRF1", "the reference file's header is written to the next name"},
    {"/HRF1o", "the reference file's header is written to the next name, may replace"},
    {"/HRF2", "the new file's header is written to the next name"},
    {"/HRF2o", "the new file's header is written to the next name, may replace"},
    {"/KB:", "every block from the text to the next /KE: text is cut out"},
    {"/KE:", "the text that ends a block that /KB: begins"},
    {"/KL:", "lines after the first whose first visible text starts with the key are dropped"},
    {"/KR:", "every line is cut at the key"},
    {"/M", "records are paragraphs"},
    {"/M:", "records are lines of double-spaced text"},
    {"/M#:", "records are the given number of lines"},
    {"/DT", "tabs turned into blanks (requests the result t too)"},
    {"/DS", "runs of blanks squeezed"},
    {"/DL", "empty lines dropped"},
    {"/i", "the text of the next name is appended after every written line"},
};

bool fail(const std::string& message) {
  std::cerr << "tarvex_completion: " << message << '\n';
  return false;
}

// "new lines, alphabetic order, numbered" for the combination's letters.
bool describeGroup(const Combination& combination, std::string& text) {
  int left = combination.mask;
  std::string kind;
  for (const LetterText& entry : kKinds) {
    if ((left & entry.letter) == 0) continue;
    if (!kind.empty())
      return fail("the combination " + std::string(combination.name) +
                  " holds two kinds of result");
    kind = entry.text;
    left &= ~entry.letter;
  }
  if (kind.empty())
    return fail("the combination " + std::string(combination.name) + " holds no kind of result");
  text = kind;
  std::string_view order = "file order";
  for (const LetterText& entry : kOrders) {
    if ((left & entry.letter) == 0) continue;
    order = entry.text;
    left &= ~entry.letter;
  }
  text += ", ";
  text += order;
  for (const LetterText& entry : kAdditions) {
    if ((left & entry.letter) == 0) continue;
    text += ", ";
    text += entry.text;
    left &= ~entry.letter;
  }
  if (left != 0)
    return fail("the combination " + std::string(combination.name) +
                " holds a letter without a description");
  return true;
}

std::string_view optionText(std::string_view keyword) {
  for (const OptionText& entry : kOptionTexts) {
    if (entry.keyword == keyword) return entry.text;
  }
  return {};
}

// One array element of the script, in double quotes; false when the text
// holds a character that would not stand for itself there.
bool appendElement(std::string& elements, std::string_view name, std::string_view description) {
  const std::string text = std::string(name) + "|" + std::string(description);
  if (text.find_first_of("\"$`\\!") != std::string::npos) {
    return fail("the text " + text + " holds a character special to the shell");
  }
  elements += "    \"" + text + "\"\n";
  return true;
}

bool buildTables(std::string& groups, std::string& options, std::string& nameOptions) {
  for (const Combination& combination : combinationTable()) {
    std::string description;
    if (!describeGroup(combination, description)) return false;
    if (!appendElement(groups, "/" + std::string(combination.name), description)) return false;
  }
  const auto table = globalOptionRules();
  for (const OptionRule& option : table) {
    const std::string_view text = optionText(option.keyword);
    if (text.empty()) {
      return fail("the option " + std::string(option.keyword) + " has no description");
    }
    if (!appendElement(options, option.keyword, text)) return false;
    if (option.value == OptionValue::nextEntry) {
      if (!nameOptions.empty()) nameOptions += ' ';
      nameOptions += option.keyword;
    }
  }
  for (const OptionText& entry : kOptionTexts) {
    bool known = false;
    for (const OptionRule& option : table) known = known || option.keyword == entry.keyword;
    if (!known) return fail("a description names " + std::string(entry.keyword) + ", no option");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tarvex_completion TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream input(argv[1]);
  if (!input) {
    fail(std::string("cannot read ") + argv[1]);
    return 1;
  }
  std::string groups;
  std::string options;
  std::string nameOptions;
  if (!buildTables(groups, options, nameOptions)) return 1;

  std::string script;
  std::string line;
  while (std::getline(input, line)) {
    if (line == "@GROUPS@") {
      script += groups;
      continue;
    }
    if (line == "@OPTIONS@") {
      script += options;
      continue;
    }
    const std::string mark = "@NAME_OPTIONS@";
    const std::size_t at = line.find(mark);
    if (at != std::string::npos) line.replace(at, mark.size(), nameOptions);
    script += line;
    script += '\n';
  }
  std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
  output << script;
  output.close();
  if (!output) {
    std::remove(argv[2]);
    fail(std::string("cannot write ") + argv[2]);
    return 1;
  }
  return 0;
}
