#include "compare/one_thread_classification.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "compare/classification_steps.hpp"
#include "compare/fetch_ahead.hpp"
#include "platform/memory.hpp"

namespace {

// One distinct reference text: while the reference file is counted, its
// occurrences; while the new file is paired, the occurrences not yet paired,
// which are then the last ones in file order (12 bytes a slot).
struct Slot {
  std::uint32_t tag = 0;    // upper hash bits, never 0 when used
  std::uint32_t first = 0;  // index of its first reference record
  std::uint32_t open = 0;
};

std::uint32_t tagOf(std::uint64_t hash) {
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  return tag == 0 ? 1 : tag;
}

// Hashes are computed this many records ahead of their probe, so that the
// slot is already on its way from memory.
constexpr std::uint64_t kLookAhead = 8;

}  // namespace

ClassifyOutcome classifyInOneTable(const LineTable& reference, const LineTable& newTable,
                                   ClassLists& lists, const HashKeys& keys) {
  const std::uint64_t refCount = reference.count;
  const std::uint64_t newCount = newTable.count;

  std::uint64_t slotCount = 16;
  while (slotCount < refCount + refCount / 3 + 1) slotCount <<= 1;
  const std::uint64_t slotMask = slotCount - 1;
  auto* slots = static_cast<Slot*>(allocateBulk(slotCount * sizeof(Slot)));
  if (slots == nullptr) return classifyFailure();

  auto hashOf = [keys](const LineRecord* r) { return hashLine(keys, r->text(), r->length); };

  // Count the reference file's texts. A record keeps its slot in its number
  // where that is its position + 1 (as in a whole file), up to the first
  // record numbered otherwise; from there on, the slot is looked up again.
  std::uint64_t lent = 0;
  bool lending = true;
  const auto giveBack = [&] {
    for (std::uint64_t k = 0; k < lent; ++k)
      recordAt(reference, k)->number = static_cast<std::uint32_t>(k + 1);
  };
  const auto keepSlot = [&](LineRecord* record, std::uint64_t k, std::uint64_t s) {
    lending = lending && record->number == k + 1;
    if (lending) {
      record->number = static_cast<std::uint32_t>(s);
      lent = k + 1;
    }
  };
  // The hash of a record, its slot asked for.
  const auto hashAhead = [&](const LineTable& table) {
    return [&, t = &table](std::uint64_t k) {
      const std::uint64_t h = hashOf(recordAt(*t, k));
      __builtin_prefetch(&slots[h & slotMask], 1);
      return h;
    };
  };
  const auto noText = [](std::uint64_t) {};
  const auto countText = [&](std::uint64_t k, std::uint64_t h) {
    LineRecord* record = recordAt(reference, k);
    const std::uint32_t tag = tagOf(h);
    for (std::uint64_t s = h & slotMask;; s = (s + 1) & slotMask) {
      Slot& slot = slots[s];
      if (slot.tag == 0) {
        slot = Slot{tag, static_cast<std::uint32_t>(k), 1};
        keepSlot(record, k, s);
        break;
      }
      if (slot.tag == tag && sameText(*recordAt(reference, slot.first), *record)) {
        ++slot.open;
        keepSlot(record, k, s);
        break;
      }
    }
    return true;
  };
  forTurnsTakenAhead<kLookAhead, 0>(0, refCount, hashAhead(reference), noText, countText);

  // Pair the new file's records in file order; the unpaired ones are new.
  std::uint64_t newLines = 0;
  const auto pairText = [&](std::uint64_t k, std::uint64_t h) {
    LineRecord* record = recordAt(newTable, k);
    const std::uint32_t tag = tagOf(h);
    bool paired = false;
    if (refCount > 0) {
      for (std::uint64_t s = h & slotMask;; s = (s + 1) & slotMask) {
        Slot& slot = slots[s];
        if (slot.tag == 0) break;
        if (slot.tag == tag && sameText(*recordAt(reference, slot.first), *record)) {
          if (slot.open > 0) {
            --slot.open;
            paired = true;
          }
          break;
        }
      }
    }
    record->mark = paired ? kMarkPartner : kMarkNew;
    newLines += paired ? 0 : 1;
    return true;
  };
  forTurnsTakenAhead<kLookAhead, 0>(0, newCount, hashAhead(newTable), noText, pairText);

  const std::uint64_t sameLines = newCount - newLines;
  if (!allocateList(lists.newList, newLines) ||
      !allocateList(lists.deletedList, refCount - sameLines) ||
      !allocateList(lists.sameList, sameLines)) {
    giveBack();
    return classifyFailure();
  }

  for (std::uint64_t k = 0; k < newCount; ++k) {
    LineRecord* record = recordAt(newTable, k);
    if (record->mark == kMarkNew) lists.newList.entries[lists.newList.count++] = record;
  }
  // The last `open` occurrences of a text in the reference file are
  // deleted, the others same: the file is gone through from its end, and the
  // two lists are filled from theirs.
  lists.sameList.count = sameLines;
  lists.deletedList.count = refCount - sameLines;
  std::uint64_t sameAt = lists.sameList.count;
  std::uint64_t deletedAt = lists.deletedList.count;
  // The slot of reference record k, its lent number set back.
  const auto slotOf = [&](LineRecord* record, std::uint64_t k) -> Slot& {
    if (k < lent) {
      const std::uint32_t s = record->number;
      record->number = static_cast<std::uint32_t>(k + 1);
      return slots[s];
    }
    const std::uint64_t h = hashOf(record);
    const std::uint32_t tag = tagOf(h);
    for (std::uint64_t s = h & slotMask;; s = (s + 1) & slotMask) {
      Slot& slot = slots[s];
      if (slot.tag == tag && sameText(*recordAt(reference, slot.first), *record)) return slot;
    }
  };
  for (std::uint64_t k = refCount; k-- > 0;) {
    if (k >= kLookAhead && k - kLookAhead < lent) {
      __builtin_prefetch(&slots[recordAt(reference, k - kLookAhead)->number], 1);
    }
    LineRecord* record = recordAt(reference, k);
    Slot& slot = slotOf(record, k);
    if (slot.open > 0) {
      --slot.open;
      record->mark = kMarkDeleted;
      lists.deletedList.entries[--deletedAt] = record;
    } else {
      record->mark = kMarkSame;
      lists.sameList.entries[--sameAt] = record;
    }
  }
  releaseBulk(slots, slotCount * sizeof(Slot));
  return ClassifyOutcome{};
}

