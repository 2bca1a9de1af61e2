#include "compare/classification.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "platform/memory.hpp"
#include "platform/random_seed.hpp"
#include "platform/workers.hpp"
#include "report/message_catalogue.hpp"
#include "report/report.hpp"

namespace {

__extension__ typedef unsigned __int128 Wide;

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint64_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The hash of a line's text under the run's keys. Out of line: inlined into
// the loops that call it, it takes their registers and costs more.
[[gnu::noinline]] std::uint64_t hashText(const HashKeys& keys, const char* p, std::uint64_t n) {
  const std::uint64_t k1 = keys.k1;
  std::uint64_t h = keys.k0 ^ mix(n ^ k1, keys.k2);
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n <= 16) {
    if (n >= 4) {
      a = (load32(p) << 32) | load32(p + ((n >> 3) << 2));
      b = (load32(p + n - 4) << 32) | load32(p + n - 4 - ((n >> 3) << 2));
    } else if (n > 0) {
      const auto byte = [&](std::uint64_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
      a = (byte(0) << 16) | (byte(n >> 1) << 8) | byte(n - 1);
    }
  } else {
    std::uint64_t i = n;
    while (i > 16) {
      h = mix(load64(p) ^ k1, load64(p + 8) ^ h);
      p += 16;
      i -= 16;
    }
    a = load64(p + i - 16);
    b = load64(p + i - 8);
  }
  return mix(k1 ^ n, mix(a ^ k1, b ^ h));
}

// One distinct text of the reference file.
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

bool sameText(const LineRecord& a, const LineRecord& b) {
  return a.length == b.length &&
         (a.length == 0 || std::memcmp(a.text, b.text, static_cast<std::size_t>(a.length)) == 0);
}

bool allocateList(ClassList& list, std::uint64_t entries) {
  list.capacity = std::max<std::uint64_t>(256, entries + 1);
  list.entries = static_cast<LineRecord**>(allocateBulk(list.capacity * sizeof(LineRecord*)));
  list.count = 0;
  return list.entries != nullptr;
}

ClassifyOutcome failed(int error = errno) {
  ClassifyOutcome outcome;
  outcome.ok = false;
  outcome.error = error;
  return outcome;
}

// Hashes are computed this many records ahead of their probe, so that the
// slot is already on its way from memory.
constexpr std::uint64_t kLookAhead = 8;
constexpr std::uint64_t kRing = 16;

}  // namespace

