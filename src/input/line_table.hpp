// Line table: a loaded text cut into records, which point into it. A record is normally
// one line; "/M", "/M:" and "/M#:" make records of several lines. Records live
// in bulk blocks at fixed addresses; the table is an array of pointers, or,
// when the records lie in file order one behind the other, their first.
// Takes a text, its header offset and the grouping; gives its line table.
#ifndef INPUT_LINE_TABLE_HPP
#define INPUT_LINE_TABLE_HPP

#include <cassert>
#include <cstdint>
#include <optional>
#include <string_view>

#include "input/line_hash.hpp"
#include "platform/line_feed_search.hpp"
#include "platform/workers.hpp"
#include "settings/settings.hpp"

// 16 bytes: the text's address is kept in 48 bits, as user-space addresses
// on x86-64 and arm64 are below 2^48 (Linux maps memory above that only
// where a mapping asks for such an address, which this program never does);
// lengths are 40 bits (lines of up to 1 TiB). The address is read and set by
// text() and setText().
//
// While the classification runs it borrows `number` and `textLow` of some
// records for its bookkeeping (text() of such a record then points
// elsewhere) and sets them back before it returns, on every way out. The
// borrowing is defined in one place, RecordLoan
// (classification/record_loan.hpp); nothing else writes these fields of a
// built table. `mark` is the classification's outcome.
struct LineRecord {
  std::uint32_t number = 0;   // position in file order, from 1
  std::uint32_t textLow = 0;  // the lower 32 bits of the text's address
  // Bytes of text. Nothing marks the end in the text: the byte behind it is
  // the line feed, the next record's first byte or none at all. Readers
  // take the text as ending at its first zero byte (see InputText's
  // zeroBytesInside), but never read past `length`.
  std::uint64_t length : 40 = 0;
  // A memory location of its own: a worker marks its records while others
  // read the length and text of the same records.
  std::uint8_t mark = 0;       // one of the kMark... values; set by the classification
  std::uint16_t textHigh = 0;  // the address's bits 32 to 47

  // The first byte, inside the file's buffer.
  const char* text() const {
    return reinterpret_cast<const char*>(std::uintptr_t{textLow} |
                                         (static_cast<std::uintptr_t>(textHigh) << 32));
  }
  void setText(const char* at) {
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    assert(address >> 48 == 0);
    textLow = static_cast<std::uint32_t>(address);
    textHigh = static_cast<std::uint16_t>(address >> 32);
  }
};
static_assert(sizeof(void*) == 8 && sizeof(LineRecord) == 16);

// The marks the classification sets. The first three are written into the
// results as the entries' prefix ("%c%c" of a format).
inline constexpr std::uint8_t kMarkNew = '+';      // a new-file record without partner
inline constexpr std::uint8_t kMarkDeleted = '-';  // a reference record without partner
inline constexpr std::uint8_t kMarkSame = ' ';     // a reference record with a partner
inline constexpr std::uint8_t kMarkPartner = 0;    // a new-file record with a partner (no list)

// Texts of up to 1 TiB: a longer one could not be held in memory anyway.
inline constexpr std::uint64_t kLengthMask = (std::uint64_t{1} << 40) - 1;

// The highest number a record in memory holds. A text with more records
// (or, where the count starts elsewhere, with a higher number) is compared
// by way of spill files, which number records in 64 bits.
inline constexpr std::uint64_t kMostRecordNumber = 0xFFFFFFFFu;

// The records of one text that a line table can number when the count
// starts at `firstNumber`: its numbers go up to kMostRecordNumber at most.
inline constexpr std::uint64_t recordNumberRoom(std::uint64_t firstNumber) {
  const std::uint64_t before = firstNumber - 1;
  return before < kMostRecordNumber ? kMostRecordNumber - before : 0;
}

// A record of `number`, `length` and `text`, unmarked.
inline LineRecord makeRecord(std::uint32_t number, std::uint64_t length, const char* text) {
  LineRecord record;
  record.number = number;
  record.length = length & kLengthMask;
  record.setText(text);
  return record;
}

struct RecordBlock {
  LineRecord* records = nullptr;
  std::uint64_t capacity = 0;
};

inline constexpr int kMaxRecordBlocks = 64;

struct LineTable {
  LineRecord** records = nullptr;  // file order, unless inOrder is set
  // When set, record k is inOrder[k]: the records lie in file order in one
  // block, and the pointer array holds none of them (read them by recordAt).
  LineRecord* inOrder = nullptr;
  std::uint64_t count = 0;
  std::uint64_t capacity = 0;
  RecordBlock blocks[kMaxRecordBlocks];
  int blockCount = 0;
  LineRecord* nextRecord = nullptr;  // next free record of the newest block
  LineRecord* blockEnd = nullptr;
  // When set, the hash of record k's text under `hashKeys` is hashes[k],
  // made by the cut while the text was at hand. The hashes lie in the
  // pointer array's block (whose pointers a table in order does not use),
  // and go with it.
  std::uint64_t* hashes = nullptr;
  HashKeys hashKeys;
};