namespace {

// The one-thread form for tables larger than the cache. The records of
// both files are put, by the top bits of their 64-bit hash, into pieces
// small enough that a piece's table stays in the cache; within a piece the
// records are grouped by the whole hash alone and paired in file order. The
// texts are compared afterwards, in file order: each reference record with
// the first of its group, each paired new record with the first reference
// record of its group. Where a text differs (two texts with one hash), the
// records are classified again by the one-table form, which compares texts.
//
// A piece's entries are 64-bit words in chunks of a pool, each piece's
// chunks linked in file order, so that one pass both hashes the records and
// puts them into their pieces. A word holds the record's hash until its
// piece is paired. Then, in its low half, a reference entry names the first
// reference entry of its hash, and that first entry (naming itself) holds
// in its high half how many occurrences of the hash were paired; once the
// first record is marked, its entry holds the record's index and the
// occurrences still to be same. A new entry holds whether it was paired
// and the first reference entry of its hash, and later that entry's record
// index.

// Reference records a piece is made for; the pieces' count is a power of two.
constexpr std::uint64_t kPieceRefs = 8192;
// Entries of a chunk.
constexpr std::uint64_t kChunk = 512;

struct PieceCursor {
  std::uint64_t at = 0;   // the next entry
  std::uint64_t end = 0;  // the end of its chunk
};

// One file's entries, by pieces.
struct PieceEntries {
  Bulk pool;
  std::uint64_t* words = nullptr;
  Bulk links;  // [chunk]: the next chunk of the same piece
  std::uint32_t* next = nullptr;
  std::vector<std::uint32_t> firstChunk;  // [piece]
  std::vector<std::uint64_t> count;       // [piece]
  std::vector<PieceCursor> cursor;        // [piece]
  std::uint64_t chunksUsed = 0;

