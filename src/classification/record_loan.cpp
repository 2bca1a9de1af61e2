#include "classification/record_loan.hpp"

RecordLoan::RecordLoan(const LineTable& table, std::uint64_t ranges) : table_(table) {
  if (ranges == 0) ranges = 1;
  ranges_.resize(ranges);
  for (std::uint64_t r = 0; r < ranges; ++r) {
    Range& range = ranges_[r];
    range.begin = splitPoint(table.count, ranges, r);
    range.end = splitPoint(table.count, ranges, r + 1);
    range.hashEnd = range.begin + 1;
    range.wordEnd = range.begin;
  }
}

void RecordLoan::giveBack() {
  for (Range& r : ranges_) {
    // Each record is made again from its position and the record before,
    // which is whole by then; a record already given back stays as it is.
    if (r.hashTaken + r.begin + 1 < r.hashEnd) {
      for (std::uint64_t k = r.begin + 1; k < r.hashEnd; ++k) {
        const LineRecord& before = *recordAt(table_, k - 1);
        LineRecord& record = *recordAt(table_, k);
        record.number = static_cast<std::uint32_t>(k + 1);
        record.textLow = static_cast<std::uint32_t>(
            reinterpret_cast<std::uintptr_t>(before.text() + before.length + 1));
      }
    }
    r.hashEnd = r.begin + 1;
    r.hashTaken = 0;
    if (r.wordTaken + r.begin < r.wordEnd) {
      for (std::uint64_t k = r.begin; k < r.wordEnd; ++k)
        recordAt(table_, k)->number = static_cast<std::uint32_t>(k + 1);
    }
    r.wordEnd = r.begin;
    r.wordTaken = 0;
  }
}
