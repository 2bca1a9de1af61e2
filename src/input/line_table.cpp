#include "input/line_table.hpp"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/line_feeds.hpp"
#include "input/record_cut.hpp"
#include "platform/memory.hpp"
#include "platform/workers.hpp"

namespace {

bool addBlock(LineTable& table, std::uint64_t records) {
  if (table.blockCount >= kMaxRecordBlocks) {
    errno = ENOMEM;
    return false;
  }
  auto* block = static_cast<LineRecord*>(allocateBulk(records * sizeof(LineRecord)));
  if (block == nullptr) return false;
  table.blocks[table.blockCount++] = RecordBlock{block, records};
  table.nextRecord = block;
  table.blockEnd = block + records;
  return true;
}

// Doubles the pointer array and adds a block of twice the old capacity.
bool growTable(LineTable& table) {
  const std::uint64_t doubled = table.capacity * 2;
  auto* records = static_cast<LineRecord**>(
      growBulk(table.records, table.capacity * sizeof(LineRecord*), doubled * sizeof(LineRecord*)));
  if (records == nullptr) return false;
  table.records = records;
  if (!addBlock(table, doubled)) {
    // The grown array stays; the capacity does not change.
    return false;
  }
  table.capacity = doubled;
  return true;
}

// The length of the record from `from` to its line feed at `lineFeed`; with
// `returns`, a carriage return right before the line feed is left out.
inline std::uint64_t lineLength(const char* bytes, std::uint64_t from, std::uint64_t lineFeed,
                                bool returns) {
  const std::uint64_t length = lineFeed - from;
  return returns && length != 0 && bytes[lineFeed - 1] == '\r' ? length - 1 : length;
}

// The cut on one thread, under every grouping. Grows the table by doubling
// as the records come.
GrowthFailure cutInOrder(LineTable& table, char* bytes, std::uint64_t byteCount,
                         std::uint64_t headerOffset, const Grouping& grouping,
                         const LineFeedSearch& search, bool returns) {
  GrowthFailure failure;
  table.count = 0;
  table.inOrder = nullptr;
  char* const body = bytes + headerOffset;
  const std::uint64_t count = headerOffset < byteCount ? byteCount - headerOffset : 0;
  RecordCut cut = startRecordCut(grouping);
  LineFeedScanner scanner(body, count, search);
  auto firstLineFeed = [&scanner](std::uint64_t from) { return scanner.next(from); };
  const std::uint64_t first = cut.firstNumber;
  const auto room = [&](std::uint64_t number) {
    if (number > kMostRecordNumber) {
      // Past the numbers a record holds: the cut stops rather than number
      // the record wrongly.
      failure.happened = true;
      failure.tooManyRecords = true;
      failure.error = EOVERFLOW;
      return false;
    }
    if (number - first + 1 == table.capacity && !growTable(table)) {
      failure.happened = true;
      failure.error = errno;
      return false;
    }
    return true;
  };
  cutRecords(cut, body, count, 0, true, firstLineFeed, room,
             [&](std::uint64_t number, char* text, std::uint64_t length) {
               // A record that a line feed ends (not the rest of the text).
               if (returns && text + length < body + count) {
                 length = lineLength(text, 0, length, true);
               }
               LineRecord* record = table.nextRecord++;
               table.records[number - first] = record;
               *record = makeRecord(static_cast<std::uint32_t>(number), length, text);
             });
  table.count = cut.records;
  return failure;
}

// The cut of a text of one-line records on several threads. The text is split
// into pieces at arbitrary bytes; a piece owns the records whose line feed
// lies in it. A first pass counts the line feeds of every piece, which gives
// each piece the number and the start of its first record; the second pass
// makes the records. Each piece writes only its own records
// and reads only its own bytes.
struct Piece {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t lineFeeds = 0;
  std::uint64_t lastLineFeed = 0;  // when it has any
  std::uint64_t firstRecord = 0;   // index of the record its first line feed ends
  std::uint64_t firstStart = 0;    // where that record starts
};

constexpr std::uint64_t kMaxPieces = kMostCutPieces;

// The number of set bits. std::popcount becomes a library call where the
// processor is not known to count bits itself (the x86-64 baseline); this is
// the same count in a few inline operations.
std::uint64_t countBits(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return (x * 0x0101010101010101u) >> 56;
}

// The masks of a piece's blocks are taken a run at a time, small enough to
// stay in the first-level cache beside the run's bytes.
constexpr std::size_t kRunBlocks = 64;

// Walks the line feeds of bytes [begin, end) a block at a time: `block(at,
// mask)` gets the mask of the bytes from `at` on, bit k set when byte at + k
// is a line feed (the last block may be shorter than 64 bytes; its mask has
// bits only for bytes before `end`).
template <class Block>
void walkMasks(const LineFeedSearch& search, const char* bytes, std::uint64_t begin,
               std::uint64_t end, Block&& block) {
  std::uint64_t at = begin;
  std::uint64_t masks[kRunBlocks];
  while (at + 64 <= end) {
    const std::uint64_t left = (end - at) / 64;
    const std::size_t blocks = left < kRunBlocks ? static_cast<std::size_t>(left) : kRunBlocks;
    search.masks(bytes + at, blocks, masks);
    for (std::size_t b = 0; b < blocks; ++b, at += 64) block(at, masks[b]);
  }
  if (at < end) {
    std::uint64_t mask = 0;
    for (std::uint64_t i = at; i < end; ++i) {
      if (bytes[i] == '\n') mask |= std::uint64_t{1} << (i - at);
    }
    block(at, mask);
  }
}

void countLineFeeds(const LineFeedSearch& search, const char* bytes, Piece& piece) {
  std::uint64_t count = 0;
  std::uint64_t lastBlock = 0;
  std::uint64_t lastMask = 0;
  walkMasks(search, bytes, piece.begin, piece.end, [&](std::uint64_t at, std::uint64_t mask) {
    if (mask != 0) {
      count += countBits(mask);
      lastBlock = at;
      lastMask = mask;
    }
  });
  if (lastMask != 0) {
    piece.lastLineFeed = lastBlock + 63 - static_cast<std::uint64_t>(std::countl_zero(lastMask));
  }
  piece.lineFeeds = count;
}

// Where the cut stands: the next record and where its text starts.
struct CutPosition {
  std::uint64_t n = 0;
  std::uint64_t from = 0;
};

// Makes the records that the line feeds of one block end (`mask` of the
// bytes from `at` on), below record `limit`: record n goes to records[n],
// numbered first + n, and with `hashes` the hash of its text under `keys`
// to hashes[n], while the text is still in the cache. The position is
// taken and given as a copy, which the stores of records and hashes
// cannot reach: it stays in registers.
inline CutPosition cutBlockRecords(const char* bytes, std::uint64_t at, std::uint64_t mask,
                                   CutPosition position, std::uint64_t limit, LineRecord* records,
                                   std::uint64_t first, std::uint64_t* hashes, const HashKeys& keys,
                                   bool returns) {
  std::uint64_t n = position.n;
  std::uint64_t from = position.from;
  for (; mask != 0 && n < limit; mask &= mask - 1) {
    const std::uint64_t lineFeed = at + static_cast<std::uint64_t>(std::countr_zero(mask));
    const std::uint64_t length = lineLength(bytes, from, lineFeed, returns);
    records[n] = makeRecord(static_cast<std::uint32_t>(first + n), length, bytes + from);
    if (hashes != nullptr) hashes[n] = hashLine(keys, bytes + from, length);
    from = lineFeed + 1;
    ++n;
  }
  return CutPosition{n, from};
}

// Makes the records the line feeds of the piece end: record k goes to
// records[k], numbered first + k, and with `keys` the hash of its text to
// hashes[k], while the text is still in the cache. A text that changed
// since its line feeds were counted (a mapped file written under the run,
// which the run then reports) makes no more records than were counted.
void cutPiece(const LineFeedSearch& search, const char* bytes, const Piece& piece,
              LineRecord* records, std::uint64_t first, std::uint64_t* hashes, const HashKeys* keys,
              bool returns) {
  const std::uint64_t limit = piece.firstRecord + piece.lineFeeds;
  const HashKeys hashKeys = keys != nullptr ? *keys : HashKeys{};
  CutPosition position{piece.firstRecord, piece.firstStart};
  walkMasks(search, bytes, piece.begin, piece.end, [&](std::uint64_t at, std::uint64_t mask) {
    position = cutBlockRecords(bytes, at, mask, position, limit, records, first, hashes, hashKeys,
                               returns);
  });
}

// Room for the hashes of `records` records (and kSpareHashes words behind
// them) in the pointer array's block, which a table in order does not use
// otherwise; null when the block cannot grow that far.
std::uint64_t* makeHashRoom(LineTable& table, std::uint64_t records) {
  static_assert(sizeof(LineRecord*) == sizeof(std::uint64_t));
  const std::uint64_t words = records + kSpareHashes;
  if (table.capacity < words) {
    void* grown = growBulk(table.records, tableArrayBytes(table), words * sizeof(LineRecord*));
    if (grown == nullptr) return nullptr;
    table.records = static_cast<LineRecord**>(grown);
    table.capacity = words;
  }
  return reinterpret_cast<std::uint64_t*>(table.records);
}

// Room for `records` more records in one block: the rest of the newest
// block when it is large enough, else a new block. The records lie there in
// file order, so that they need no pointers: the pointer array stays as it
// is, and no page of it is written. False when the block cannot be had; the
// table is then as before.
bool makeRoom(LineTable& table, std::uint64_t records) {
  if (static_cast<std::uint64_t>(table.blockEnd - table.nextRecord) >= records) return true;
  return addBlock(table, records);
}

enum class PieceCut { done, noRoom, tooManyRecords };

// The cut in pieces on one worker: the text is read once, its records made
// (and hashed with `keys`) as its line feeds are found, into a block of its
// own that grows as they come, by moving its pages rather than copying
// them; the hashes grow alike in a block that takes the pointer array's
// place once the cut is done. The outcomes are those of cutInPieces.
PieceCut cutInOnePass(LineTable& table, const char* bytes, std::uint64_t byteCount,
                      std::uint64_t headerOffset, const LineFeedSearch& search,
                      const HashKeys* keys, bool returns) {
  if (table.blockCount >= kMaxRecordBlocks) return PieceCut::noRoom;
  const std::uint64_t L = byteCount;
  const std::uint64_t H = headerOffset;
  // Room for lines of 64 bytes; fewer bytes a line make it grow.
  std::uint64_t capacity = (L - H) / 64 + 256;
  auto* records = static_cast<LineRecord*>(allocateBulk(capacity * sizeof(LineRecord)));
  if (records == nullptr) return PieceCut::noRoom;
  // The hashes' block holds kSpareHashes words more than records.
  const auto hashBytes = [](std::uint64_t room) {
    return (room + kSpareHashes) * sizeof(std::uint64_t);
  };
  auto* hashes =
      keys != nullptr ? static_cast<std::uint64_t*>(allocateBulk(hashBytes(capacity))) : nullptr;
  HashKeys hashKeys;
  if (keys != nullptr) hashKeys = *keys;
  const std::uint64_t number = firstRecordNumber();
  const std::uint64_t mostRecords = kMostRecordNumber - (number - 1);
  bool stopped = false;  // no room for more records, or too many of them
  std::uint64_t k = 0;
  std::uint64_t start = H;
  walkMasks(search, bytes, H, L, [&](std::uint64_t at, std::uint64_t mask) {
    if (stopped) return;
    // A block ends at most 64 records; one more may take the rest of the text.
    if (k + 65 > capacity) {
      const std::uint64_t doubled = capacity * 2;
      void* grown = growBulk(records, capacity * sizeof(LineRecord), doubled * sizeof(LineRecord));
      if (grown == nullptr || k > mostRecords) {
        stopped = true;
        return;
      }
      records = static_cast<LineRecord*>(grown);
      if (hashes != nullptr) {
        // Without room for more hashes the records go on without them.
        void* more = growBulk(hashes, hashBytes(capacity), hashBytes(doubled));
        if (more == nullptr) releaseBulk(hashes, hashBytes(capacity));
        hashes = static_cast<std::uint64_t*>(more);
      }
      capacity = doubled;
    }
    const CutPosition next =
        cutBlockRecords(bytes, at, mask, CutPosition{k, start}, ~std::uint64_t{0}, records, number,
                        hashes, hashKeys, returns);
    k = next.n;
    start = next.from;
  });
  const bool openEnd = bytes[L - 1] != '\n';
  const std::uint64_t count = k + (openEnd ? 1 : 0);
  if (stopped || count > mostRecords) {
    releaseBulk(records, capacity * sizeof(LineRecord));
    releaseBulk(hashes, hashBytes(capacity));
    return stopped && count <= mostRecords ? PieceCut::noRoom : PieceCut::tooManyRecords;
  }
  if (openEnd) {
    // No line feed ends the last record: it takes the rest of the text.
    records[k] = makeRecord(static_cast<std::uint32_t>(number + k), L - start, bytes + start);
    if (hashes != nullptr) hashes[k] = hashLine(hashKeys, bytes + start, L - start);
  }
  table.blocks[table.blockCount++] = RecordBlock{records, capacity};
  table.nextRecord = records + count;
  table.blockEnd = records + capacity;
  table.count = count;
  table.inOrder = records;
  if (hashes != nullptr) {
    // Records in order need no pointers: the hashes take the array's place.
    releaseBulk(table.records, tableArrayBytes(table));
    static_assert(sizeof(LineRecord*) == sizeof(std::uint64_t));
    table.records = reinterpret_cast<LineRecord**>(hashes);
    table.capacity = capacity + kSpareHashes;
    table.hashes = hashes;
    table.hashKeys = hashKeys;
  }
  return PieceCut::done;
}

// noRoom, with the table untouched, when the room for the records cannot be
// had; tooManyRecords, with the table untouched too, when the last record
// would be numbered beyond kMostRecordNumber.
PieceCut cutInPieces(LineTable& table, const char* bytes, std::uint64_t byteCount,
                     std::uint64_t headerOffset, Workers workers, const LineFeedSearch& search,
                     const HashKeys* keys, const KnownLineFeeds* known, bool returns) {
  const std::uint64_t L = byteCount;
  const std::uint64_t H = headerOffset;
  const std::uint64_t body = L - H;
  Workers threads = workers;
  if (threads.count > kMaxWorkers) threads.count = kMaxWorkers;
  if (threads.count <= 1) {
    return cutInOnePass(table, bytes, byteCount, headerOffset, search, keys, returns);
  }
  std::uint64_t pieceCount = std::uint64_t{kPiecesPerWorker} * threads;
  if (pieceCount > body) pieceCount = body;
  std::array<Piece, kMaxPieces> pieces;
  for (std::uint64_t i = 0; i < pieceCount; ++i) {
    pieces[i].begin = H + splitPoint(body, pieceCount, i);
    if (i > 0) pieces[i - 1].end = pieces[i].begin;
  }
  pieces[pieceCount - 1].end = L;

  if (known != nullptr && known->pieces == pieceCount && known->bytes == L && H == 0) {
    // A scan before the cut counted them, split alike.
    for (std::uint64_t i = 0; i < pieceCount; ++i) {
      pieces[i].lineFeeds = known->lineFeeds[i];
      pieces[i].lastLineFeed = known->last[i];
    }
  } else {
    runParts(threads, pieceCount,
             [&](std::uint64_t i) { countLineFeeds(search, bytes, pieces[i]); });
  }

  // A record starts at the header offset and behind every line feed but one
  // in the last byte; the last record ends at a line feed or at the end.
  std::uint64_t lineFeeds = 0;
  std::uint64_t start = H;
  for (std::uint64_t i = 0; i < pieceCount; ++i) {
    pieces[i].firstRecord = lineFeeds;
    pieces[i].firstStart = start;
    if (pieces[i].lineFeeds > 0) {
      lineFeeds += pieces[i].lineFeeds;
      start = pieces[i].lastLineFeed + 1;
    }
  }
  const bool openEnd = bytes[L - 1] != '\n';
  const std::uint64_t records = lineFeeds + (openEnd ? 1 : 0);
  const std::uint64_t number = firstRecordNumber();
  if (records > kMostRecordNumber - (number - 1)) return PieceCut::tooManyRecords;
  if (!makeRoom(table, records)) return PieceCut::noRoom;

  // Without room for the hashes the records are cut without them.
  std::uint64_t* const hashes = keys != nullptr ? makeHashRoom(table, records) : nullptr;

  LineRecord* const first = table.nextRecord;
  runParts(threads, pieceCount, [&](std::uint64_t i) {
    cutPiece(search, bytes, pieces[i], first, number, hashes, keys, returns);
  });
  if (openEnd) {
    // No line feed ends the last record: it takes the rest of the text.
    first[lineFeeds] =
        makeRecord(static_cast<std::uint32_t>(number + lineFeeds), L - start, bytes + start);
    if (hashes != nullptr) hashes[lineFeeds] = hashLine(*keys, bytes + start, L - start);
  }
  if (hashes != nullptr) {
    table.hashes = hashes;
    table.hashKeys = *keys;
  }
  table.nextRecord = first + records;
  table.count = records;
  table.inOrder = first;
  return PieceCut::done;
}

}  // namespace