// Record k of a table in file order.
inline LineRecord* recordAt(const LineTable& table, std::uint64_t k) {
  return table.inOrder != nullptr ? table.inOrder + k : table.records[k];
}

// Allocates the first pointer array and record block: capacity = the greater
// of 256 and `readShortfall`. False (errno set) when either fails.
bool allocateLineTable(LineTable& table, std::uint64_t readShortfall);

struct GrowthFailure {
  bool happened = false;
  int error = 0;
  // The text has a record beyond kMostRecordNumber: the cut stopped at the
  // latest there, the table holds at most the records before it (error is
  // EOVERFLOW).
  bool tooManyRecords = false;
};

// From this many bytes after the header on, a text of one-line records is cut
// by several workers; below it, starting the threads costs more than they save.
inline constexpr std::uint64_t kParallelCutBytes = std::uint64_t{4} << 20;

// The pieces the cut in pieces splits a text into: a few a worker, so that
// a worker held up by the machine delays its share only by a small piece.
inline constexpr unsigned kPiecesPerWorker = 4;
inline constexpr std::uint64_t kMostCutPieces = std::uint64_t{kPiecesPerWorker} * kMaxWorkers;

// The line feeds of a text as a scan before the cut found them: its first
// `bytes` bytes split into `pieces` pieces at splitPoint, and for each
// piece its line feeds and the position of the last one (where it has
// any). The cut in pieces of a text without a header, split alike, takes
// them instead of counting its line feeds again.
struct KnownLineFeeds {
  std::uint64_t bytes = 0;
  std::uint64_t pieces = 0;  // 0: nothing known
  std::uint64_t lineFeeds[kMostCutPieces] = {};
  std::uint64_t last[kMostCutPieces] = {};
};

// Cuts the text from `headerOffset` on into records, writing nothing into it
// (only two or more grouping steps zero the line feeds they use up inside a
// record). A failed growth, or a record that would be
// numbered beyond kMostRecordNumber, ends the cutting early and is returned;
// the records made so far stay valid.
//
// With no grouping and at least `parallelFrom` bytes to cut, the text is cut
// in pieces on up to `workers` threads into room made for all records at
// once in one block (on one worker in one pass, into a block that grows as
// the records come); the records are the same as those of the cut in order.
// When that room cannot be had, the text is cut in order. The cut in pieces
// makes the records lie in file order (`inOrder` set) and writes no
// pointers: without `keys` the pointer array keeps its capacity, and none
// of its pages is touched. The line feeds are found by `search` (the tests
// give each kind the processor has). With `keys`, the cut in pieces also
// hashes every record's text under them into the table's `hashes`, in the
// pointer array's block, with room for kSpareHashes words behind the last;
// other cuts leave `hashes` unset. `known` (where given) tells the text's line
// feeds by pieces; should the text have changed since they were counted,
// no record is made beyond the room made for them. With
// `returnsBeforeLineFeeds` (records one line each), a record that a carriage
// return and a line feed end leaves the carriage return out, as the text mode
// drops it from a copy: the records are those of the text without it.
GrowthFailure buildLineTable(LineTable& table, char* bytes, std::uint64_t byteCount,
                             std::uint64_t headerOffset, const Grouping& grouping,
                             Workers workers = 1, std::uint64_t parallelFrom = kParallelCutBytes,
                             const LineFeedSearch& search = lineFeedSearch(),
                             const HashKeys* keys = nullptr, const KnownLineFeeds* known = nullptr,
                             bool returnsBeforeLineFeeds = false);

// Words of the hashes' block behind the last record's hash, for a step that
// reuses the block for a few words more than records.
inline constexpr std::uint64_t kSpareHashes = 4 * std::uint64_t{kMaxWorkers};

// Releases the pointer array (and the hashes in it); the records stay.
void releaseTableArray(LineTable& table);

// Releases the pointer array and every record block: the table is empty.
void releaseLineTable(LineTable& table);

// The bytes of the pointer array's bulk block, for a step that takes the
// block over (to reuse its pages) once the records are read in order.
inline std::size_t tableArrayBytes(const LineTable& table) {
  return table.capacity * sizeof(LineRecord*);
}

#endif  // INPUT_LINE_TABLE_HPP
