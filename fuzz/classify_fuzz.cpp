// Classifies two arbitrary texts both ways and compares the outcomes. Layout:
//   byte 0      grouping, as in line_table_fuzz: bit 0 "/M", bit 1 "/M:",
//               (byte >> 2) % 5 the "/M#:" count
//   bytes 1, 2  the reference text's size, little-endian, modulo (rest + 1)
//   the rest    the reference text, then the new text
// Each text is cut into a line table twice, from two separate copies; classify
// (and then the partitioned pairing on one worker) runs on one set, classifyByMerge on the
// other. The new, deleted and same lists must hold the same record numbers
// in the same order.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "classification/classification.hpp"
#include "classification/partitioned_pairing.hpp"
#include "fuzz_support.hpp"
#include "input/line_table.hpp"
#include "support/merge_classification.hpp"

namespace {

struct Side {
  std::unique_ptr<char[]> bytes;
  LineTable table;
};

Side cut(const std::uint8_t* text, std::size_t size, const Grouping& grouping) {
  Side side;
  side.bytes = fuzz::copyWithZeros(text, size);
  FUZZ_CHECK(allocateLineTable(side.table, 0));
  FUZZ_CHECK(!buildLineTable(side.table, side.bytes.get(), size, 0, grouping).happened);
  return side;
}

void checkSameList(const ClassList& fast, const ClassList& merged, std::uint32_t mark) {
  FUZZ_CHECK(fast.count == merged.count);
  for (std::uint64_t i = 0; i < fast.count; ++i) {
    FUZZ_CHECK(fast.entries[i]->number == merged.entries[i]->number);
    FUZZ_CHECK(fast.entries[i]->mark == mark);
    FUZZ_CHECK(merged.entries[i]->mark == mark);
    if (i > 0) FUZZ_CHECK(fast.entries[i - 1]->number < fast.entries[i]->number);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader reader(data, size);
  const std::uint8_t choice = reader.byte();
  const std::uint16_t split = reader.word();
  const Grouping grouping = fuzz::groupingFrom(choice);

  const std::uint8_t* reference = reader.rest();
  const std::size_t referenceSize = split % (reader.left() + 1);
  const std::uint8_t* newBytes = reference + referenceSize;
  const std::size_t newSize = reader.left() - referenceSize;

  Side fastReference = cut(reference, referenceSize, grouping);
  Side fastNew = cut(newBytes, newSize, grouping);
  Side mergedReference = cut(reference, referenceSize, grouping);
  Side mergedNew = cut(newBytes, newSize, grouping);
  const std::uint64_t referenceCount = fastReference.table.count;
  const std::uint64_t newCount = fastNew.table.count;
  FUZZ_CHECK(mergedReference.table.count == referenceCount);
  FUZZ_CHECK(mergedNew.table.count == newCount);

  ClassLists fast;
  ClassLists merged;
  // One to four workers: the hash parts of several agree with the one table.
  const unsigned workers = 1 + static_cast<unsigned>((split >> 8) % 4);
  FUZZ_CHECK(classify(fastReference.table, fastNew.table, fast, workers).ok);
  FUZZ_CHECK(classifyByMerge(mergedReference.table, mergedNew.table, merged).ok);

  checkSameList(fast.newList, merged.newList, '+');
  checkSameList(fast.deletedList, merged.deletedList, '-');
  checkSameList(fast.sameList, merged.sameList, ' ');
  // Every reference record is deleted or same; every new-file record is new
  // or the partner of a same one.
  FUZZ_CHECK(fast.deletedList.count + fast.sameList.count == referenceCount);
  FUZZ_CHECK(fast.newList.count + fast.sameList.count == newCount);

  // The partitioned pairing on one worker, with the whole hash or with three
  // bits of it (texts that share a hash are then the rule), and with two
  // parts or 1024, gives the same lists.
  releaseClassLists(fast);
  const PairingShape shape{(choice & 0x80) != 0 ? 3u : 64u, (choice & 0x40) != 0 ? 10u : 1u};
  FUZZ_CHECK(
      classifyInParts(fastReference.table, fastNew.table, fast, 1, hashKeys(split), shape).ok);
  checkSameList(fast.newList, merged.newList, '+');
  checkSameList(fast.deletedList, merged.deletedList, '-');
  checkSameList(fast.sameList, merged.sameList, ' ');

  releaseClassLists(fast);
  releaseClassLists(merged);
  fuzz::releaseLineTable(fastReference.table);
  fuzz::releaseLineTable(fastNew.table);
  fuzz::releaseLineTable(mergedReference.table);
  fuzz::releaseLineTable(mergedNew.table);
  return 0;
}