  // The pool takes the pages of `spare` where it can (then `spare` is
  // empty), else fresh ones.
  bool allocate(std::uint64_t records, std::uint64_t pieces, SpareBlock& spare) {
    const std::uint64_t chunks = records / kChunk + pieces + 1;
    const std::size_t bytes = chunks * kChunk * sizeof(std::uint64_t);
    if (spare.block != nullptr) {
      void* grown = growBulk(spare.block, spare.bytes, bytes);
      if (grown != nullptr) {
        pool.block = grown;
        pool.bytes = bytes;
      } else {
        releaseBulk(spare.block, spare.bytes);
      }
      spare = SpareBlock{};
    }
    if (pool.block == nullptr && !pool.allocate(bytes)) return false;
    if (!links.allocate(chunks * sizeof(std::uint32_t))) return false;
    words = pool.as<std::uint64_t>();
    next = links.as<std::uint32_t>();
    firstChunk.assign(pieces, 0);
    count.assign(pieces, 0);
    cursor.assign(pieces, PieceCursor{});
    return true;
  }
  void put(std::uint64_t piece, std::uint64_t word) {
    PieceCursor& c = cursor[piece];
    if (c.at == c.end) {
      const auto chunk = static_cast<std::uint32_t>(chunksUsed++);
      if (count[piece] == 0) {
        firstChunk[piece] = chunk;
      } else {
        next[(c.end - 1) / kChunk] = chunk;
      }
      c.at = std::uint64_t{chunk} * kChunk;
      c.end = c.at + kChunk;
    }
    __builtin_prefetch(&words[c.at + 8], 1);
    words[c.at++] = word;
    ++count[piece];
  }
  PieceCursor start(std::uint64_t piece) const {
    const std::uint64_t at = std::uint64_t{firstChunk[piece]} * kChunk;
    return PieceCursor{at, at + kChunk};
  }
  // The index of the next entry of a piece, from its cursor.
  std::uint64_t take(PieceCursor& c) const {
    if (c.at == c.end) {
      c.at = std::uint64_t{next[(c.end - 1) / kChunk]} * kChunk;
      c.end = c.at + kChunk;
    }
    return c.at++;
  }
  // The same, when the pieces are read in turns (in file order): the
  // cache line after the entry is asked for, since that piece's turn may
  // come again only after many others.
  std::uint64_t takeInTurn(PieceCursor& c) const {
    const std::uint64_t q = take(c);
    __builtin_prefetch(&words[q + 8]);
    return q;
  }
  void rewind() {
    for (std::uint64_t p = 0; p < count.size(); ++p) cursor[p] = start(p);
  }
};

// One distinct hash of a piece's reference records.
struct PieceSlot {
  std::uint64_t hash;
  std::uint32_t first;   // index of its first reference entry + 1; 0: the slot is free
  std::uint32_t count;   // its reference records
  std::uint32_t paired;  // of them paired so far
};

// A piece's table, reused from piece to piece; grows when it fills.
struct PieceTable {
  std::vector<PieceSlot> slots;
  std::uint64_t capacity = 0;
  std::uint64_t used = 0;

