/*
 * Follows switch letters from the command line to the result requests they cause. scanSwitchGroup
 * turns a group into a mask, selectCombination turns the mask into an index of combinationTable or
 * -1, and scanCommandLine with resolveSettings joins the groups to result names. The expected
 * masks are computed here from separate letter values and rules, so the table is not compared with
 * itself. The later tests use table indices to look up combinations and requests.
 */
#include "cmdline/result_requests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cmdline/settings_resolution.hpp"
#include "frame/trace_lines.hpp"
#include "report/report.hpp"
#include "support/cmdline_capture.hpp"

namespace {

// Each letter has a bit of its own, so the sum of distinct letters identifies the set: a and z
// give 1 + 4 = 5. Any other character adds 0 and leaves a mask unchanged.
int letterValue(char letter) {
  switch (letter) {
    case 'a': return 1;
    case 'n': return 2;
    case 'z': return 4;
    case 'w': return 8;
    case 'g': return 16;
    case 'b': return 32;
    case 't': return 64;
    case '1': return 128;
    case '2': return 256;
    case 'l': return 512;
    case 'h': return 1024;
    case 'r': return 2048;
    case 's': return 4096;
    default: return 0;
  }
}

// Adds rather than ORs, so a name must hold each letter at most once: "zz" would give 8, the value
// of w. For "ablhs" the sum is 1 + 32 + 512 + 1024 + 4096 = 5665.
int maskOf(const std::string& name) {
  int mask = 0;
  for (char letter : name) mask += letterValue(letter);
  return mask;
}

// Every name built by the rules: one class letter with an order choice and
// any of its modifiers; the whole-file letters only with a or n.
std::set<int> acceptedMasksByRule() {
  // The three loops below yield 72, 96 and 32 distinct masks, 200 together. The order choice is 0
  // for neither letter, 1 for a and 2 for n; 3 would be both, which the rules refuse.
  std::set<int> masks;
  for (char cls : {'z', 'w', 'g'}) {
    for (int order : {0, 1, 2}) {
      // The three bits of modifiers stand for l, r and s. With z, order 1 and modifiers 5 the mask
      // is 4 + 1 + 512 + 4096 = 4613, the letters a, z, l and s.
      for (int modifiers = 0; modifiers < 8; ++modifiers) {
        masks.insert(letterValue(cls) + order + ((modifiers & 1) ? 512 : 0) +
                     ((modifiers & 2) ? 2048 : 0) + ((modifiers & 4) ? 4096 : 0));
      }
    }
  }
  for (char cls : {'b', 't'}) {
    for (int order : {0, 1, 2}) {
      // These classes also take h, so there are four modifier bits and 16 choices.
      for (int modifiers = 0; modifiers < 16; ++modifiers) {
        masks.insert(letterValue(cls) + order + ((modifiers & 1) ? 512 : 0) +
                     ((modifiers & 2) ? 1024 : 0) + ((modifiers & 4) ? 2048 : 0) +
                     ((modifiers & 8) ? 4096 : 0));
      }
    }
  }
  for (char file : {'1', '2'}) {
    // Order 0 is left out because a whole-file letter needs a or n.
    for (int order : {1, 2}) {
      for (int modifiers = 0; modifiers < 8; ++modifiers) {
        masks.insert(letterValue(file) + order + ((modifiers & 1) ? 512 : 0) +
                     ((modifiers & 2) ? 2048 : 0) + ((modifiers & 4) ? 4096 : 0));
      }
    }
  }
  return masks;
}

std::string upper(std::string text) {
  // toupper is defined only for EOF and values an unsigned char can hold, so a plain char that may
  // be negative is cast first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// The orders themselves are what a run shows (tests/e2e/result_orders_test.cpp);
// here: the table holds every combination the rules accept, once, each named
// by its letters, and the check order visits each of them once.
TEST(CombinationTable, HoldsEveryAcceptedCombinationOnceInBothOrders) {
  const auto& table = combinationTable();
  std::set<int> masks;
  std::set<std::string> names;
  for (const Combination& c : table) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.mask, maskOf(std::string(c.name)));
    masks.insert(c.mask);
    names.insert(std::string(c.name));
  }
  EXPECT_EQ(masks, acceptedMasksByRule());
  // A set drops duplicates, so a name held twice would leave fewer names than kCombinationCount.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kCombinationCount));
  std::set<int> checked;
  for (const int index : checkOrder()) {
    ASSERT_GE(index, 0);
    ASSERT_LT(index, kCombinationCount);
    checked.insert(index);
  }
  // Every index was found to lie in [0, kCombinationCount), so this many distinct ones can only be
  // all of them.
  EXPECT_EQ(checked.size(), static_cast<std::size_t>(kCombinationCount));
}

