// Class lists: what the classification gives, the three lists of records by
// class, and what it takes beside the tables, the spare blocks whose pages
// it may reuse. The forms of the classification share them.
// Takes records; gives the lists that hold them.
#ifndef CLASSIFICATION_CLASS_LISTS_HPP
#define CLASSIFICATION_CLASS_LISTS_HPP

#include <cstddef>
#include <cstdint>

#include "input/line_table.hpp"

struct ClassList {
  LineRecord** entries = nullptr;
  std::uint64_t count = 0;
  std::uint64_t capacity = 0;
};

struct ClassLists {
  ClassList newList;      // new-file records without partner, mark kMarkNew
  ClassList deletedList;  // reference records without partner, mark kMarkDeleted
  ClassList sameList;     // the reference record of every pair, mark kMarkSame
};

// Releases the array of one list, or of all three; they are then empty.
void releaseClassList(ClassList& list);
void releaseClassLists(ClassLists& lists);

// Bulk blocks the run no longer reads (the pointer arrays of tables whose
// records lie in order), handed to the classification, which reuses their
// pages for its own arrays instead of fresh ones, or releases them.
struct SpareBlock {
  void* block = nullptr;
  std::size_t bytes = 0;
  // The block begins with the hashes of its table's records in file order
  // (a LineTable's `hashes`), made under the classification's keys: the
  // classification reads them before it reuses the pages.
  bool holdsHashes = false;
};
struct SpareMemory {
  SpareBlock blocks[2];  // the reference table's, the new table's
};
void releaseSpare(SpareMemory& spare);

struct ClassifyOutcome {
  bool ok = true;  // false: a list could not be allocated
  int error = 0;
};

#endif  // CLASSIFICATION_CLASS_LISTS_HPP
