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
// taken back before its word is lent. A pass over a range (RecordLoan::Pass)
// goes through all of its records in order, or stops early.
class RecordLoan {
  // One range's state; a cache line of its own.
  struct alignas(64) Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t hashEnd = 0;  // records (begin, hashEnd) lent a hash
    std::uint64_t wordEnd = 0;  // records [begin, wordEnd) lent a word
    std::uint64_t hashTaken = 0;
    std::uint64_t wordTaken = 0;
    const char* behind = nullptr;  // behind the zero byte of the record before
  };

 public:
  RecordLoan(const LineTable& table, std::uint64_t ranges);
  ~RecordLoan() { giveBack(); }
  RecordLoan(const RecordLoan&) = delete;
  RecordLoan& operator=(const RecordLoan&) = delete;

  std::uint64_t ranges() const { return ranges_.size(); }
  std::uint64_t begin(std::uint64_t range) const { return ranges_[range].begin; }
  std::uint64_t end(std::uint64_t range) const { return ranges_[range].end; }

  // One pass of one thread over the records of a range, in file order: the
  // range's state is kept here while the pass runs and goes back to the loan
  // when the pass ends (however it ends).
  class Pass {
   public:
    Pass(RecordLoan& loan, std::uint64_t range) : home_(loan.ranges_[range]), r_(home_) {}
    ~Pass() { home_ = r_; }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    std::uint64_t begin() const { return r_.begin; }
    std::uint64_t end() const { return r_.end; }

    // Record k lends `hash` where it can.
    void lendHash(std::uint64_t k, LineRecord& record, std::uint64_t hash) {
      const char* const text = record.text();
      const char* const behind = r_.behind;
      r_.behind = text + record.length + 1;
      if (k == r_.begin || k != r_.hashEnd) return;
      if (record.number != k + 1 || text != behind) return;
      record.number = static_cast<std::uint32_t>(hash);
      record.textLow = static_cast<std::uint32_t>(hash >> 32);
      r_.hashEnd = k + 1;
    }
    // True with the hash of record k when it lent one, its fields then set
    // back.
    bool takeHash(std::uint64_t k, LineRecord& record, std::uint64_t& hash) {
      const char* const behind = r_.behind;
      if (k == r_.begin || k >= r_.hashEnd) {
        r_.behind = record.text() + record.length + 1;
        return false;
      }
      hash = (std::uint64_t{record.textLow} << 32) | record.number;
      record.number = static_cast<std::uint32_t>(k + 1);
      record.textLow = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(behind));
      r_.behind = behind + record.length + 1;
      ++r_.hashTaken;
      return true;
    }

    // Record k lends `word` where it can.
    void lendWord(std::uint64_t k, LineRecord& record, std::uint32_t word) {
      if (k != r_.wordEnd || record.number != k + 1) return;
      record.number = word;
      r_.wordEnd = k + 1;
    }
    // Whether record k holds a word, and which.
    bool wordOf(std::uint64_t k, const LineRecord& record, std::uint32_t& word) const {
      if (k >= r_.wordEnd) return false;
      word = record.number;
      return true;
    }
    // The same, the number then set back (once for each record, in any
    // order).
    bool takeWord(std::uint64_t k, LineRecord& record, std::uint32_t& word) {
      if (k >= r_.wordEnd) return false;
      word = record.number;
      record.number = static_cast<std::uint32_t>(k + 1);
      ++r_.wordTaken;
      return true;
    }

   private:
    Range& home_;
    Range r_;
  };

  // Sets back every field still lent; the loan is then empty. Safe to call
  // again; not while a pass runs.
  void giveBack();

 private:
  const LineTable& table_;
  std::vector<Range> ranges_;
};

#endif  // CLASSIFICATION_RECORD_LOAN_HPP