bool allocateLineTable(LineTable& table, std::uint64_t readShortfall) {
  table.capacity = readShortfall > 256 ? readShortfall : 256;
  table.records = static_cast<LineRecord**>(allocateBulk(table.capacity * sizeof(LineRecord*)));
  if (table.records == nullptr) return false;
  table.count = 0;
  return addBlock(table, table.capacity);
}

GrowthFailure buildLineTable(LineTable& table, char* bytes, std::uint64_t byteCount,
                             std::uint64_t headerOffset, const Grouping& grouping, Workers workers,
                             std::uint64_t parallelFrom, const LineFeedSearch& search,
                             const HashKeys* keys, const KnownLineFeeds* known,
                             bool returnsBeforeLineFeeds) {
  table.hashes = nullptr;
  const bool plain = recordsAreLines(grouping);
  // On one worker too: the pieces are cut one after the other, and the
  // records then lie in file order, so that the pointer array can go.
  if (plain && headerOffset + 1 < byteCount && byteCount - headerOffset >= parallelFrom) {
    switch (cutInPieces(table, bytes, byteCount, headerOffset, workers, search, keys, known,
                        returnsBeforeLineFeeds)) {
      case PieceCut::done: return GrowthFailure{};
      case PieceCut::tooManyRecords: return GrowthFailure{true, EOVERFLOW, true};
      case PieceCut::noRoom: break;
    }
  }
  return cutInOrder(table, bytes, byteCount, headerOffset, grouping, search,
                    returnsBeforeLineFeeds);
}

void releaseTableArray(LineTable& table) {
  releaseBulk(table.records, tableArrayBytes(table));
  table.records = nullptr;
  table.hashes = nullptr;
}

void releaseLineTable(LineTable& table) {
  for (int k = 0; k < table.blockCount; ++k) {
    releaseBulk(table.blocks[k].records, table.blocks[k].capacity * sizeof(LineRecord));
  }
  if (table.records != nullptr) releaseTableArray(table);
  table = LineTable{};
}
