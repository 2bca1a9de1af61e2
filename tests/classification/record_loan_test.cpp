#include "classification/record_loan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/input_cut_text.hpp"

namespace {

struct Kept {
  std::uint32_t number;
  const char* text;
  std::uint64_t length;
  bool operator==(const Kept&) const = default;
};

std::vector<Kept> keptOf(const LineTable& table) {
  std::vector<Kept> kept;
  for (std::uint64_t k = 0; k < table.count; ++k) {
    const LineRecord* record = recordAt(table, k);
    kept.push_back({record->number, record->text(), record->length});
  }
  return kept;
}

// How far a loan got before it ended.
enum class Stage { hashesLent, wordsLent, someWordsTaken, allWordsTaken };

// Lends the records of `table` as the classification does, up to `stage`,
// and throws there when `thrown`; returns how many records lent a hash.
std::uint64_t lendUpTo(const LineTable& table, Stage stage, bool thrown) {
  RecordLoan loan(table, 3);
  std::uint64_t lent = 0;
  for (std::uint64_t r = 0; r < loan.ranges(); ++r) {
    RecordLoan::Pass pass(loan, r);
    for (std::uint64_t k = pass.begin(); k < pass.end(); ++k)
      pass.lendHash(k, *recordAt(table, k), 0x0123456789abcdefULL ^ k);
  }
  if (stage != Stage::hashesLent) {
    for (std::uint64_t r = 0; r < loan.ranges(); ++r) {
      RecordLoan::Pass pass(loan, r);
      for (std::uint64_t k = pass.begin(); k < pass.end(); ++k) {
        LineRecord& record = *recordAt(table, k);
        std::uint64_t hash = 0;
        if (pass.takeHash(k, record, hash)) {
          EXPECT_EQ(hash, 0x0123456789abcdefULL ^ k) << "record " << k;
          ++lent;
        }
        pass.lendWord(k, record, static_cast<std::uint32_t>(7 * k));
      }
    }
  }
  if (stage == Stage::someWordsTaken || stage == Stage::allWordsTaken) {
    for (std::uint64_t r = 0; r < loan.ranges(); ++r) {
      RecordLoan::Pass pass(loan, r);
      const std::uint64_t last = stage == Stage::someWordsTaken ? pass.begin() + 2 : pass.end();
      for (std::uint64_t k = pass.begin(); k < last; ++k) {
        std::uint32_t word = 0;
        if (pass.takeWord(k, *recordAt(table, k), word)) {
          EXPECT_EQ(word, 7 * k);
        }
      }
    }
  }
  if (thrown) throw std::runtime_error("a step failed");
  return lent;
}

// Whatever stage a loan reached and however it ended, every record reads as
// before: its number, its text's address and its length.
TEST(RecordLoan, SetsEveryFieldBackOnEveryWayOut) {
  struct Table {
    const char* name;
    std::string text;
    bool renumbered;  // numbered otherwise from the middle on
  };
  const std::vector<Table> tables = {
      {"lines cut at their line feeds", "a\nbb\n\nccc\nd\nee\nf\ng\nhhhh\ni\nj\n", false},
      {"records of two lines", "a\nb\n\nc\nd\n\ne\nf\n\ng\nh\n", false},
      {"numbered otherwise from the middle on", "a\nbb\n\nccc\nd\nee\nf\ng\nhhhh\n", true},
  };
  for (const Table& t : tables) {
    Grouping grouping;
    if (std::string(t.name) == "records of two lines") grouping.lineCount = 2;
    const CutText cut(t.text, 0, grouping);
    if (t.renumbered) {
      for (std::uint64_t k = cut.table.count / 2; k < cut.table.count; ++k)
        recordAt(cut.table, k)->number = static_cast<std::uint32_t>(5 * k + 3);
    }
    const std::vector<Kept> before = keptOf(cut.table);
    for (const Stage stage :
         {Stage::hashesLent, Stage::wordsLent, Stage::someWordsTaken, Stage::allWordsTaken}) {
      for (const bool thrown : {false, true}) {
        SCOPED_TRACE(std::string(t.name) + ", stage " + std::to_string(static_cast<int>(stage)) +
                     (thrown ? ", thrown" : ""));
        std::uint64_t lent = 0;
        try {
          lent = lendUpTo(cut.table, stage, thrown);
          EXPECT_FALSE(thrown);
        } catch (const std::runtime_error&) {
          EXPECT_TRUE(thrown);
        }
        EXPECT_TRUE(keptOf(cut.table) == before) << "a record changed";
        // Lines cut at their line feeds lend a hash in every record but the
        // first of each range.
        if (!thrown && stage != Stage::hashesLent && t.text[1] == '\n' && !t.renumbered &&
            grouping.lineCount == 0) {
          EXPECT_EQ(lent, cut.table.count - 3);
        }
      }
    }
  }
}

}  // namespace
