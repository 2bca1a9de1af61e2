#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace {

// One written line: its number, its text, and its text in the short form
// (nothing when the line has length 0 and is left out).
struct Line {
  std::uint32_t number;
  std::string text;
  std::optional<std::string> shortText;
};

struct ClassLines {
  char letter;
  std::vector<Line> fileOrder;
  std::vector<Line> alphabetic;
};

// The pair of files every combination is run on.
const std::vector<std::string> kReferenceLines = {
    "alpha",     // 1  same
    "",          // 2  same (the first empty line)
    "\tgamma",   // 3  deleted
    "beta",      // 4  same
    "alpha",     // 5  deleted (second alpha)
    "   ",       // 6  same
    "\xE4rger",  // 7  same
    "zeta",      // 8  deleted
    "",          // 9  same (the second empty line)
    " \tkappa",  // 10 deleted
    "alpha",     // 11 deleted (third alpha)
    "  ",        // 12 deleted
    "\xFC"
    "ber",      // 13 deleted
    "\ttheta",  // 14 same
    "mu",       // 15 deleted
};
const std::vector<std::string> kNewLines = {
    "beta",       // 1  pairs with reference 4
    "alpha",      // 2  pairs with reference 1
    "",           // 3  pairs with reference 2
    "  \tomega",  // 4  new
    "\xE4rger",   // 5  pairs with reference 7
    "beta",       // 6  new (second beta)
    "Alpha",      // 7  new
    "   ",        // 8  pairs with reference 6
    "\x7F"
    "del",        // 9  new
    "",           // 10 pairs with reference 9
    "",           // 11 new (third empty line)
    " ",          // 12 new
    "\xE9t\xE9",  // 13 new
    "\ttheta",    // 14 pairs with reference 14
    "mu ",        // 15 new
    "\tnu",       // 16 new
};

