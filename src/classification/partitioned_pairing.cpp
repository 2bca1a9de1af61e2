#include "classification/partitioned_pairing.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "classification/classification_steps.hpp"
#include "classification/one_table.hpp"
#include "classification/record_loan.hpp"
#include "platform/fetch_ahead.hpp"
#include "platform/memory.hpp"

namespace {

// The records of both files are split by the top bits of their 64-bit hash
// into parts that share no hash, each part's records in file order, so that
// every part pairs its records on its own, by the whole hash alone, in a
// table that a worker reuses from part to part. The texts are compared
// afterwards by ranges of the files: each reference record with the first
// reference record of its hash, each paired new record with the same. Where
// a text differs (two texts with one hash), the records are classified again
// by the one-table form, which compares texts. Each step writes only the
// entries, marks and list stretches of its own part or range; with one
// worker the parts and ranges run one after the other.
//
// An entry is a 64-bit word. While the part is paired it holds the record's
// hash. Then a reference entry holds the position of the first entry of its
// hash (low half) and whether it is same; a new entry that position and that
// it is paired, or 0. Once the first records are known, the low half holds
// the index of the first reference record of the hash instead, and the
// first entry itself is flagged.
//
// The records lend their fields to a RecordLoan: the hash from the pass that
// counts the parts to the one that fills them, then the record's part for
// the passes in file order that follow; a record that cannot lend is hashed
// again. Where the cut hashed a file's records, the pass that counts reads
// their hashes from the block that then takes the entries, and hashes no
// text.
constexpr std::uint64_t kPairedBit = std::uint64_t{1} << 32;
constexpr std::uint64_t kFirstBit = std::uint64_t{1} << 33;

std::uint32_t lowHalf(std::uint64_t word) { return static_cast<std::uint32_t>(word); }

// One distinct hash of a part's reference records: its first entry, and
// while the reference entries are counted their count, while the new ones
// are paired the occurrences not yet paired; after that, the occurrences
// without partner, which are the last ones in file order.
struct HashSlot {
  std::uint64_t hash;
  std::uint32_t first;  // position of its first reference entry + 1; 0: the slot is free
  std::uint32_t open;
};

// A worker's table, reused from part to part; a part takes a table no other
// part holds.
struct PartTable {
  HashSlot* slots = nullptr;
  std::atomic_flag taken;
};

// Reference records a part is made for, so that its table stays in the
// cache of the worker that pairs it; the parts' count is a power of two.
// From 2^kWideSplitBits parts on, the records are spread over more parts at
// once than the first-level caches hold the cache lines of, which costs
// more than smaller tables save (2048 parts pair 10 million lines slower
// than 256): there, parts are made for kWidePartRefs reference records.
constexpr std::uint64_t kPartRefs = 8192;
constexpr unsigned kWideSplitBits = 8;
constexpr std::uint64_t kWidePartRefs = 65536;

// How many entries ahead a walk over a part's table asks for a slot.
constexpr std::uint64_t kSlotAhead = 16;

// One file's side.
struct Side {
  const LineTable* table = nullptr;
  RecordLoan* loan = nullptr;        // its ranges are the side's ranges
  std::uint64_t* entries = nullptr;  // grouped by part, file order within a part
  // The cut's hashes of the records in file order, until the entries are
  // filled (they may lie in the same pages); null when the cut made none.
  const std::uint64_t* hashes = nullptr;
  // [range][part], a row a range: how many records of a range fall in a
  // part, then the first entry of those records (the count of a file's lines
  // fits 32 bits)
  std::vector<std::uint32_t> cursors;
  // The same rows: the cursors a pass moves on
  std::vector<std::uint32_t> moving;
  std::vector<std::uint64_t> partStart;  // [part], and the end behind the last part
};

// A table's records by index, as recordAt reads them, held by value: a
// job's copy stays in registers, where the table itself would be read again
// after every store.
struct Records {
  LineRecord* inOrder;
  LineRecord** pointers;
  explicit Records(const LineTable& table) : inOrder(table.inOrder), pointers(table.records) {}
  LineRecord* operator()(std::uint64_t k) const {
    return inOrder != nullptr ? inOrder + k : pointers[k];
  }
};

// The entries of a file: the pages of its spare block where there is one
// (the block is then empty), else fresh ones. `hashes` gets the hashes the
// spare block held, in the entries or still in the block, or null.
bool allocateEntries(Bulk& entries, std::uint64_t records, SpareBlock* spare,
                     const std::uint64_t*& hashes) {
  hashes = nullptr;
  const std::size_t bytes = std::max<std::uint64_t>(records, 1) * sizeof(std::uint64_t);
  if (spare != nullptr && spare->block != nullptr) {
    void* block = spare->block;
    std::size_t blockBytes = spare->bytes;
    if (blockBytes < bytes) {
      block = growBulk(spare->block, spare->bytes, bytes);
      blockBytes = bytes;
    }
    if (block != nullptr) {
      // A block that grew keeps its contents.
      if (spare->holdsHashes) hashes = static_cast<const std::uint64_t*>(block);
      entries.block = block;
      entries.bytes = blockBytes;
      *spare = SpareBlock{};
      return true;
    }
    if (spare->holdsHashes) hashes = static_cast<const std::uint64_t*>(spare->block);
  }
  return entries.allocate(bytes);
}

// A list of `entries` entries in the pages of an entry block: the block
// shrinks to the list's room and is the list's from then on. Where it does
// not fit or cannot shrink, the block is released and the list takes fresh
// pages. False (errno set) when there are none.
bool listInBlock(ClassList& list, Bulk& block, std::uint64_t entries) {
  const std::uint64_t capacity = std::max<std::uint64_t>(256, entries + 1);
  const std::size_t bytes = capacity * sizeof(LineRecord*);
  if (block.block != nullptr && block.bytes >= bytes) {
    if (void* kept = growBulk(block.block, block.bytes, bytes)) {
      block.block = nullptr;
      list.entries = static_cast<LineRecord**>(kept);
      list.capacity = capacity;
      list.count = 0;
      return true;
    }
  }
  block.release();
  return allocateList(list, entries);
}

}  // namespace