// What a result reads and in which order is the result plan's; the table
// gives the short rule: none without s, the non-graphic rule for b, ab and
// the alphabetic listings, the blank rule for every other kind.
TEST(CombinationTable, ShortRuleFollowsTheName) {
  for (const Combination& c : combinationTable()) {
    const std::string name(c.name);
    SCOPED_TRACE(name);
    auto has = [&name](char letter) { return name.find(letter) != std::string::npos; };
    ShortRule rule = ShortRule::none;
    if (has('s')) {
      // The letters b and s give the non-graphic rule, but b, n and s the blank rule. For the
      // whole-file letters it is a that decides: a, 1 and s are non-graphic, n, 1 and s are not.
      const bool nonGraphic = (has('b') && !has('n')) || (has('a') && (has('1') || has('2')));
      rule = nonGraphic ? ShortRule::skipNonGraphic : ShortRule::skipLeadingBlanks;
    }
    EXPECT_EQ(c.shortRule, rule);
  }
}

TEST(SwitchGroup, LettersInAnyOrderAndCaseSelectTheirCombination) {
  const auto& table = combinationTable();
  for (int index = 0; index < kCombinationCount; ++index) {
    const std::string name(table[static_cast<std::size_t>(index)].name);
    std::string reversed(name.rbegin(), name.rend());
    std::string doubled;
    // Doubled letters show that the scan counts a letter once: "/zz" must give 4, not the 8 that
    // plain addition would make of it.
    for (char letter : name) doubled += std::string(2, letter);
    std::string withPlus = name;
    // A plus sign is another spelling of h. Names without h stay as they are, so for them this
    // repeats the first spelling.
    std::replace(withPlus.begin(), withPlus.end(), 'h', '+');
    const std::vector<std::string> spellings = {
        "/" + name,           "/" + reversed,    "/" + upper(name),   "/" + upper(reversed),
        "/" + doubled,        "/" + name + name, "/x" + name + "9:#", "/" + withPlus,
        "/" + upper(doubled),
    };
    // The spelling with x, 9, a colon and # adds characters without a value; 1 or 2 in their place
    // would change the mask.
    for (const std::string& group : spellings) {
      SCOPED_TRACE(group);
      const SwitchScan scan = scanSwitchGroup(group);
      EXPECT_EQ(scan.mask, maskOf(name));
      EXPECT_FALSE(scan.overwrite);
      EXPECT_EQ(selectCombination(scan.mask), index);
    }
  }
}

TEST(SwitchGroup, OAndUpperCaseOAllowOverwritingAndAddNothing) {
  const std::vector<std::string> groups = {"/zo", "/zO", "/oz", "/ZOo", "/blho"};
  for (const std::string& group : groups) {
    SCOPED_TRACE(group);
    const SwitchScan scan = scanSwitchGroup(group);
    EXPECT_TRUE(scan.overwrite);
    std::string letters = group;
    // remove_if moves the kept characters to the front and erase cuts off the rest. "/ZOo" becomes
    // "/Z", and both must scan to mask 4.
    letters.erase(std::remove_if(letters.begin(), letters.end(),
                                 [](char c) { return c == 'o' || c == 'O'; }),
                  letters.end());
    EXPECT_EQ(scan.mask, scanSwitchGroup(letters).mask);
  }
  EXPECT_FALSE(scanSwitchGroup("/z").overwrite);
}

