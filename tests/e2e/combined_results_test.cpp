// Every combined and listing kind over a few pairs of files, with the orders
// of their records written down by hand.
#include <gtest/gtest.h>

#include "support/combined_expectations.hpp"
#include "support/run_program.hpp"

namespace {

// Reference file: 8 lines; new file: 11 lines.
const std::string kReference = "alpha\n\n\tbeta\ngamma\n   \ncaf\xE9\ngamma\nomega\n";
const std::string kNew =
    "gamma\nalpha\n\xE4nd\n\n  \tdelta\nalpha\n\tbeta\n\t\xFC"
    "ber\nzeta\n\n  \n";

// Reference records that have a partner (same) or none (deleted).
const ExpectedRecord R1{1, ' ', "alpha"};
const ExpectedRecord R2{2, ' ', ""};
const ExpectedRecord R3{3, ' ', "\tbeta"};
const ExpectedRecord R4{4, ' ', "gamma"};
const ExpectedRecord R5{5, '-', "   "};
const ExpectedRecord R6{6, '-', "caf\xE9"};
const ExpectedRecord R7{7, '-', "gamma"};
const ExpectedRecord R8{8, '-', "omega"};
// New records without partner: the third line, the fifth, the second alpha,
// the eighth, the ninth, the second empty line and the two blanks.
const ExpectedRecord N3{3, '+', "\xE4nd"};
const ExpectedRecord N5{5, '+', "  \tdelta"};
const ExpectedRecord N6{6, '+', "alpha"};
const ExpectedRecord N8{8, '+',
                        "\t\xFC"
                        "ber"};
const ExpectedRecord N9{9, '+', "zeta"};
const ExpectedRecord N10{10, '+', ""};
const ExpectedRecord N11{11, '+', "  "};

CombinedOrders mainOrders() {
  CombinedOrders o;
  o.newList = {N3, N5, N6, N8, N9, N10, N11};
  o.deletedList = {R5, R6, R7, R8};
  o.sameList = {R1, R2, R3, R4};
  // Empty records first (by number), then by unsigned bytes: tab 0x09 before
  // blank 0x20, a prefix before the longer text, 0xE4 after the letters.
  o.alphaTotal = {R2, N10, R3, N8, N11, N5, R5, R1, N6, R6, R4, R7, R8, N9, N3};
  o.alphaBoth = {N10, N8, N11, N5, R5, N6, R6, R7, R8, N9, N3};
  o.mergedRising = {R1, R2, N3, R3, R4, N5, R5, N6, R6, R7, N8, R8, N9, N10, N11};
  o.mergedFalling = {N11, N10, N9, N8, R8, R7, N6, R6, N5, R5, R4, N3, R3, R2, R1};
  o.referenceFile = {R1, R2, R3, R4, R5, R6, R7, R8};
  o.alphaReference = {R2, R3, R5, R1, R6, R4, R7, R8};
  o.newRising = {R1, R2, R3, N3, R4, N5, N6, N8, N9, N10, N11};
  o.newFalling = {N11, N10, N9, N8, N6, N5, R4, R3, N3, R2, R1};
  o.alphaNew = {R2, N10, R3, N8, N11, N5, R1, N6, R4, N9, N3};
  return o;
}

// Identical files b, a: only same lines.
CombinedOrders identicalOrders() {
  const ExpectedRecord b{1, ' ', "b"};
  const ExpectedRecord a{2, ' ', "a"};
  CombinedOrders o;
  o.sameList = {b, a};
  o.alphaTotal = {a, b};
  o.mergedRising = {b, a};
  o.mergedFalling = {a, b};
  o.referenceFile = {b, a};
  o.alphaReference = {a, b};
  o.newRising = {b, a};
  o.newFalling = {a, b};
  o.alphaNew = {a, b};
  return o;
}

// One line in each file, the same line.
CombinedOrders oneSameLineOrders() {
  const ExpectedRecord one{1, ' ', "one"};
  CombinedOrders o;
  o.sameList = {one};
  o.alphaTotal = o.mergedRising = o.mergedFalling = o.referenceFile = o.alphaReference =
      o.newRising = o.newFalling = o.alphaNew = {one};
  return o;
}

struct FullCase {
  std::string name;
  std::string reference;
  std::string newText;
  CombinedOrders orders;
  ResultFrame frame;
};

}  // namespace

TEST(CombinedResults, EveryKindWritesItsLinesInItsOrderAndFormat) {
  ResultFrame headerAndInsert;
  headerAndInsert.withHeader = true;
  headerAndInsert.headerText = "gamma";  // the new file's first line
  headerAndInsert.withInsert = true;
  headerAndInsert.insertFile = "INS\n";
  const std::vector<FullCase> cases = {
      {"new, deleted and same lines", kReference, kNew, mainOrders(), {}},
      {"with a heading line and an insert file", kReference, kNew, mainOrders(), headerAndInsert},
      {"identical files", "b\na\n", "b\na\n", identicalOrders(), {}},
      {"one line in both files", "one\n", "one\n", oneSameLineOrders(), {}},
      {"files without records", "x", "y", CombinedOrders{}, {}},
  };
  const std::vector<std::string> kinds = allCombinedKinds();
  ASSERT_EQ(kinds.size(), 128U);
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run = combinedRun(c.reference, c.newText, kinds);
    if (c.frame.withInsert) {
      run.files["ins.txt"] = c.frame.insertFile;
      run.arguments.insert(run.arguments.begin() + 2, {"/i", "ins.txt"});
    }
    // Last, so that as a switch group it shifts no pairing.
    if (c.frame.withHeader) run.arguments.push_back("/HR2");
    const ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 0) << result.out;
    for (const std::string& kind : kinds) {
      SCOPED_TRACE(kind);
      const auto file = result.files.find(combinedResultName(kind));
      ASSERT_NE(file, result.files.end());
      EXPECT_EQ(showBytes(file->second),
                showBytes(expectedCombinedResult(c.orders, kind, c.frame)));
    }
  }
}