ClassifyOutcome pairInParts(const LineTable& reference, const LineTable& newTable,
                            ClassLists& lists, Workers workers, const HashKeys& keys,
                            PairingEnd& end, const PairingShape& shape, SpareMemory* spare) {
  end = PairingEnd::gaveUp;
  if (workers.count > kMaxWorkers) workers.count = kMaxWorkers;
  if (workers.count == 0) workers.count = 1;
  unsigned partBits = std::min(shape.partBits, kMaxPartBits);
  if (partBits == 0) {
    partBits = 1;
    while ((std::uint64_t{1} << partBits) < 4 * std::uint64_t{workers}) ++partBits;
    const auto tooFew = [&](unsigned bits) {
      const std::uint64_t refs = bits < kWideSplitBits ? kPartRefs : kWidePartRefs;
      return (std::uint64_t{1} << bits) * refs < reference.count;
    };
    while (tooFew(partBits) && partBits < kMaxPartBits) ++partBits;
  }
  const std::uint64_t parts = std::uint64_t{1} << partBits;
  const unsigned partShift = 64 - partBits;
  const unsigned hashBits = shape.hashBits;
  auto hashOf = [&](const LineRecord* record) {
    return narrowHash(hashLine(keys, record->text(), record->length), hashBits);
  };
  const std::uint64_t ranges = 4 * std::uint64_t{workers};
  // A range's row of cursors, a cache line apart from the next one: the
  // workers move the cursors of their ranges at the same time.
  constexpr std::uint64_t kLine = 64 / sizeof(std::uint32_t);
  const std::uint64_t row = (parts + kLine - 1) / kLine * kLine + kLine;

  RecordLoan referenceLoan(reference, ranges);
  RecordLoan newLoan(newTable, ranges);
  Side sides[2];
  Bulk entryBlocks[2];
  for (int f = 0; f < 2; ++f) {
    Side& side = sides[f];
    side.table = f == 0 ? &reference : &newTable;
    side.loan = f == 0 ? &referenceLoan : &newLoan;
    side.cursors.assign(ranges * row, 0);
    side.moving.assign(ranges * row, 0);
    side.partStart.assign(parts + 1, 0);
  }
  // Runs job(side, range) for every range of both files.
  auto forRanges = [&](const auto& job) {
    runParts(workers, 2 * ranges, [&](std::uint64_t n) {
      const int f = n < ranges ? 0 : 1;
      job(f, f == 0 ? n : n - ranges);
    });
  };
  // The moving cursors of range r of a file, one a part, at their start.
  auto startCursors = [&](Side& side, std::uint64_t r) {
    std::uint32_t* at = &side.moving[r * row];
    std::copy_n(&side.cursors[r * row], parts, at);
    return at;
  };
  // The part of record k, from the loan or from its text.
  auto partOf = [&](const RecordLoan::Pass& loan, std::uint64_t k, const LineRecord& record) {
    std::uint32_t part = 0;
    if (loan.wordOf(k, record, part)) return std::uint64_t{part};
    return hashOf(&record) >> partShift;
  };
  auto takePart = [&](RecordLoan::Pass& loan, std::uint64_t k, LineRecord& record) {
    std::uint32_t part = 0;
    if (loan.takeWord(k, record, part)) return std::uint64_t{part};
    return hashOf(&record) >> partShift;
  };

  for (int f = 0; f < 2; ++f) {
    // A few entries more than records: should a text change between the
    // passes (a mapped file cut short under the run), a record that hashes
    // again may fall into another part than it was counted in, and its
    // entry then lands one behind its share; the run reports the changed
    // file and writes no result.
    if (!allocateEntries(entryBlocks[f], sides[f].table->count + ranges,
                         spare != nullptr ? &spare->blocks[f] : nullptr, sides[f].hashes)) {
      return ClassifyOutcome{};
    }
    sides[f].entries = entryBlocks[f].as<std::uint64_t>();
  }
  // How many records of each range fall into each part; a record lends its
  // hash until the next pass.
  forRanges([&](int f, std::uint64_t r) {
    Side& side = sides[f];
    std::uint32_t* counts = &side.cursors[r * row];
    const Records records(*side.table);
    RecordLoan::Pass loan(*side.loan, r);
    if (const std::uint64_t* const hashes = side.hashes) {
      for (std::uint64_t k = loan.begin(); k < loan.end(); ++k) {
        const std::uint64_t hash = narrowHash(hashes[k], hashBits);
        loan.lendHash(k, *records(k), hash);
        ++counts[hash >> partShift];
      }
      return;
    }
    for (std::uint64_t k = loan.begin(); k < loan.end(); ++k) {
      LineRecord* record = records(k);
      const std::uint64_t hash = hashOf(record);
      loan.lendHash(k, *record, hash);
      ++counts[hash >> partShift];
    }
  });
  // The entries are written from here on, over the cut's hashes.
  for (Side& side : sides) side.hashes = nullptr;
  for (int f = 0; f < 2; ++f) {
    Side& side = sides[f];
    std::uint64_t at = 0;
    for (std::uint64_t p = 0; p < parts; ++p) {
      side.partStart[p] = at;
      for (std::uint64_t r = 0; r < ranges; ++r) {
        const std::uint32_t count = side.cursors[r * row + p];
        side.cursors[r * row + p] = static_cast<std::uint32_t>(at);
        at += count;
      }
    }
    side.partStart[parts] = at;
  }
  // Each range puts the hashes of its records into the parts, in file order;
  // a record lends its part from here on.
  forRanges([&](int f, std::uint64_t r) {
    Side& side = sides[f];
    std::uint32_t* at = startCursors(side, r);
    const Records records(*side.table);
    std::uint64_t* const entries = side.entries;
    RecordLoan::Pass loan(*side.loan, r);
    for (std::uint64_t k = loan.begin(); k < loan.end(); ++k) {
      LineRecord* record = records(k);
      std::uint64_t hash = 0;
      if (!loan.takeHash(k, *record, hash)) hash = hashOf(record);
      const std::uint64_t part = hash >> partShift;
      loan.lendWord(k, *record, static_cast<std::uint32_t>(part));
      // A part's turn may come again only after many others: the cache line
      // after the entry is asked for.
      std::uint64_t* const entry = &entries[at[part]++];
      __builtin_prefetch(entry + 8, 1);
      *entry = hash;
    }
  });

  // A table for every worker, as large as the largest part needs. On one or
  // two workers, three slots a reference record, so that most hashes are
  // found at the first slot they look at (a table two thirds full paired 10
  // million lines on one worker in 1.6 times the time, most of it in the
  // branches of longer probes). On more, the pairing is a smaller share of
  // the run: one and a half slots a record keep the tables' memory down (on
  // 15 workers three slots took 18 MB more for no time measured).
  std::uint64_t mostRefs = 0;
  for (std::uint64_t p = 0; p < parts; ++p) {
    mostRefs = std::max(mostRefs, sides[0].partStart[p + 1] - sides[0].partStart[p]);
  }
  const auto slotsFor = [few = workers.count <= 2](std::uint64_t refs) {
    return (few ? 3 * refs : refs + refs / 2) + 16;
  };
  const std::uint64_t tableSlots = slotsFor(mostRefs);
  const unsigned tableCount = workers.count;
  // Ordinary pages, each first touched by the worker that clears its table.
  std::unique_ptr<HashSlot[]> slotBlock(new HashSlot[tableCount * tableSlots]);
  const std::unique_ptr<PartTable[]> tables(new PartTable[tableCount]);
  for (unsigned t = 0; t < tableCount; ++t) {
    tables[t].slots = slotBlock.get() + t * tableSlots;
    tables[t].taken.clear();
  }

  std::vector<std::uint64_t> pairedInPart(parts, 0);
  runParts(workers, parts, [&](std::uint64_t p) {
    const std::uint64_t refBase = sides[0].partStart[p];
    std::uint64_t* const refs = sides[0].entries + refBase;
    const std::uint64_t refCount = sides[0].partStart[p + 1] - refBase;
    std::uint64_t* const news = sides[1].entries + sides[1].partStart[p];
    const std::uint64_t newCount = sides[1].partStart[p + 1] - sides[1].partStart[p];
    if (refCount == 0) {
      std::fill_n(news, newCount, 0);
      return;
    }
    // At most as many parts run at once as there are tables.
    PartTable* table = nullptr;
    for (unsigned t = 0; table == nullptr; t = t + 1 == tableCount ? 0 : t + 1) {
      if (!tables[t].taken.test_and_set(std::memory_order_acquire)) table = &tables[t];
    }
    HashSlot* const slots = table->slots;
    const std::uint64_t slotCount = slotsFor(refCount);
    std::memset(static_cast<void*>(slots), 0, slotCount * sizeof(HashSlot));
    auto startOf = [slotCount](std::uint64_t hash) {
      return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(hash)) * slotCount) >> 32;
    };
    auto following = [slotCount](std::uint64_t s) { return s + 1 == slotCount ? 0 : s + 1; };

    // Count the hashes; each entry keeps its slot. A part's table is larger
    // than the second-level cache once the parts are wide: the slot of an
    // entry some turns ahead is asked for while the entries between are
    // counted, and so in the other walks over the table.
    for (std::uint64_t j = 0; j < refCount; ++j) {
      if (j + kSlotAhead < refCount) __builtin_prefetch(&slots[startOf(refs[j + kSlotAhead])], 1);
      const std::uint64_t hash = refs[j];
      for (std::uint64_t s = startOf(hash);; s = following(s)) {
        HashSlot& slot = slots[s];
        if (slot.first == 0) {
          slot = HashSlot{hash, static_cast<std::uint32_t>(refBase + j + 1), 1};
          refs[j] = s;
          break;
        }
        if (slot.hash == hash) {
          ++slot.open;
          refs[j] = s;
          break;
        }
      }
    }
    // Pair the new file's entries in file order.
    std::uint64_t paired = 0;
    for (std::uint64_t j = 0; j < newCount; ++j) {
      if (j + kSlotAhead < newCount) __builtin_prefetch(&slots[startOf(news[j + kSlotAhead])], 1);
      const std::uint64_t hash = news[j];
      std::uint64_t word = 0;
      for (std::uint64_t s = startOf(hash);; s = following(s)) {
        HashSlot& slot = slots[s];
        if (slot.first == 0) break;
        if (slot.hash == hash) {
          if (slot.open > 0) {
            --slot.open;
            word = (slot.first - 1) | kPairedBit;
            ++paired;
          }
          break;
        }
      }
      news[j] = word;
    }
    pairedInPart[p] = paired;
    // The occurrences of a hash left without partner are its last ones in
    // the reference file; the ones before them are same.
    for (std::uint64_t j = refCount; j-- > 0;) {
      if (j >= kSlotAhead) __builtin_prefetch(&slots[refs[j - kSlotAhead]], 1);
      HashSlot& slot = slots[refs[j]];
      std::uint64_t same = kPairedBit;
      if (slot.open > 0) {
        --slot.open;
        same = 0;
      }
      refs[j] = (slot.first - 1) | same;
    }
    table->taken.clear(std::memory_order_release);
  });
  slotBlock.reset();

  // The first reference entry of a hash takes its record's index.
  std::uint64_t* const refEntries = sides[0].entries;
  runParts(workers, ranges, [&](std::uint64_t r) {
    Side& side = sides[0];
    std::uint32_t* at = startCursors(side, r);
    const RecordLoan::Pass loan(*side.loan, r);
    const Records records(reference);
    std::uint64_t* const entries = refEntries;
    for (std::uint64_t k = loan.begin(); k < loan.end(); ++k) {
      const std::uint64_t q = at[partOf(loan, k, *records(k))]++;
      __builtin_prefetch(&entries[q + 8], 1);
      const std::uint64_t word = entries[q];
      if (lowHalf(word) == q) entries[q] = k | (word & kPairedBit) | kFirstBit;
    }
  });
  // Every other entry takes the index of its hash's first reference record,
  // part by part (the part's reference entries are then in the cache).
  runParts(workers, parts, [&](std::uint64_t p) {
    for (std::uint64_t q = sides[0].partStart[p]; q < sides[0].partStart[p + 1]; ++q) {
      const std::uint64_t word = refEntries[q];
      if ((word & kFirstBit) == 0) {
        refEntries[q] = lowHalf(refEntries[lowHalf(word)]) | (word & kPairedBit);
      }
    }
    std::uint64_t* const newEntries = sides[1].entries;
    for (std::uint64_t q = sides[1].partStart[p]; q < sides[1].partStart[p + 1]; ++q) {
      const std::uint64_t word = newEntries[q];
      if ((word & kPairedBit) != 0) {
        newEntries[q] = lowHalf(refEntries[lowHalf(word)]) | kPairedBit;
      }
    }
  });

  // Check the texts and mark the records by ranges, and count how many
  // records of each range have no partner. A reference record is checked
  // against the first of its hash, a paired new record against the same.
  // The records take their parts back.
  std::vector<std::uint64_t> aloneIn[2];
  for (int f = 0; f < 2; ++f) aloneIn[f].assign(ranges + 1, 0);
  std::atomic<bool> collision{false};
  forRanges([&](int f, std::uint64_t r) {
    Side& side = sides[f];
    std::uint32_t* at = startCursors(side, r);
    const LineTable& table = *side.table;
    const std::uint8_t pairedMark = f == 0 ? kMarkSame : kMarkPartner;
    const std::uint8_t aloneMark = f == 0 ? kMarkDeleted : kMarkNew;
    // Whether a word names another record to check against.
    auto namesFirst = [f](std::uint64_t word) {
      return f == 0 ? (word & kFirstBit) == 0 : (word & kPairedBit) != 0;
    };
    RecordLoan::Pass loan(*side.loan, r);
    const Records records(table);
    const Records refRecords(reference);
    const std::uint64_t* const entries = side.entries;
    const std::uint64_t begin = loan.begin();
    const std::uint64_t last = loan.end();
    const auto takeWord = [&](std::uint64_t k) {
      LineRecord& record = *records(k);
      const std::uint64_t* const entry = &entries[at[takePart(loan, k, record)]++];
      __builtin_prefetch(entry + 8);
      const std::uint64_t word = *entry;
      if (namesFirst(word)) __builtin_prefetch(refRecords(lowHalf(word)));
      return word;
    };
    // Only the first record is asked for ahead, not its text: asking for
    // the text as well (reading the record some turns earlier) measured no
    // faster on 10 million lines and cost some 20 instructions a line.
    const auto noText = [](std::uint64_t) {};
    std::uint64_t alone = 0;
    const auto mark = [&](std::uint64_t k, std::uint64_t word) {
      LineRecord* record = records(k);
      if (namesFirst(word) && !sameText(*refRecords(lowHalf(word)), *record)) {
        return false;
      }
      const bool isPaired = (word & kPairedBit) != 0;
      record->mark = isPaired ? pairedMark : aloneMark;
      alone += isPaired ? 0 : 1;
      return true;
    };
    if (!forTurnsTakenAhead<kRecordAhead, 0>(begin, last, takeWord, noText, mark)) {
      collision.store(true, std::memory_order_relaxed);
      return;
    }
    aloneIn[f][r + 1] = alone;
  });
  // Whatever a range that stopped early still holds.
  referenceLoan.giveBack();
  newLoan.giveBack();
  for (Side& side : sides) {
    std::vector<std::uint32_t>().swap(side.cursors);
    std::vector<std::uint32_t>().swap(side.moving);
  }
  if (collision.load(std::memory_order_relaxed)) {
    end = PairingEnd::collision;
    return ClassifyOutcome{};
  }
  end = PairingEnd::done;
  // The entries are read no more.

  std::uint64_t sameLines = 0;
  for (const std::uint64_t paired : pairedInPart) sameLines += paired;
  const std::uint64_t newLines = newTable.count - sameLines;
  const std::uint64_t deletedLines = reference.count - sameLines;
  // The same list takes the pages of the reference entries, the new list
  // those of the new entries, whose pages are then written already; the
  // deleted list fresh ones, once both blocks are down to their lists.
  if (!listInBlock(lists.sameList, entryBlocks[0], sameLines)) return classifyFailure();
  if (!listInBlock(lists.newList, entryBlocks[1], newLines)) return classifyFailure();
  if (!allocateList(lists.deletedList, deletedLines)) return classifyFailure();

  // The lists are filled by ranges, each range its own stretch of them.
  for (int f = 0; f < 2; ++f) {
    for (std::uint64_t r = 0; r < ranges; ++r) aloneIn[f][r + 1] += aloneIn[f][r];
  }
  forRanges([&](int f, std::uint64_t r) {
    const Side& side = sides[f];
    const std::uint64_t begin = side.loan->begin(r);
    const std::uint64_t last = side.loan->end(r);
    const LineTable& table = *side.table;
    std::uint64_t alone = aloneIn[f][r];
    std::uint64_t paired = begin - alone;
    LineRecord** aloneList = f == 0 ? lists.deletedList.entries : lists.newList.entries;
    const std::uint8_t aloneMark = f == 0 ? kMarkDeleted : kMarkNew;
    for (std::uint64_t k = begin; k < last; ++k) {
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

ClassifyOutcome classifyInParts(const LineTable& reference, const LineTable& newTable,
                                ClassLists& lists, Workers workers, const HashKeys& keys,
                                const PairingShape& shape, SpareMemory spare, bool* collided) {
  if (collided != nullptr) *collided = false;
  PairingEnd end = PairingEnd::gaveUp;
  try {
    const ClassifyOutcome outcome =
        pairInParts(reference, newTable, lists, workers, keys, end, shape, &spare);
    if (end == PairingEnd::done) {
      releaseSpare(spare);
      return outcome;
    }
  } catch (const std::bad_alloc&) {
    if (end == PairingEnd::done) {
      releaseSpare(spare);
      return classifyFailure(ENOMEM);
    }
  }
  // Without memory for the bookkeeping, or where two texts share a hash,
  // the one-table form classifies the records anew.
  releaseSpare(spare);
  releaseClassLists(lists);
  if (collided != nullptr) *collided = end == PairingEnd::collision;
  return classifyInOneTable(reference, newTable, lists, keys);
}