// The groups fail for different reasons: no class letter ("/lrs"), two classes ("/zw"), a together
// with n ("/anz"), a whole-file letter without an order ("/1"), or a modifier the class does not
// take ("/hz").
TEST(SwitchGroup, OtherMasksSelectNothing) {
  const std::vector<std::string> groups = {
      "/",   "/x",    "/h",   "/a1z", "/anz", "/bz", "/zw",  "/bt",  "/an",  "/a",
      "/n",  "/l",    "/lrs", "/1",   "/2",   "/12", "/a12", "/1l",  "/2rs", "/hz",
      "/hg", "/hw",   "/hl",  "/ah",  "/nh",  "/zt", "/g1",  "/an1", "/HR1", "/HE",
      "/DS", "/HEL:", "/o",   "/z1",  "/b2",  "/tg", "/+",   "/s",   "/r",
  };
  for (const std::string& group : groups) {
    SCOPED_TRACE(group);
    EXPECT_EQ(selectCombination(scanSwitchGroup(group).mask), -1);
  }
  std::set<int> accepted;
  for (const Combination& c : combinationTable()) accepted.insert(c.mask);
  // All thirteen letters together give 8191, so the loop covers every possible mask and a few
  // values outside on both sides.
  for (int mask = -1; mask < 8192 + 8; ++mask) {
    if (accepted.count(mask) == 0) {
      // ASSERT stops at the first wrong mask instead of printing thousands of failures.
      ASSERT_EQ(selectCombination(mask), -1) << "mask " << mask;
    }
  }
}

// An option's letters and its value are scanned like any group. "/DT" has only t with a value and
// selects t, "/DL" leaves a lone l and selects nothing. In "/KB:ablhs" the b occurs twice but
// counts once, so the mask is that of "ablhs".
TEST(SwitchGroup, OptionLettersCountAsSwitchLetters) {
  struct LetterCase {
    const char* group;
    const char* combination;  // nullptr = none
  };
  const std::vector<LetterCase> cases = {
      {"/DT", "t"},       {"/DL", nullptr}, {"/KB:x", "b"},
      {"/HE:x", nullptr}, {"/dt", "t"},     {"/KB:ablhs", "ablhs"},
  };
  for (const LetterCase& c : cases) {
    SCOPED_TRACE(c.group);
    const int index = selectCombination(scanSwitchGroup(c.group).mask);
    if (c.combination == nullptr) {
      EXPECT_EQ(index, -1);
    } else {
      // The index is used on the table next, so -1 must end the test here.
      ASSERT_GE(index, 0);
      EXPECT_EQ(combinationTable()[static_cast<std::size_t>(index)].name, c.combination);
    }
  }
}

namespace {

struct ScanCase {
  const char* name;
  std::vector<const char*> arguments;  // from entry 3 on
  // One line for each counted group: its text and its length with the slash, so "/KB:x/y" gives 7.
  std::string trace;
  // Counts groups that select nothing as well, but not options that consume the next entry, nor
  // the values they consume.
  int groups;
  int names;
  // combination -> argument index of its result file, and whether it may overwrite
  std::vector<std::tuple<const char*, int, bool>> requests;
};

}  // namespace

