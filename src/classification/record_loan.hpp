// Record loan: the one place where the classification keeps bookkeeping in
// the records of a line table, and the one that sets it back. While a loan
// runs, some records' `number` and the lower half of their text address
// (`textLow`) hold other values, so that text() of such a record points
// elsewhere; when the loan ends, on every way out (exceptions included),
// every record reads as before. `mark` is not lent: the classification sets
// it as its outcome.
// Takes a line table split into ranges; gives the lent fields and sets them
// back.
#ifndef CLASSIFICATION_RECORD_LOAN_HPP
#define CLASSIFICATION_RECORD_LOAN_HPP

#include <cstdint>
#include <vector>

#include "input/line_table.hpp"
#include "platform/workers.hpp"

// A table is lent by ranges (splitPoint of its count), each range on one
// thread at a time, its records in file order. Two things can be lent:
//
// - a 64-bit hash, from one pass to the next: the lower half in `number`,
//   the upper half in `textLow`. A record lends them where its number is
//   its position + 1 (as in a whole file, not in a partition of one) and
//   its text begins right behind the zero byte that ends the record before
//   it in the range (as in a text cut at its line ends), so that both can be
//   made again from its position and the record before. The first record of
//   a range never lends; lending stops at the first record of a range that
//   cannot.
// - a 32-bit word, for any number of passes: in `number`, where the number
//   is the position + 1, from the first record of a range up to the first
//   that is numbered otherwise.
//
// A record that did not lend keeps its fields; its user works its value out
// again (from its text). A value is lent in a record's turn of a pass in file
// order and taken back in its turn of a later pass; the hash of a record is
// taken back before its word is lent.
class RecordLoan {
 public:
  RecordLoan(const LineTable& table, std::uint64_t ranges);
  ~RecordLoan() { giveBack(); }
  RecordLoan(const RecordLoan&) = delete;
  RecordLoan& operator=(const RecordLoan&) = delete;

  std::uint64_t ranges() const { return ranges_.size(); }
  std::uint64_t begin(std::uint64_t range) const { return ranges_[range].begin; }
  std::uint64_t end(std::uint64_t range) const { return ranges_[range].end; }

  // Record k of `range`, in file order, lends `hash` where it can.
  void lendHash(std::uint64_t range, std::uint64_t k, LineRecord& record, std::uint64_t hash) {
    Range& r = ranges_[range];
    const char* const text = record.text();
    const char* const behind = r.behind;
    r.behind = text + record.length + 1;
    if (k == r.begin || k != r.hashEnd) return;
    if (record.number != k + 1 || text != behind) return;
    record.number = static_cast<std::uint32_t>(hash);
    record.textLow = static_cast<std::uint32_t>(hash >> 32);
    r.hashEnd = k + 1;
  }
  // Record k of `range`, in file order: true with its hash when it lent one,
  // its fields then set back.
  bool takeHash(std::uint64_t range, std::uint64_t k, LineRecord& record, std::uint64_t& hash) {
    Range& r = ranges_[range];
    const char* const behind = r.behind;
    if (k == r.begin || k >= r.hashEnd) {
      r.behind = record.text() + record.length + 1;
      return false;
    }
    hash = (std::uint64_t{record.textLow} << 32) | record.number;
    record.number = static_cast<std::uint32_t>(k + 1);
    record.textLow = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(behind));
    r.behind = behind + record.length + 1;
    ++r.hashTaken;
    return true;
  }

  // Record k of `range`, in file order, lends `word` where it can.
  void lendWord(std::uint64_t range, std::uint64_t k, LineRecord& record, std::uint32_t word) {
    Range& r = ranges_[range];
    if (k != r.wordEnd || record.number != k + 1) return;
    record.number = word;
    r.wordEnd = k + 1;
  }
  // Whether record k of `range` holds a word, and which.
  bool wordOf(std::uint64_t range, std::uint64_t k, const LineRecord& record,
              std::uint32_t& word) const {
    if (k >= ranges_[range].wordEnd) return false;
    word = record.number;
    return true;
  }
  // The same, the number then set back (once for each record, in any order).
  bool takeWord(std::uint64_t range, std::uint64_t k, LineRecord& record, std::uint32_t& word) {
    Range& r = ranges_[range];
    if (k >= r.wordEnd) return false;
    word = record.number;
    record.number = static_cast<std::uint32_t>(k + 1);
    ++r.wordTaken;
    return true;
  }

  // Sets back every field still lent; the loan is then empty. Safe to call
  // again.
  void giveBack();

 private:
  // One thread's at a time; a cache line of its own.
  struct alignas(64) Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t hashEnd = 0;  // records (begin, hashEnd) lent a hash
    std::uint64_t wordEnd = 0;  // records [begin, wordEnd) lent a word
    std::uint64_t hashTaken = 0;
    std::uint64_t wordTaken = 0;
    const char* behind = nullptr;  // behind the zero byte of the record before
  };
  const LineTable& table_;
  std::vector<Range> ranges_;
};

#endif  // CLASSIFICATION_RECORD_LOAN_HPP
