#include "compare/parallel_classification.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "compare/classification_steps.hpp"
#include "platform/memory.hpp"

namespace {

// Slots are asked for this many records ahead of their turn.
constexpr std::uint64_t kLookAhead = 8;

// The parallel form. The records of both files are split by the top bits
// of their hash into parts that share no text, each part's records in file
// order, so that every part pairs its records on its own with a table of its
// own. The marks and the lists are then made by ranges of the files. Each
// step writes only the entries, slots, marks and list stretches of its own
// part or range. An entry is the index of a record in its table (4 bytes a
// line, where a copy of the text's address and length would take 16); it
// later holds the reference record's slot, and then the outcome (1 paired,
// 0 not).

// One distinct reference text of a part: its first record, and while the
// new file is paired the occurrences not yet paired; after that, the
// occurrences without partner, which are the last ones in file order.
struct PartSlot {
  std::uint32_t tag;  // never 0 when used
  std::uint32_t open;
  std::uint32_t first;  // index of the first reference record with the text
};

std::uint32_t partTag(std::uint32_t hash) { return hash == 0 ? 1 : hash; }

// The slot a hash starts at in a table of `slotCount` slots; the top
// `partBits` bits of the hash name the part and are passed over.
std::uint64_t startSlot(std::uint32_t hash, unsigned partBits, std::uint64_t slotCount) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(hash << partBits)) * slotCount) >>
         32;
}


// One file's side of the parallel classification.
struct Side {
  const LineTable* table = nullptr;
  std::uint32_t* entries = nullptr;  // grouped by part, file order within a part
  std::uint64_t ranges = 0;
  // [range][part]: how many records of a range fall in a part, then the
  // first entry of those records (the count of a file's lines fits 32 bits)
  std::vector<std::uint32_t> cursors;
  std::vector<std::uint64_t> partStart;  // [part], and the end behind the last part
  std::uint64_t rangeBegin(std::uint64_t r) const { return splitPoint(table->count, ranges, r); }
};

// Reference records a part is made for, so that its table stays in the
// cache of the worker that pairs it; the parts' count is a power of two, and
// at most 256: the records are spread over the parts in one pass, which
// costs more than smaller tables save beyond that.
constexpr std::uint64_t kPartRefs = 8192;
constexpr unsigned kMaxPartBits = 8;
constexpr std::uint64_t kMaxParts = std::uint64_t{1} << kMaxPartBits;

}  // namespace