// The first group gets the first name, the second the second, however the two are interleaved. A
// group that selects nothing still uses up its name: in "/DS /z r1 r2", r1 goes to /DS and /z gets
// r2, argument 6. When a combination is asked for twice, the later group's name counts, while
// leave to overwrite from either one remains.
TEST(CommandLineScan, PairsSwitchGroupsWithResultNamesByTheirOrder) {
  const std::vector<ScanCase> cases = {
      {"name before group",
       {"res1", "/z", "res2", "/w"},
       "/z 2\n/w 2\n",
       2,
       2,
       {{"z", 3, false}, {"w", 5, false}}},
      {"group before name",
       {"/z", "res1", "/w", "res2"},
       "/z 2\n/w 2\n",
       2,
       2,
       {{"z", 4, false}, {"w", 6, false}}},
      {"names first",
       {"res1", "res2", "/z", "/w"},
       "/z 2\n/w 2\n",
       2,
       2,
       {{"z", 3, false}, {"w", 4, false}}},
      {"unaccepted group takes an ordinal",
       {"res1", "/x", "res2", "/z"},
       "/x 2\n/z 2\n",
       2,
       2,
       {{"z", 5, false}}},
      {"later group of a combination wins",
       {"res1", "/z", "res2", "/z"},
       "/z 2\n/z 2\n",
       2,
       2,
       {{"z", 5, false}}},
      {"overwrite from an earlier group stays",
       {"res1", "/zo", "res2", "/z"},
       "/zo 3\n/z 2\n",
       2,
       2,
       {{"z", 5, true}}},
      {"group without a name", {"/z"}, "/z 2\n", 1, 0, {{"z", 0, false}}},
      {"option counts as a group",
       {"/DT", "/z", "r1", "r2"},
       "/DT 3\n/z 2\n",
       2,
       2,
       {{"t", 5, false}, {"z", 6, false}}},
      {"option without combination shifts pairing",
       {"/DS", "/z", "r1", "r2"},
       "/DS 3\n/z 2\n",
       2,
       2,
       {{"z", 6, false}}},
      {"insert option consumes its value",
       {"/i", "/z", "/z", "res"},
       "/z 2\n",
       1,
       1,
       {{"z", 6, false}}},
      {"header file option consumes its value",
       {"/HRF2", "h2", "res", "/z"},
       "/z 2\n",
       1,
       1,
       {{"z", 5, false}}},
      {"quoted value form consumes the next entry",
       {"/KB: ", "start", "res", "/z"},
       "/z 2\n",
       1,
       1,
       {{"z", 5, false}}},
      {"absolute path is a name", {"/tmp/x/res", "/z"}, "/z 2\n", 1, 1, {{"z", 3, false}}},
      {"option with a slash in its value is a group",
       {"/KB:x/y", "res"},
       "/KB:x/y 7\n",
       1,
       1,
       {{"b", 4, false}}},
      {"repeated letters count once",
       {"r", "/zz", "r2", "/AAZ"},
       "/zz 3\n/AAZ 4\n",
       2,
       2,
       {{"z", 3, false}, {"az", 5, false}}},
      {"plain n2 is accepted", {"r", "/n2"}, "/n2 3\n", 1, 1, {{"n2", 3, false}}},
      {"lone slash", {"r", "/", "/z"}, "/ 1\n/z 2\n", 2, 1, {{"z", 0, false}}},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedConsole capture;
    Report report;
    report.console = capture.console;
    ArgumentList list;
    std::vector<const char*> all = {"prog", "ref", "new"};
    all.insert(all.end(), c.arguments.begin(), c.arguments.end());
    for (const char* text : all) list.entries[static_cast<std::size_t>(list.count++)] = text;
    const CommandScan scan = scanCommandLine(list);
    printSwitchGroupLines(report, list, scan);
    // The stream may still hold buffered text, which must be written out before the capture is
    // read.
    std::fflush(report.console.out);
    EXPECT_EQ(capture.text(), c.trace);
    EXPECT_EQ(scan.groupCount, c.groups);
    EXPECT_EQ(scan.nameCount, c.names);
    // The requests the settings give, in execution order.
    const ResultRequests requests = resolveSettings(list, scan).results;
    // With the count equal and each expected request found below, there is no room for an
    // unexpected one.
    EXPECT_EQ(requests.count, static_cast<int>(c.requests.size()));
    for (int k = 1; k < requests.count; ++k) {
      // Strictly rising indices also mean that no combination is requested twice.
      EXPECT_LT(requests.list[static_cast<std::size_t>(k - 1)].executionIndex,
                requests.list[static_cast<std::size_t>(k)].executionIndex);
    }
    for (const auto& [combination, argument, overwrite] : c.requests) {
      SCOPED_TRACE(combination);
      int index = -1;
      for (int k = 0; k < kCombinationCount; ++k) {
        // Finds the table index by name, so the cases do not depend on the table's order.
        if (combinationTable()[static_cast<std::size_t>(k)].name == combination) index = k;
      }
      ASSERT_GE(index, 0);
      const ResultRequest* request = findRequest(requests, index);
      // findRequest returns null for a combination that was not requested, and the pointer is
      // dereferenced below.
      ASSERT_NE(request, nullptr);
      EXPECT_EQ(request->file.argument, argument);
      EXPECT_STREQ(request->file.name, argumentText(list, argument));
      EXPECT_EQ(request->file.named, argument != 0);
      EXPECT_EQ(request->file.overwrite, overwrite);
    }
  }
}