  static std::uint64_t startOf(std::uint64_t hash, std::uint64_t capacity) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(hash)) * capacity) >> 32;
  }
  void reset(std::uint64_t size) {
    capacity = size;
    used = 0;
    if (slots.size() < capacity) slots.resize(capacity);
    std::memset(static_cast<void*>(slots.data()), 0, capacity * sizeof(PieceSlot));
  }
  PieceSlot* find(std::uint64_t hash) {
    for (std::uint64_t s = startOf(hash, capacity);; s = s + 1 == capacity ? 0 : s + 1) {
      PieceSlot& slot = slots[s];
      if (slot.first == 0) return nullptr;
      if (slot.hash == hash) return &slot;
    }
  }
  // Counts a reference entry of `hash` at `index`; gives the index of the
  // first reference entry with the hash.
  std::uint64_t count(std::uint64_t hash, std::uint64_t index) {
    for (std::uint64_t s = startOf(hash, capacity);; s = s + 1 == capacity ? 0 : s + 1) {
      PieceSlot& slot = slots[s];
      if (slot.first == 0) {
        slot = PieceSlot{hash, static_cast<std::uint32_t>(index + 1), 1, 0};
        if (++used * 4 > capacity * 3) grow();
        return index;
      }
      if (slot.hash == hash) {
        ++slot.count;
        return slot.first - 1;
      }
    }
  }
  void grow() {
    std::vector<PieceSlot> old(slots.begin(),
                               slots.begin() + static_cast<std::ptrdiff_t>(capacity));
    reset(2 * capacity);
    for (const PieceSlot& slot : old) {
      if (slot.first == 0) continue;
      for (std::uint64_t s = startOf(slot.hash, capacity);; s = s + 1 == capacity ? 0 : s + 1) {
        if (slots[s].first == 0) {
          slots[s] = slot;
          break;
        }
      }
      ++used;
    }
  }
};

std::uint64_t outcomeWord(std::uint32_t first, std::uint64_t upper) {
  return first | (upper << 32);
}

// Whether the pieces gave the lists, or could not (no memory, or two texts
// with one hash: the lists made so far are then to be released); throws
// std::bad_alloc when its bookkeeping cannot be had.
enum class PieceResult { done, failed, collision };

// From this many reference records on, the one-thread classification pairs
// in pieces; below it, its one table fits the cache.
constexpr std::uint64_t kPiecesFrom = 16 * kPieceRefs;

