// Record runs: sequences of records in a spill file, written in one order
// and read back forward or backward with a window of bounded size.
#ifndef COMPARE_RECORD_RUNS_HPP
#define COMPARE_RECORD_RUNS_HPP

#include <cstdint>
#include <vector>

#include "input/line_table.hpp"
#include "platform/spill_file.hpp"
#include "platform/workers.hpp"

// The bytes [begin, end) of a spill file that hold `count` records. Each
// record is its number (4 bytes), its length (8 bytes), its text with a zero
// byte behind it, and its own size (8 bytes), so that it can be found from
// either end.
struct RecordRun {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t count = 0;
};

// Thrown when a spill file could not be written or read back.
struct SpillFailure {
  int error;
};

// Appends records to a spill file through a buffer of about `pieceBytes`.
struct RunWriter {
  SpillFile* file = nullptr;
  std::vector<char> buffer;
  std::uint64_t pieceBytes = 0;
};

void beginRunWriter(RunWriter& writer, SpillFile& file, std::uint64_t pieceBytes);

// Starts a run at the end of what the file holds (after a flush).
RecordRun beginRun(RunWriter& writer);

// Appends one record; throws SpillFailure.
void appendRecord(RunWriter& writer, RecordRun& run, const LineRecord& record);

// Writes what the buffer holds; throws SpillFailure. A run ends after it.
void flushRunWriter(RunWriter& writer);

// Writes the records as one run at the end of the file: cut into parts on up
// to `workers` threads, each writing its own stretch of the run through its
// share of about `bufferBytes`; throws SpillFailure, std::bad_alloc when not
// even one buffer can be had.
RecordRun writeRecordRun(SpillFile& file, LineRecord* const* records, std::uint64_t count,
                         Workers workers, std::uint64_t bufferBytes);

// Reads a run record by record, first to last or last to first. The current
// record stays valid until the step after the next one, so that a record can
// be compared with the one before it; its mark is the run's. Two windows of
// bounded size take turns.
struct RunReader {
  const SpillFile* file = nullptr;
  RecordRun run;
  bool backward = false;
  std::uint32_t mark = 0;
  std::uint64_t pieceBytes = 0;
  std::uint64_t position = 0;  // forward: next record's start; backward: its end
  std::vector<char> windows[2];
  int active = 0;         // the window read last
  bool refilled = false;  // the step under way has turned to the other window
  std::uint64_t windowStart = 0;
  std::uint64_t windowLength = 0;
  LineRecord current;
};

void openRunReader(RunReader& reader, const SpillFile& file, const RecordRun& run, bool backward,
                   std::uint32_t mark, std::uint64_t pieceBytes);

// Moves to the next record: false at the end of the run; throws SpillFailure.
bool advanceRun(RunReader& reader);

#endif  // COMPARE_RECORD_RUNS_HPP