const std::vector<ClassLines>& classLines() {
  static const std::vector<ClassLines> lines = {
      {'z',
       {{4, "  \tomega", "omega"},
        {6, "beta", "beta"},
        {7, "Alpha", "Alpha"},
        {9,
         "\x7F"
         "del",
         "\x7F"
         "del"},
        {11, "", std::nullopt},
        {12, " ", ""},
        {13, "\xE9t\xE9", "\xE9t\xE9"},
        {15, "mu ", "mu "},
        {16, "\tnu", "nu"}},
       {{11, "", std::nullopt},
        {16, "\tnu", "nu"},
        {12, " ", ""},
        {4, "  \tomega", "omega"},
        {7, "Alpha", "Alpha"},
        {6, "beta", "beta"},
        {15, "mu ", "mu "},
        {9,
         "\x7F"
         "del",
         "\x7F"
         "del"},
        {13, "\xE9t\xE9", "\xE9t\xE9"}}},
      {'w',
       {{3, "\tgamma", "gamma"},
        {5, "alpha", "alpha"},
        {8, "zeta", "zeta"},
        {10, " \tkappa", "kappa"},
        {11, "alpha", "alpha"},
        {12, "  ", ""},
        {13,
         "\xFC"
         "ber",
         "\xFC"
         "ber"},
        {15, "mu", "mu"}},
       {{3, "\tgamma", "gamma"},
        {10, " \tkappa", "kappa"},
        {12, "  ", ""},
        {5, "alpha", "alpha"},
        {11, "alpha", "alpha"},
        {15, "mu", "mu"},
        {8, "zeta", "zeta"},
        {13,
         "\xFC"
         "ber",
         "\xFC"
         "ber"}}},
      {'g',
       {{1, "alpha", "alpha"},
        {2, "", std::nullopt},
        {4, "beta", "beta"},
        {6, "   ", ""},
        {7, "\xE4rger", "\xE4rger"},
        {9, "", std::nullopt},
        {14, "\ttheta", "theta"}},
       {{2, "", std::nullopt},
        {9, "", std::nullopt},
        {14, "\ttheta", "theta"},
        {6, "   ", ""},
        {1, "alpha", "alpha"},
        {4, "beta", "beta"},
        {7, "\xE4rger", "\xE4rger"}}},
  };
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

struct SingleClassCombination {
  std::string name;  // canonical letters: order, class, l, r, s
  const ClassLines* lines;
  char order;  // 0, 'a' or 'n'
  bool numbered;
  bool reverse;
  bool shortForm;
};

std::vector<SingleClassCombination> allCombinations() {
  std::vector<SingleClassCombination> combinations;
  for (const ClassLines& lines : classLines()) {
    for (const char order : {'\0', 'a', 'n'}) {
      for (int letters = 0; letters < 8; ++letters) {
        SingleClassCombination c{"",
                                 &lines,
                                 order,
                                 (letters & 1) != 0,
                                 (letters & 2) != 0,
                                 (letters & 4) != 0};
        if (order != '\0') c.name += order;
        c.name += lines.letter;
        if (c.numbered) c.name += 'l';
        if (c.reverse) c.name += 'r';
        if (c.shortForm) c.name += 's';
        combinations.push_back(c);
      }
    }
  }
  return combinations;
}

// What the result holds, as written before the line ends are stored as CR LF.
std::string expectedLines(const SingleClassCombination& c, const std::string& insert) {
  std::vector<Line> lines = c.order == 'a' ? c.lines->alphabetic : c.lines->fileOrder;
  if (c.reverse) std::reverse(lines.begin(), lines.end());
  // "%i %s\n" for wl, awl, gl, agl and their variants, "%i  %s\n" elsewhere.
  const bool oneBlank = c.lines->letter != 'z' && c.order != 'n';
  std::string text;
  for (const Line& line : lines) {
    if (c.shortForm && !line.shortText) continue;
    if (c.numbered) text += std::to_string(line.number) + (oneBlank ? " " : "  ");
    text += c.shortForm ? *line.shortText : line.text;
    text += "\n";
    text += insert;
  }
  return text;
}

struct Variant {
  const char* name;
  std::vector<std::string> options;          // after the switch groups
  std::map<std::string, std::string> files;  // besides the two input files
  std::string header;                        // the header line
  std::string insert;                        // after every line
};

TEST(SingleClassResults, EveryCombinationWritesItsClassInItsOrderAndFormat) {
  // The alphabetic lists are the file-order lists rearranged.
  for (const ClassLines& lines : classLines()) {
    auto numbers = [](const std::vector<Line>& list) {
      std::vector<std::uint32_t> n;
      for (const Line& line : list) n.push_back(line.number);
      std::sort(n.begin(), n.end());
      return n;
    };
    ASSERT_EQ(numbers(lines.fileOrder), numbers(lines.alphabetic)) << lines.letter;
  }

  const std::vector<Variant> variants = {
      {"plain", {}, {}, "", ""},
      {"with the new file's first line as header line", {"/HR2"}, {}, "beta\n", ""},
      {"with an insert text", {"/i", "ins.txt"}, {{"ins.txt", "X\n"}}, "", "\nX\n"},
  };
  const std::vector<SingleClassCombination> combinations = allCombinations();
  ASSERT_EQ(combinations.size(), 72u);
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    ProgramRun run;
    run.files = v.files;
    run.files["ref.txt"] = joined(kReferenceLines);
    run.files["new.txt"] = joined(kNewLines);
    run.arguments = {"ref.txt", "new.txt"};
    // Switch group k pairs with result-file name k.
    for (const SingleClassCombination& c : combinations) {
      run.arguments.push_back("out_" + c.name + ".txt");
      run.arguments.push_back("/" + c.name);
    }
    run.arguments.insert(run.arguments.end(), v.options.begin(), v.options.end());

    const ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.files.size(), run.files.size() + combinations.size());
    for (const SingleClassCombination& c : combinations) {
      SCOPED_TRACE(c.name);
      const auto file = result.files.find("out_" + c.name + ".txt");
      ASSERT_NE(file, result.files.end()) << "not written";
      EXPECT_EQ(showBytes(file->second), showBytes(crlf(v.header + expectedLines(c, v.insert))));
    }
  }
}

}  // namespace