TEST(CombinedResults, OnlySomeKindsRequestedGiveTheSameResults) {
  // Single-class kinds in a row are checked in their plain form only: the
  // lines of one class in alphabetic order, or in file order.
  const CombinedOrders orders = mainOrders();
  auto plainLines = [](const RecordOrder& records, char mark) {
    std::string text;
    for (const ExpectedRecord& record : records) {
      if (record.mark == mark) text += record.text + "\n";
    }
    return crlf(text);
  };
  struct Row {
    std::string name;
    std::vector<std::string> kinds;
  };
  const std::vector<Row> rows = {
      {"one alphabetic total kind", {"atr"}},
      {"one alphabetic both kind", {"ablhs"}},
      {"an alphabetic both kind and a new-file listing", {"abr", "a2l"}},
      {"a merged kind and a reference listing", {"nt", "a1"}},
      {"a file-order total kind and an alphabetic both kind", {"tl", "ab"}},
      {"a file-order both kind and an alphabetic total kind", {"bhs", "at"}},
      {"alphabetic same lines before file-order total", {"ag", "t"}},
      {"alphabetic new lines before file-order both", {"az", "b"}},
      {"both alphabetic listings", {"a1r", "a2"}},
      {"the plain numbered new-file listing", {"n2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ProgramRun run = combinedRun(kReference, kNew, row.kinds);
    const ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.files.size(), row.kinds.size() + 2);
    for (const std::string& kind : row.kinds) {
      SCOPED_TRACE(kind);
      const auto file = result.files.find(combinedResultName(kind));
      ASSERT_NE(file, result.files.end());
      std::string expected;
      if (kind == "ag") {
        expected = plainLines(orders.alphaTotal, ' ');
      } else if (kind == "az") {
        expected = plainLines(orders.alphaTotal, '+');
      } else {
        expected = expectedCombinedResult(orders, kind);
      }
      EXPECT_EQ(showBytes(file->second), showBytes(expected));
    }
  }
}

TEST(CombinedResults, TwoResultsNamingOneFileLeaveTheLaterInExecutionOrder) {
  const CombinedOrders orders = mainOrders();
  struct Row {
    std::string first;  // in command-line order
    std::string second;
    std::string winner;  // the one written later in execution order
  };
  const std::vector<Row> rows = {
      {"t", "nt", "t"},     {"nth", "atlh", "nth"}, {"nblh", "b", "b"},     {"a1", "ablhrs", "a1"},
      {"a2", "n2", "a2"},   {"n1s", "a1lr", "n1s"}, {"nts", "ntr", "nts"},  {"n2", "n1rs", "n2"},
      {"n2r", "n2", "n2r"}, {"abl", "blh", "abl"},  {"ath", "thrs", "ath"}, {"ntlhrs", "nb", "nb"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.first + " then " + row.second);
    ProgramRun run;
    run.arguments = {"ref.txt",       "new.txt",  "same.txt",
                     "/" + row.first, "same.txt", "/" + row.second};
    run.files = {{"ref.txt", kReference}, {"new.txt", kNew}};
    const ProgramResult result = runProgramCase(run);
    EXPECT_EQ(result.status, 0) << result.out;
    ASSERT_EQ(result.files.count("same.txt"), 1U);
    EXPECT_EQ(showBytes(result.files.at("same.txt")),
              showBytes(expectedCombinedResult(orders, row.winner)));
  }
}

TEST(CombinedResults, AlphabeticTiesOfANewAndASameLineKeepTheNewLineFirst) {
  // Reference z, k; new k, k: the same line k has number 2 in the reference
  // file, the new line k number 2 in the new file.
  ProgramRun run;
  run.arguments = {"ref.txt",  "new.txt", "ath.txt",  "/ath",
                   "athr.txt", "/athr",   "atlh.txt", "/atlh"};
  run.files = {{"ref.txt", "z\nk\n"}, {"new.txt", "k\nk\n"}};
  const ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(showBytes(result.files.at("ath.txt")), showBytes(crlf("++  k\n    k\n--  z\n")));
  EXPECT_EQ(showBytes(result.files.at("athr.txt")), showBytes(crlf("--  z\n    k\n++  k\n")));
  EXPECT_EQ(showBytes(result.files.at("atlh.txt")),
            showBytes(crlf("++  2  k\n    2  k\n--  1  z\n")));
}
