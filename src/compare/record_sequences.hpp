// Record sequences: records in a spill file, written in one order
// and read back forward or backward with a window of bounded size.
#ifndef COMPARE_RECORD_SEQUENCES_HPP
#define COMPARE_RECORD_SEQUENCES_HPP

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "input/line_table.hpp"
#include "platform/background_thread.hpp"
#include "platform/spill_file.hpp"
#include "platform/workers.hpp"

// A record's head in a spill file: its number, then its length, each in
// groups of seven bits, the lowest first, each but the last with its high
// bit set (one byte below 128, two below 16384, five below 2^35). Where the
// records of a stretch come in rising order, the number may be given as the
// step from the record before.
inline constexpr std::uint64_t kMostHeadBytes = 10 + 10;

inline std::uint64_t groupBytes(std::uint64_t value) {
  std::uint64_t bytes = 1;
  for (; value >= 128; value >>= 7) ++bytes;
  return bytes;
}

inline std::uint64_t headBytes(std::uint64_t number, std::uint64_t length) {
  return groupBytes(number) + groupBytes(length);
}

inline std::uint64_t putGroups(char* to, std::uint64_t value) {
  std::uint64_t at = 0;
  for (; value >= 128; value >>= 7) to[at++] = static_cast<char>((value & 127) | 128);
  to[at++] = static_cast<char>(value);
  return at;
}

inline std::uint64_t takeGroups(const char* from, std::uint64_t& value) {
  std::uint64_t at = 0;
  value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(from[at++]);
    value |= std::uint64_t{byte & 127u} << shift;
    if ((byte & 128u) == 0) return at;
  }
}

// Writes a head at `to`; returns its size.
inline std::uint64_t putHead(char* to, std::uint64_t number, std::uint64_t length) {
  const std::uint64_t at = putGroups(to, number);
  return at + putGroups(to + at, length);
}

// Reads a head at `from`; returns its size.
inline std::uint64_t takeHead(const char* from, std::uint64_t& number, std::uint64_t& length) {
  const std::uint64_t at = takeGroups(from, number);
  return at + takeGroups(from + at, length);
}

// The bytes [begin, end) of a spill file that hold `count` records. Each
// record is its head, its text with a zero byte behind it, and the size of
// those in groups of seven bits read from the end back (the lowest group
// last, each but the first with its high bit set), so that it can be found
// from either end.
struct RecordSequence {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t count = 0;
};

// Thrown when a spill file could not be written or read back.
struct SpillFailure {
  int error;
};

// Where every `stride`-th record of a sequence starts in the file (the
// records 0, stride, 2 stride...), gathered while it is written; none where
// `offsets` is nullptr.
struct SequenceSampling {
  std::uint64_t stride = 1;
  std::vector<std::uint64_t>* offsets = nullptr;
};

// Writes the buffers of sequences at their places in a spill file. The
// parts of a sequence fill buffers from a few that take turns and hand them
// over; with a thread of its own the writer is the one thread that writes
// to the file, so that the parts do not wait for each other's writes (the
// system lets one write into a file at a time), and it goes on writing while
// the caller turns to other work. Without one, a part writes its buffers
// where they fill up.
struct SequenceWriter {
  struct Job {
    char* buffer = nullptr;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
  };
  SpillFile* file = nullptr;
  std::uint64_t bufferBytes = 0;  // each buffer's
  std::vector<std::unique_ptr<char[]>> buffers;
  // The spares, the jobs handed over (a ring of as many as there are
  // buffers, written first to last), whether one is being written and the
  // first error under control.lock; `changed` tells the thread of a job
  // handed over and of the stop, `given` of a buffer given back.
  ThreadControl control;
  std::condition_variable given;
  std::vector<char*> spares;
  std::vector<Job> jobs;
  std::size_t firstJob = 0;
  std::size_t jobCount = 0;
  bool writing = false;
  int error = 0;
  // Last, so that the thread is stopped while the rest is still there.
  BackgroundThread thread;

  SequenceWriter() = default;
  SequenceWriter(const SequenceWriter&) = delete;
  SequenceWriter& operator=(const SequenceWriter&) = delete;
};

// Makes the writer of sequences at the end of `file`: `buffers` buffers
// sharing about `bytes` (fewer where not all can be had; std::bad_alloc
// when not one can), and with `threaded` a thread of its own where one can
// be started.
void startSequenceWriter(SequenceWriter& writer, SpillFile& file, std::uint64_t bytes,
                         std::uint64_t buffers, bool threaded);

// Gives the writer more buffers of its size, up to `buffers` in all where
// they can be had.
void widenSequenceWriter(SequenceWriter& writer, std::uint64_t buffers);

// Waits until every buffer handed over is written and stops the writer's
// thread; throws SpillFailure with the first error of a write.
void finishSequenceWriter(SequenceWriter& writer);

// Writes the records as one sequence at the end of the writer's file: cut
// into parts on up to `workers` threads, each filling the buffers of its
// own stretch of the sequence. The sequence is set aside in the file at
// once; its bytes are all there once the writer is finished. Throws
// SpillFailure where a write has failed.
// A record's number in the sequence is numbers[its number - 1] where
// `numbers` is given (records that hold their place among others, as in a
// partition, with their true numbers beside them), else its own.
RecordSequence writeRecordSequence(SequenceWriter& writer, LineRecord* const* records,
                                   std::uint64_t count, Workers workers,
                                   const std::uint64_t* numbers = nullptr,
                                   const SequenceSampling& samples = {});

// The same, written at once, each part through its share of about
// `bufferBytes`; throws SpillFailure, std::bad_alloc when not even one buffer
// can be had.
RecordSequence writeRecordSequence(SpillFile& file, LineRecord* const* records, std::uint64_t count,
                                   Workers workers, std::uint64_t bufferBytes,
                                   const std::uint64_t* numbers = nullptr,
                                   const SequenceSampling& samples = {});

// Reads a sequence record by record, first to last or last to first. The current
// record stays valid until the step after the next one, so that a record can
// be compared with the one before it; its mark is the sequence's, its number
// (64 bits) is `number`, not the record's own. Two windows of
// bounded size take turns; eight bytes behind a record's zero byte can be
// read (their values are of no use).
struct SequenceReader {
  const SpillFile* file = nullptr;
  RecordSequence sequence;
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
  std::uint64_t number = 0;  // of the current record
};

void openSequenceReader(SequenceReader& reader, const SpillFile& file,
                        const RecordSequence& sequence, bool backward, std::uint32_t mark,
                        std::uint64_t pieceBytes);

// Moves to the next record: false at the end of the sequence; throws SpillFailure.
bool advanceSequence(SequenceReader& reader);

#endif  // COMPARE_RECORD_SEQUENCES_HPP