namespace {

ClassifyOutcome classifyOnOneThread(const LineTable& reference, const LineTable& fresh,
                                    ClassLists& lists, const HashKeys keys) {
  const std::uint64_t refCount = reference.count;
  const std::uint64_t newCount = fresh.count;

  std::uint64_t slotCount = 16;
  while (slotCount < refCount + refCount / 3 + 1) slotCount <<= 1;
  const std::uint64_t slotMask = slotCount - 1;
  auto* slots = static_cast<Slot*>(allocateBulk(slotCount * sizeof(Slot)));
  if (slots == nullptr) return failed();

  std::uint64_t hashes[kRing];
  auto hashOf = [keys](const LineRecord* r) { return hashText(keys, r->text, r->length); };

  // Count the reference file's texts; each record keeps its slot in `mark`.
  for (std::uint64_t i = 0; i < refCount + kLookAhead; ++i) {
    if (i < refCount) {
      const std::uint64_t h = hashOf(recordAt(reference, i));
      hashes[i % kRing] = h;
      __builtin_prefetch(&slots[h & slotMask], 1);
    }
    if (i < kLookAhead) continue;
    const std::uint64_t k = i - kLookAhead;
    LineRecord* record = recordAt(reference, k);
    const std::uint64_t h = hashes[k % kRing];
    const std::uint32_t tag = tagOf(h);
    for (std::uint64_t s = h & slotMask;; s = (s + 1) & slotMask) {
      Slot& slot = slots[s];
      if (slot.tag == 0) {
        slot = Slot{tag, static_cast<std::uint32_t>(k), 1};
        record->mark = static_cast<std::uint32_t>(s);
        break;
      }
      if (slot.tag == tag && sameText(*recordAt(reference, slot.first), *record)) {
        ++slot.open;
        record->mark = static_cast<std::uint32_t>(s);
        break;
      }
    }
  }

  // Pair the new file's records in file order; the unpaired ones are new.
  std::uint64_t newLines = 0;
  for (std::uint64_t i = 0; i < newCount + kLookAhead; ++i) {
    if (i < newCount) {
      const std::uint64_t h = hashOf(recordAt(fresh, i));
      hashes[i % kRing] = h;
      __builtin_prefetch(&slots[h & slotMask], 1);
    }
    if (i < kLookAhead) continue;
    const std::uint64_t k = i - kLookAhead;
    LineRecord* record = recordAt(fresh, k);
    const std::uint64_t h = hashes[k % kRing];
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
    record->mark = paired ? 0 : '+';
    newLines += paired ? 0 : 1;
  }

  const std::uint64_t sameLines = newCount - newLines;
  if (!allocateList(lists.newList, newLines)) return failed();
  if (!allocateList(lists.deletedList, refCount - sameLines)) return failed();
  if (!allocateList(lists.sameList, sameLines)) return failed();

  for (std::uint64_t k = 0; k < newCount; ++k) {
    LineRecord* record = recordAt(fresh, k);
    if (record->mark == '+') lists.newList.entries[lists.newList.count++] = record;
  }
  // The last `open` occurrences of a text in the reference file are
  // deleted, the others same: the file is gone through from its end, and the
  // two lists are filled from theirs.
  lists.sameList.count = sameLines;
  lists.deletedList.count = refCount - sameLines;
  std::uint64_t sameAt = lists.sameList.count;
  std::uint64_t deletedAt = lists.deletedList.count;
  for (std::uint64_t k = refCount; k-- > 0;) {
    if (k >= kLookAhead) __builtin_prefetch(&slots[recordAt(reference, k - kLookAhead)->mark], 1);
    LineRecord* record = recordAt(reference, k);
    Slot& slot = slots[record->mark];
    if (slot.open > 0) {
      --slot.open;
      record->mark = '-';
      lists.deletedList.entries[--deletedAt] = record;
    } else {
      record->mark = ' ';
      lists.sameList.entries[--sameAt] = record;
    }
  }
  releaseBulk(slots, slotCount * sizeof(Slot));
  return ClassifyOutcome{};
}

// Asks for the cache lines of a text (up to three; the rest follows while
// the first are compared).
void fetchText(const char* text, std::uint64_t length) {
  __builtin_prefetch(text);
  if (length > 48) __builtin_prefetch(text + 64);
  if (length > 112) __builtin_prefetch(text + 128);
}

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
// piece is paired, then the index of its group's first reference entry and
// the outcome (1 same or paired, 0 not), and, once the reference record is
// marked, that record's number in the file instead of the outcome.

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