ClassifyOutcome classifyInParts(const LineTable& reference, const LineTable& newTable,
                                ClassLists& lists, Workers workers, const HashKeys& keys,
                                bool& done) {
  done = false;
  if (workers.count > kMaxWorkers) workers.count = kMaxWorkers;
  std::uint64_t partBits = 1;
  while ((std::uint64_t{1} << partBits) < 4 * std::uint64_t{workers}) ++partBits;
  while ((std::uint64_t{1} << partBits) * kPartRefs < reference.count && partBits < kMaxPartBits)
    ++partBits;
  const std::uint64_t parts = std::uint64_t{1} << partBits;
  // A record's word is the low half of its hash; its top bits name its part.
  const unsigned partShift = static_cast<unsigned>(32 - partBits);
  const auto inPart = static_cast<unsigned>(partBits);

  Side sides[2];
  Bulk entryBlocks[2];
  for (int f = 0; f < 2; ++f) {
    Side& side = sides[f];
    side.table = f == 0 ? &reference : &newTable;
    side.ranges = 4 * std::uint64_t{workers};
    side.cursors.assign(side.ranges * parts, 0);
    side.partStart.assign(parts + 1, 0);
  }
  // Runs job(side, range) for every range of both files.
  auto forRanges = [&](const auto& job) {
    runParts(workers, sides[0].ranges + sides[1].ranges, [&](std::uint64_t n) {
      const int f = n < sides[0].ranges ? 0 : 1;
      job(f, f == 0 ? n : n - sides[0].ranges);
    });
  };

  // How many records of each range fall into each part; every record keeps
  // its word in its mark until it is marked.
  forRanges([&](int f, std::uint64_t r) {
    Side& side = sides[f];
    std::uint32_t* counts = &side.cursors[r * parts];
    const LineTable& table = *side.table;
    const std::uint64_t end = side.rangeBegin(r + 1);
    for (std::uint64_t k = side.rangeBegin(r); k < end; ++k) {
      LineRecord* record = recordAt(table, k);
      const auto word = static_cast<std::uint32_t>(hashLine(keys, record->text, record->length));
      record->mark = word;
      ++counts[word >> partShift];
    }
  });
  for (int f = 0; f < 2; ++f) {
    Side& side = sides[f];
    if (!entryBlocks[f].allocate((side.table->count + 1) * sizeof(std::uint32_t)))
      return ClassifyOutcome{};
    side.entries = entryBlocks[f].as<std::uint32_t>();
    std::uint64_t at = 0;
    for (std::uint64_t p = 0; p < parts; ++p) {
      side.partStart[p] = at;
      for (std::uint64_t r = 0; r < side.ranges; ++r) {
        const std::uint32_t count = side.cursors[r * parts + p];
        side.cursors[r * parts + p] = static_cast<std::uint32_t>(at);
        at += count;
      }
    }
    side.partStart[parts] = at;
  }
  // Each range puts its records into the parts, in file order.
  forRanges([&](int f, std::uint64_t r) {
    Side& side = sides[f];
    // A copy on the stack: a worker thread allocates nothing.
    std::array<std::uint64_t, kMaxParts> at;
    std::copy_n(&side.cursors[r * parts], parts, at.begin());
    const LineTable& table = *side.table;
    const std::uint64_t end = side.rangeBegin(r + 1);
    for (std::uint64_t k = side.rangeBegin(r); k < end; ++k) {
      const std::uint32_t word = recordAt(table, k)->mark;
      side.entries[at[word >> partShift]++] = static_cast<std::uint32_t>(k);
    }
  });

  // One block of slots for all parts, each part about a third more slots
  // than it has reference records.
  std::vector<std::uint64_t> slotStart(parts + 1, 0);
  for (std::uint64_t p = 0; p < parts; ++p) {
    const std::uint64_t refs = sides[0].partStart[p + 1] - sides[0].partStart[p];
    slotStart[p + 1] = slotStart[p] + refs + refs / 3 + 1;
  }
  Bulk slotBlock;
  if (!slotBlock.allocate(slotStart[parts] * sizeof(PartSlot))) return ClassifyOutcome{};

  std::vector<std::uint64_t> pairedInPart(parts, 0);
  runParts(workers, parts, [&](std::uint64_t p) {
    PartSlot* const slots = slotBlock.as<PartSlot>() + slotStart[p];
    const std::uint64_t slotCount = slotStart[p + 1] - slotStart[p];
    auto following = [slotCount](std::uint64_t s) { return s + 1 == slotCount ? 0 : s + 1; };
    std::uint32_t* const refs = sides[0].entries + sides[0].partStart[p];
    const std::uint64_t refCount = sides[0].partStart[p + 1] - sides[0].partStart[p];
    std::uint32_t* const news = sides[1].entries + sides[1].partStart[p];
    const std::uint64_t newCount = sides[1].partStart[p + 1] - sides[1].partStart[p];
    auto refRecord = [&](std::uint64_t index) { return recordAt(reference, index); };
    auto newRecord = [&](std::uint64_t index) { return recordAt(newTable, index); };
    auto startOf = [&](const LineRecord* record) {
      return startSlot(record->mark, inPart, slotCount);
    };

    // The part's slots are written once first: the pages are then faulted in
    // by the thread that uses them, and once each (a first read would map a
    // shared zero page and a first write copy it).
    std::memset(static_cast<void*>(slots), 0, slotCount * sizeof(PartSlot));
    // Count the texts; each entry keeps its slot. The record is fetched
    // some entries ahead, its slot once the record is there; the record's
    // address and start slot wait in a ring until their entry's turn.
    constexpr std::uint64_t kStages = 32;
    const LineRecord* ringRecord[kStages];
    std::uint64_t ringStart[kStages];
    auto stage = [&](std::uint64_t at, const LineRecord* record) {
      ringRecord[at % kStages] = record;
      ringStart[at % kStages] = startOf(record);
      return ringStart[at % kStages];
    };
    constexpr std::uint64_t kRecordAhead = 16;
    constexpr std::uint64_t kSlotAhead = 8;
    for (std::uint64_t j = 0; j < refCount && j < kSlotAhead; ++j) stage(j, refRecord(refs[j]));
    for (std::uint64_t j = 0; j < refCount; ++j) {
      if (j + kRecordAhead < refCount) __builtin_prefetch(refRecord(refs[j + kRecordAhead]));
      if (j + kSlotAhead < refCount) {
        __builtin_prefetch(&slots[stage(j + kSlotAhead, refRecord(refs[j + kSlotAhead]))], 1);
      }
      const std::uint32_t index = refs[j];
      const LineRecord* record = ringRecord[j % kStages];
      const std::uint32_t tag = partTag(record->mark);
      for (std::uint64_t s = ringStart[j % kStages];; s = following(s)) {
        PartSlot& slot = slots[s];
        if (slot.tag == 0) {
          slot = PartSlot{tag, 1, index};
          refs[j] = static_cast<std::uint32_t>(s);
          break;
        }
        if (slot.tag == tag && sameText(*refRecord(slot.first), *record)) {
          ++slot.open;
          refs[j] = static_cast<std::uint32_t>(s);
          break;
        }
      }
    }
    // Pair the new file's records in file order. The record is fetched
    // farthest ahead, then its slot and text, then the reference record the
    // slot names, then that record's text, so that the misses of many
    // entries overlap.
    constexpr std::uint64_t kFar = 24;
    constexpr std::uint64_t kSlot = 16;
    constexpr std::uint64_t kFirst = 8;
    constexpr std::uint64_t kNear = 4;
    std::uint64_t paired = 0;
    for (std::uint64_t j = 0; j < newCount && j < kSlot; ++j) stage(j, newRecord(news[j]));
    for (std::uint64_t j = 0; j < newCount; ++j) {
      if (j + kFar < newCount) __builtin_prefetch(newRecord(news[j + kFar]));
      if (j + kSlot < newCount) {
        const LineRecord* ahead = newRecord(news[j + kSlot]);
        __builtin_prefetch(&slots[stage(j + kSlot, ahead)], 1);
        fetchText(ahead->text, ahead->length);
      }
      if (j + kFirst < newCount) {
        const PartSlot& slot = slots[ringStart[(j + kFirst) % kStages]];
        if (slot.tag != 0) __builtin_prefetch(refRecord(slot.first));
      }
      if (j + kNear < newCount) {
        const PartSlot& slot = slots[ringStart[(j + kNear) % kStages]];
        if (slot.tag != 0) {
          const LineRecord* first = refRecord(slot.first);
          fetchText(first->text, first->length);
        }
      }
      const LineRecord* record = ringRecord[j % kStages];
      const std::uint32_t tag = partTag(record->mark);
      std::uint32_t matched = 0;
      for (std::uint64_t s = ringStart[j % kStages];; s = following(s)) {
        PartSlot& slot = slots[s];
        if (slot.tag == 0) break;
        if (slot.tag == tag && sameText(*refRecord(slot.first), *record)) {
          if (slot.open > 0) {
            --slot.open;
            matched = 1;
          }
          break;
        }
      }
      news[j] = matched;
      paired += matched;
    }
    pairedInPart[p] = paired;
    // The occurrences of a text left without partner are its last ones in
    // the reference file; the ones before them are same.
    for (std::uint64_t j = refCount; j-- > 0;) {
      if (j >= kLookAhead) __builtin_prefetch(&slots[refs[j - kLookAhead]], 1);
      PartSlot& slot = slots[refs[j]];
      std::uint32_t same = 1;
      if (slot.open > 0) {
        --slot.open;
        same = 0;
      }
      refs[j] = same;
    }
  });
  slotBlock.release();

  // Marks by ranges, from the outcomes in the parts, and how many records of
  // each range have no partner.
  std::vector<std::uint64_t> aloneIn[2];
  for (int f = 0; f < 2; ++f) aloneIn[f].assign(sides[f].ranges + 1, 0);
  forRanges([&](int f, std::uint64_t r) {
    Side& side = sides[f];
    // A copy on the stack: a worker thread allocates nothing.
    std::array<std::uint64_t, kMaxParts> at;
    std::copy_n(&side.cursors[r * parts], parts, at.begin());
    const LineTable& table = *side.table;
    const std::uint32_t pairedMark = f == 0 ? ' ' : 0;
    const std::uint32_t aloneMark = f == 0 ? '-' : '+';
    std::uint64_t alone = 0;
    const std::uint64_t end = side.rangeBegin(r + 1);
    for (std::uint64_t k = side.rangeBegin(r); k < end; ++k) {
      LineRecord* record = recordAt(table, k);
      const std::uint32_t outcome = side.entries[at[record->mark >> partShift]++];
      record->mark = outcome != 0 ? pairedMark : aloneMark;
      alone += 1 - outcome;
    }
    aloneIn[f][r + 1] = alone;
  });
  for (Bulk& block : entryBlocks) block.release();
  for (Side& side : sides) std::vector<std::uint32_t>().swap(side.cursors);
  done = true;

  std::uint64_t sameLines = 0;
  for (const std::uint64_t paired : pairedInPart) sameLines += paired;
  const std::uint64_t newLines = newTable.count - sameLines;
  const std::uint64_t deletedLines = reference.count - sameLines;
  if (!allocateList(lists.newList, newLines)) return classifyFailure();
  if (!allocateList(lists.deletedList, deletedLines)) return classifyFailure();
  if (!allocateList(lists.sameList, sameLines)) return classifyFailure();

  // The lists are filled by ranges, each range its own stretch of them.
  for (int f = 0; f < 2; ++f) {
    for (std::uint64_t r = 0; r < sides[f].ranges; ++r) aloneIn[f][r + 1] += aloneIn[f][r];
  }
  forRanges([&](int f, std::uint64_t r) {
    const Side& side = sides[f];
    const std::uint64_t begin = side.rangeBegin(r);
    const std::uint64_t end = side.rangeBegin(r + 1);
    const LineTable& table = *side.table;
    std::uint64_t alone = aloneIn[f][r];
    std::uint64_t paired = begin - alone;
    LineRecord** aloneList = f == 0 ? lists.deletedList.entries : lists.newList.entries;
    const std::uint32_t aloneMark = f == 0 ? '-' : '+';
    for (std::uint64_t k = begin; k < end; ++k) {
      LineRecord* record = recordAt(table, k);
      if (record->mark == aloneMark) {
        aloneList[alone++] = record;
      } else {
        // A new-file record with a partner is in no list.
        if (f == 0) lists.sameList.entries[paired] = record;
        ++paired;
      }
    }
  });
  lists.newList.count = newLines;
  lists.deletedList.count = deletedLines;
  lists.sameList.count = sameLines;
  return ClassifyOutcome{};
}