PieceResult pairInPieces(const LineTable& reference, const LineTable& newTable, ClassLists& lists,
                         const HashKeys keys, unsigned hashBits, SpareMemory& spare) {
  const std::uint64_t refCount = reference.count;
  const std::uint64_t newCount = newTable.count;
  unsigned bits = 1;
  while ((std::uint64_t{1} << bits) * kPieceRefs < refCount && bits < 16) ++bits;
  const std::uint64_t pieces = std::uint64_t{1} << bits;
  const unsigned shift = 64 - bits;

  PieceEntries sides[2];
  if (!sides[0].allocate(refCount, pieces, spare.blocks[0]) ||
      !sides[1].allocate(newCount, pieces, spare.blocks[1])) {
    return PieceResult::failed;
  }
  // Hash the records and put them into their pieces. A record keeps its
  // piece in its mark where there are at most 256 pieces; else in its
  // number where that is its position + 1 (as in a whole file), up to the
  // first record numbered otherwise; the pieces of the records from there on
  // are hashed again. Every way out sets the lent numbers back.
  const bool inMark = bits <= 8;
  const LineTable* tables[2] = {&reference, &newTable};
  std::uint64_t lent[2] = {0, 0};
  const auto giveBack = [&](int f) {
    for (std::uint64_t k = 0; k < lent[f]; ++k)
      recordAt(*tables[f], k)->number = static_cast<std::uint32_t>(k + 1);
    lent[f] = 0;
  };
  struct GiveBack {
    const decltype(giveBack)& to;
    ~GiveBack() {
      to(0);
      to(1);
    }
  } const givenBack{giveBack};
  for (int f = 0; f < 2; ++f) {
    const LineTable& table = *tables[f];
    PieceEntries& side = sides[f];
    bool lending = true;
    for (std::uint64_t k = 0; k < table.count; ++k) {
      LineRecord* record = recordAt(table, k);
      const std::uint64_t h = narrowHash(hashLine(keys, record->text(), record->length), hashBits);
      if (inMark) {
        record->mark = static_cast<std::uint8_t>(h >> shift);
      } else {
        lending = lending && record->number == k + 1;
        if (lending) {
          record->number = static_cast<std::uint32_t>(h >> 32);
          lent[f] = k + 1;
        }
      }
      side.put(h >> shift, h);
    }
  }
  // The piece of record k of file f, its lent number set back.
  const std::uint32_t upperShift = 32 - bits;
  const auto pieceOf = [&](int f, std::uint64_t k) -> std::uint64_t {
    LineRecord* record = recordAt(*tables[f], k);
    if (inMark) return record->mark;
    if (k < lent[f]) {
      const std::uint32_t upper = record->number;
      record->number = static_cast<std::uint32_t>(k + 1);
      return upper >> upperShift;
    }
    return narrowHash(hashLine(keys, record->text(), record->length), hashBits) >> shift;
  };

  // Pair each piece in its table.
  PieceEntries& refs = sides[0];
  PieceEntries& news = sides[1];
  PieceTable table;
  std::uint64_t sameLines = 0;
  for (std::uint64_t p = 0; p < pieces; ++p) {
    const std::uint64_t refsHere = refs.count[p];
    const std::uint64_t newsHere = news.count[p];
    if (refsHere == 0) {
      PieceCursor c = news.start(p);
      for (std::uint64_t j = 0; j < newsHere; ++j) news.words[news.take(c)] = 0;
      continue;
    }
    table.reset(std::min<std::uint64_t>(refsHere + refsHere / 2, 1 << 16) + 16);
    // A reference entry after the first of its hash names that first.
    PieceCursor c = refs.start(p);
    for (std::uint64_t j = 0; j < refsHere; ++j) {
      const std::uint64_t q = refs.take(c);
      const std::uint64_t first = table.count(refs.words[q], q);
      if (first != q) refs.words[q] = outcomeWord(static_cast<std::uint32_t>(first), 0);
    }
    c = news.start(p);
    for (std::uint64_t j = 0; j < newsHere; ++j) {
      const std::uint64_t q = news.take(c);
      PieceSlot* slot = table.find(news.words[q]);
      std::uint64_t word = 0;
      if (slot != nullptr && slot->paired < slot->count) {
        ++slot->paired;
        ++sameLines;
        word = outcomeWord(slot->first - 1, 1);
      }
      news.words[q] = word;
    }
    // The first entry of a hash names itself and holds how many of its
    // occurrences were paired.
    for (std::uint64_t s = 0; s < table.capacity; ++s) {
      const PieceSlot& slot = table.slots[s];
      if (slot.first != 0) refs.words[slot.first - 1] = outcomeWord(slot.first - 1, slot.paired);
    }
  }

  // Mark the reference records in file order, each checked against the
  // first record of its hash: the first `paired` occurrences of a text are
  // same, the others deleted. The first entry of a hash then holds its
  // record's index and the occurrences still to be same.
  refs.rewind();
  for (std::uint64_t k = 0; k < refCount; ++k) {
    LineRecord* record = recordAt(reference, k);
    const std::uint64_t q = refs.takeInTurn(refs.cursor[pieceOf(0, k)]);
    const std::uint64_t word = refs.words[q];
    const auto first = static_cast<std::uint32_t>(word);
    std::uint64_t& head = refs.words[first];
    if (first != q) {
      if (!sameText(*recordAt(reference, static_cast<std::uint32_t>(head)), *record)) {
        return PieceResult::collision;
      }
    } else {
      head = outcomeWord(static_cast<std::uint32_t>(k), word >> 32);
    }
    const bool same = (head >> 32) != 0;
    head -= same ? std::uint64_t{1} << 32 : 0;
    record->mark = same ? kMarkSame : kMarkDeleted;
  }
  lent[0] = 0;
  // A paired new entry takes the index of its group's first reference
  // record, piece by piece (its reference entries are then in the cache).
  for (std::uint64_t p = 0; p < pieces; ++p) {
    PieceCursor c = news.start(p);
    for (std::uint64_t j = 0; j < news.count[p]; ++j) {
      const std::uint64_t q = news.take(c);
      const std::uint64_t word = news.words[q];
      if ((word >> 32) != 0) {
        const std::uint64_t head = refs.words[static_cast<std::uint32_t>(word)];
        news.words[q] = outcomeWord(static_cast<std::uint32_t>(head), 1);
      }
    }
  }
  // The new list in file order; a paired record is checked against the
  // first reference record of its group.
  const std::uint64_t newLines = newCount - sameLines;
  if (!allocateList(lists.newList, newLines)) {
    return PieceResult::failed;
  }
  // The entry of a record is taken some records ahead and the reference
  // record it names is asked for, its text once the record is there.
  news.rewind();
  const auto takeWord = [&](std::uint64_t k) {
    const std::uint64_t q = news.takeInTurn(news.cursor[pieceOf(1, k)]);
    const std::uint64_t word = news.words[q];
    if ((word >> 32) != 0)
      __builtin_prefetch(recordAt(reference, static_cast<std::uint32_t>(word)));
    return word;
  };
  const auto fetchHead = [&](std::uint64_t word) {
    if ((word >> 32) != 0) {
      const LineRecord* head = recordAt(reference, static_cast<std::uint32_t>(word));
      fetchText(head->text(), head->length);
    }
  };
  const auto markNew = [&](std::uint64_t k, std::uint64_t word) {
    LineRecord* record = recordAt(newTable, k);
    if ((word >> 32) != 0) {
      const LineRecord* head = recordAt(reference, static_cast<std::uint32_t>(word));
      if (!sameText(*head, *record)) return false;
      record->mark = kMarkPartner;
    } else {
      record->mark = kMarkNew;
      lists.newList.entries[lists.newList.count++] = record;
    }
    return true;
  };
  if (!forTurnsTakenAhead<kRecordAhead, kTextAhead>(0, newCount, takeWord, fetchHead, markNew)) {
    return PieceResult::collision;
  }
  lent[1] = 0;
  for (PieceEntries& side : sides) {
    side.pool.release();
    side.links.release();
  }
  if (!allocateList(lists.deletedList, refCount - sameLines) ||
      !allocateList(lists.sameList, sameLines)) {
    return PieceResult::failed;
  }
  for (std::uint64_t k = 0; k < refCount; ++k) {
    LineRecord* record = recordAt(reference, k);
    ClassList& list = record->mark == kMarkSame ? lists.sameList : lists.deletedList;
    list.entries[list.count++] = record;
  }
  return PieceResult::done;
}

}  // namespace