  bool allocate(std::uint64_t records, std::uint64_t pieces) {
    const std::uint64_t chunks = records / kChunk + pieces + 1;
    if (!pool.allocate(chunks * kChunk * sizeof(std::uint64_t))) return false;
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
    std::vector<PieceSlot> old(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(capacity));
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

std::uint64_t outcomeWord(std::uint32_t first, std::uint64_t upper) { return first | (upper << 32); }

// Whether the pieces gave the lists, or could not (no memory, or two texts
// with one hash: the lists made so far are then to be released); throws
// std::bad_alloc when its bookkeeping cannot be had.
enum class PieceResult { done, failed, collision };

// From this many reference records on, the one-thread classification pairs
// in pieces; below it, its one table fits the cache.
constexpr std::uint64_t kPiecesFrom = 16 * kPieceRefs;

PieceResult pairInPieces(const LineTable& reference, const LineTable& fresh, ClassLists& lists,
                         const HashKeys keys, unsigned hashBits) {
  const std::uint64_t refCount = reference.count;
  const std::uint64_t newCount = fresh.count;
  unsigned bits = 1;
  while ((std::uint64_t{1} << bits) * kPieceRefs < refCount && bits < 16) ++bits;
  const std::uint64_t pieces = std::uint64_t{1} << bits;
  const unsigned shift = 64 - bits;

  PieceEntries sides[2];
  if (!sides[0].allocate(refCount, pieces) || !sides[1].allocate(newCount, pieces)) {
    return PieceResult::failed;
  }
  // Hash the records and put them into their pieces; a record keeps the
  // upper half of its hash (its piece) in its mark.
  for (int f = 0; f < 2; ++f) {
    const LineTable& table = f == 0 ? reference : fresh;
    PieceEntries& side = sides[f];
    for (std::uint64_t k = 0; k < table.count; ++k) {
      LineRecord* record = recordAt(table, k);
      std::uint64_t h = hashText(keys, record->text, record->length);
      // A narrowed hash is spread over all bits again (odd factor: equal
      // stays equal, different stays different).
      if (hashBits < 64) h = (h & ((std::uint64_t{1} << hashBits) - 1)) * 0x9e3779b97f4a7c15;
      record->mark = static_cast<std::uint32_t>(h >> 32);
      side.put(h >> shift, h);
    }
  }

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
  const std::uint32_t markShift = 32 - bits;
  for (std::uint64_t k = 0; k < refCount; ++k) {
    LineRecord* record = recordAt(reference, k);
    const std::uint64_t q = refs.takeInTurn(refs.cursor[record->mark >> markShift]);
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
    record->mark = same ? ' ' : '-';
  }
  // A paired new entry takes the index of its group's first reference
  // record, piece by piece (its reference entries are then in the cache).
  for (std::uint64_t p = 0; p < pieces; ++p) {
    PieceCursor c = news.start(p);
    for (std::uint64_t j = 0; j < news.count[p]; ++j) {
      const std::uint64_t q = news.take(c);
      const std::uint64_t word = news.words[q];
      if ((word >> 32) != 0) news.words[q] = outcomeWord(static_cast<std::uint32_t>(refs.words[static_cast<std::uint32_t>(word)]), 1);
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
  constexpr std::uint64_t kWordAhead = 16;
  constexpr std::uint64_t kTextAhead = 8;
  std::uint64_t ring[kWordAhead];
  news.rewind();
  auto takeWord = [&](std::uint64_t k) {
    const std::uint64_t q = news.takeInTurn(news.cursor[recordAt(fresh, k)->mark >> markShift]);
    const std::uint64_t word = news.words[q];
    ring[k % kWordAhead] = word;
    if ((word >> 32) != 0) __builtin_prefetch(recordAt(reference, static_cast<std::uint32_t>(word)));
  };
  for (std::uint64_t k = 0; k < newCount && k < kWordAhead; ++k) takeWord(k);
  for (std::uint64_t k = 0; k < newCount; ++k) {
    if (k + kTextAhead < newCount) {
      const std::uint64_t ahead = ring[(k + kTextAhead) % kWordAhead];
      if ((ahead >> 32) != 0) {
        const LineRecord* head = recordAt(reference, static_cast<std::uint32_t>(ahead));
        fetchText(head->text, head->length);
      }
    }
    LineRecord* record = recordAt(fresh, k);
    const std::uint64_t word = ring[k % kWordAhead];
    if ((word >> 32) != 0) {
      const LineRecord* head = recordAt(reference, static_cast<std::uint32_t>(word));
      if (!sameText(*head, *record)) return PieceResult::collision;
      record->mark = 0;
    } else {
      record->mark = '+';
      lists.newList.entries[lists.newList.count++] = record;
    }
    if (k + kWordAhead < newCount) takeWord(k + kWordAhead);
  }
  for (PieceEntries& side : sides) {
    side.pool.release();
    side.links.release();
  }
  if (!allocateList(lists.deletedList, refCount - sameLines) || !allocateList(lists.sameList, sameLines)) {
    return PieceResult::failed;
  }
  for (std::uint64_t k = 0; k < refCount; ++k) {
    LineRecord* record = recordAt(reference, k);
    ClassList& list = record->mark == ' ' ? lists.sameList : lists.deletedList;
    list.entries[list.count++] = record;
  }
  return PieceResult::done;
}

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
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(hash << partBits)) * slotCount) >> 32;
}


// One file's side of the parallel classification.
struct Side {
  const LineTable* table = nullptr;
  std::uint32_t* entries = nullptr;      // grouped by part, file order within a part
  std::uint64_t ranges = 0;
  std::vector<std::uint64_t> counts;     // [range][part]: records of a range in a part
  std::vector<std::uint64_t> cursors;    // [range][part]: first entry of those records
  std::vector<std::uint64_t> partStart;  // [part], and the end behind the last part
  std::uint64_t rangeBegin(std::uint64_t r) const { return splitPoint(table->count, ranges, r); }
};

constexpr std::uint64_t kMaxParts = 4 * kMaxWorkers;

ClassifyOutcome classifyInParts(const LineTable& reference, const LineTable& fresh,
                                ClassLists& lists, Workers workers, const HashKeys keys,
                                bool& done) {
  done = false;
  if (workers.count > kMaxWorkers) workers.count = kMaxWorkers;
  std::uint64_t partBits = 1;
  while ((std::uint64_t{1} << partBits) < 4 * std::uint64_t{workers}) ++partBits;
  const std::uint64_t parts = std::uint64_t{1} << partBits;
  // A record's word is the low half of its hash; its top bits name its part.
  const unsigned partShift = static_cast<unsigned>(32 - partBits);
  const auto inPart = static_cast<unsigned>(partBits);

  Side sides[2];
  Bulk entryBlocks[2];
  for (int f = 0; f < 2; ++f) {
    Side& side = sides[f];
    side.table = f == 0 ? &reference : &fresh;
    side.ranges = 4 * std::uint64_t{workers};
    side.counts.assign(side.ranges * parts, 0);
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
    std::uint64_t* counts = &side.counts[r * parts];
    const LineTable& table = *side.table;
    const std::uint64_t end = side.rangeBegin(r + 1);
    for (std::uint64_t k = side.rangeBegin(r); k < end; ++k) {
      LineRecord* record = recordAt(table, k);
      const auto word = static_cast<std::uint32_t>(hashText(keys, record->text, record->length));
      record->mark = word;
      ++counts[word >> partShift];
    }
  });
  for (int f = 0; f < 2; ++f) {
    Side& side = sides[f];
    if (!entryBlocks[f].allocate((side.table->count + 1) * sizeof(std::uint32_t))) return ClassifyOutcome{};
    side.entries = entryBlocks[f].as<std::uint32_t>();
    std::uint64_t at = 0;
    for (std::uint64_t p = 0; p < parts; ++p) {
      side.partStart[p] = at;
      for (std::uint64_t r = 0; r < side.ranges; ++r) {
        side.cursors[r * parts + p] = at;
        at += side.counts[r * parts + p];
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
    slotStart[p + 1] = slotStart[p] + refs + refs / 3 + 16;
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
    auto newRecord = [&](std::uint64_t index) { return recordAt(fresh, index); };
    auto startOf = [&](const LineRecord* record) { return startSlot(record->mark, inPart, slotCount); };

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
  done = true;

  std::uint64_t sameLines = 0;
  for (const std::uint64_t paired : pairedInPart) sameLines += paired;
  const std::uint64_t newLines = fresh.count - sameLines;
  const std::uint64_t deletedLines = reference.count - sameLines;
  if (!allocateList(lists.newList, newLines)) return failed();
  if (!allocateList(lists.deletedList, deletedLines)) return failed();
  if (!allocateList(lists.sameList, sameLines)) return failed();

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

}  // namespace

void releaseClassList(ClassList& list) {
  releaseBulk(list.entries, list.capacity * sizeof(LineRecord*));
  list = ClassList{};
}

void releaseClassLists(ClassLists& lists) {
  for (ClassList* list : {&lists.newList, &lists.deletedList, &lists.sameList}) {
    releaseClassList(*list);
  }
}

HashKeys hashKeys(std::uint64_t seed) {
  HashKeys keys;
  keys.k0 = nextSplitMix(seed);
  keys.k1 = nextSplitMix(seed);
  keys.k2 = nextSplitMix(seed);
  return keys;
}

std::uint64_t hashLine(const HashKeys& keys, const char* text, std::uint64_t length) {
  return hashText(keys, text, length);
}

ClassifyOutcome classifyInPieces(const LineTable& reference, const LineTable& fresh,
                                 ClassLists& lists, std::uint64_t hashSeed, unsigned hashBits) {
  const HashKeys keys = hashKeys(hashSeed);
  PieceResult result = PieceResult::failed;
  try {
    result = pairInPieces(reference, fresh, lists, keys, hashBits);
  } catch (const std::bad_alloc&) {
    result = PieceResult::failed;
  }
  if (result == PieceResult::done) return ClassifyOutcome{};
  // Without memory for the pieces, or where two texts share a hash, the
  // one-table form classifies the records anew.
  releaseClassLists(lists);
  return classifyOnOneThread(reference, fresh, lists, keys);
}

ClassifyOutcome classify(const LineTable& reference, const LineTable& fresh, ClassLists& lists,
                         Workers workers, std::uint64_t hashSeed) {
  const HashKeys keys = hashKeys(hashSeed);
  // Slot positions and counts of the parallel form are 32 bits wide, as
  // line numbers are.
  constexpr std::uint64_t kIndexLimit = std::uint64_t{1} << 32;
  if (workers > 1 && reference.count < kIndexLimit && fresh.count < kIndexLimit) {
    // Without memory for its bookkeeping the parallel form leaves the work
    // to the one-thread form, which sets every mark anew.
    bool done = false;
    try {
      const ClassifyOutcome outcome = classifyInParts(reference, fresh, lists, workers, keys, done);
      if (done) return outcome;
    } catch (const std::bad_alloc&) {
      if (done) return failed(ENOMEM);
    }
  }
  constexpr std::uint64_t kPieceLimit = std::uint64_t{1} << 31;
  if (reference.count >= kPiecesFrom && reference.count < kPieceLimit && fresh.count < kPieceLimit) {
    return classifyInPieces(reference, fresh, lists, hashSeed);
  }
  return classifyOnOneThread(reference, fresh, lists, keys);
}

ClassLists classifyLines(Report& report, LineTable& reference, LineTable& fresh,
                         WorkerPool& pool) {
  // Below this many records the threads cost more than they save.
  constexpr std::uint64_t kRecordsForWorkers = 200000;
  const Workers workers =
      reference.count + fresh.count >= kRecordsForWorkers ? Workers(pool) : Workers(1);
  // Records that lie in file order need no pointer array: it goes before
  // the classification takes its memory.
  if (reference.inOrder != nullptr) releaseTableArray(reference);
  if (fresh.inOrder != nullptr) releaseTableArray(fresh);
  // A seed of its own for every run: no input can be made whose lines crowd
  // into a few slots of the hash tables.
  ClassLists lists;
  const ClassifyOutcome outcome = classify(reference, fresh, lists, workers, randomSeed());
  if (!outcome.ok) {
    printMessage(report, kMessageNoMemory);
    consolePrintf(report.console, kTextErrorNumber, outcome.error);
    endRun(report, kStatusNoMemory);
  }
  releaseTableArray(reference);
  releaseTableArray(fresh);
  return lists;
}