ClassifyOutcome classifyInPieces(const LineTable& reference, const LineTable& newTable,
                                 ClassLists& lists, std::uint64_t hashSeed, unsigned hashBits,
                                 SpareMemory spare) {
  const HashKeys keys = hashKeys(hashSeed);
  PieceResult result = PieceResult::failed;
  try {
    result = pairInPieces(reference, newTable, lists, keys, hashBits, spare);
  } catch (const std::bad_alloc&) {
    result = PieceResult::failed;
  }
  releaseSpare(spare);
  if (result == PieceResult::done) return ClassifyOutcome{};
  // Without memory for the pieces, or where two texts share a hash, the
  // one-table form classifies the records anew.
  releaseClassLists(lists);
  return classifyInOneTable(reference, newTable, lists, keys);
}

ClassifyOutcome classifyOnOneThread(const LineTable& reference, const LineTable& newTable,
                                    ClassLists& lists, std::uint64_t hashSeed, SpareMemory spare) {
  // Entry indices of the pieces are 32 bits wide.
  constexpr std::uint64_t kPieceLimit = std::uint64_t{1} << 31;
  if (reference.count >= kPiecesFrom && reference.count < kPieceLimit &&
      newTable.count < kPieceLimit) {
    return classifyInPieces(reference, newTable, lists, hashSeed, 64, spare);
  }
  releaseSpare(spare);
  return classifyInOneTable(reference, newTable, lists, hashKeys(hashSeed));
}
