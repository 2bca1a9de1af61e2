/*
 * Stores line records in a spill file and brings them back one at a time in either direction.
 * Records go in singly through appendRecord and the writer's buffer, or all at once through
 * writeRecordRun, whose parts write at offsets worked out beforehand; both give the same byte
 * layout. For reading, openRunReader sets the position and each advanceRun loads one record into a
 * window through bytesAt. A run made with appendRecord must be flushed before it is read, since
 * its end already counts bytes still in the buffer.
 */
#include "compare/record_runs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr std::uint64_t kHeadBytes = 12;  // number and length
constexpr std::uint64_t kTailBytes = 8;   // the record's size

// A text of 5 bytes takes 12 + 5 + 1 + 8 = 26. Offsets, sizes and the forward reader's steps all
// rest on this sum, so it must match the bytes the writers put down.
std::uint64_t recordBytes(std::uint64_t length) { return kHeadBytes + length + 1 + kTailBytes; }

void append(RunWriter& writer, const void* data, std::uint64_t count) {
  if (!appendSpill(*writer.file, data, count)) throw SpillFailure{errno};
}

void flushBuffer(RunWriter& writer) {
  if (writer.buffer.empty()) return;
  append(writer, writer.buffer.data(), writer.buffer.size());
  writer.buffer.clear();
}

void put(std::vector<char>& buffer, const void* data, std::size_t count) {
  const char* bytes = static_cast<const char*>(data);
  buffer.insert(buffer.end(), bytes, bytes + count);
}

// Bytes [from, to) of the run, read into the window when they are not there.
// A step's first read turns to the other window, so that the record before
// stays where it is.
char* bytesAt(RunReader& reader, std::uint64_t from, std::uint64_t to) {
  std::vector<char>* window = &reader.windows[reader.active];
  if (from >= reader.windowStart && to <= reader.windowStart + reader.windowLength) {
    return window->data() + (from - reader.windowStart);
  }
  // A second miss in the same step, as when a record reaches past the window that held its head,
  // reloads the window already turned to. Turning again would overwrite the record before.
  if (!reader.refilled) {
    reader.active ^= 1;
    reader.refilled = true;
    window = &reader.windows[reader.active];
  }
  // At least a whole piece is asked for, and more when a single record needs it. With pieces of
  // 100 and a run ending at 1000, a forward read from 950 stops at 1000.
  const std::uint64_t size = std::max(to - from, reader.pieceBytes);
  std::uint64_t start = from;
  std::uint64_t stop = std::min(reader.run.end, from + size);
  if (reader.backward) {
    stop = to;
    // Backward, the window ends at `to` and reaches down, so that the records wanted next are
    // already in it. The distance to the run's begin is compared first because `to - size` could
    // wrap below zero.
    start = to - reader.run.begin > size ? to - size : reader.run.begin;
  }
  // The vector only grows; windowLength, not its size, tells how much of it is valid.
  if (window->size() < stop - start) window->resize(stop - start);
  if (!readSpill(*reader.file, window->data(), stop - start, start)) {
    throw SpillFailure{errno};
  }
  reader.windowStart = start;
  reader.windowLength = stop - start;
  return window->data() + (from - start);
}

void readRecordAt(RunReader& reader, std::uint64_t start) {
  const char* head = bytesAt(reader, start, start + kHeadBytes);
  std::uint32_t number = 0;
  std::uint64_t length = 0;
  // Number and length are copied out before the next bytesAt call, which may reload the window
  // that `head` points into.
  std::memcpy(&number, head, 4);
  std::memcpy(&length, head + 4, 8);
  char* record = bytesAt(reader, start, start + recordBytes(length));
  reader.current.number = number;
  reader.current.length = length;
  // The text is not copied: it points into the window and is lost when that window is loaded
  // again.
  reader.current.text = record + kHeadBytes;
  reader.current.mark = reader.mark;
}

// A stretch of a run that one part writes: records [first, last) from
// `offset` on.
struct RunStretch {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
  int error = 0;
};

// Below this many records a run is written by one part.
constexpr std::uint64_t kRecordsForParts = 65536;
// How far ahead the records, and then their texts, are fetched: the records
// of a list sorted alphabetically lie all over the partition.
constexpr std::uint64_t kRecordAhead = 16;
// Smaller than kRecordAhead because the text's address is read from the record itself, which by
// then was mostly fetched eight steps earlier.
constexpr std::uint64_t kTextAhead = 8;

std::uint64_t stretchBytes(LineRecord* const* records, const RunStretch& stretch) {
  std::uint64_t bytes = 0;
  for (std::uint64_t k = stretch.first; k < stretch.last; ++k) {
    if (k + kRecordAhead < stretch.last) __builtin_prefetch(records[k + kRecordAhead]);
    bytes += recordBytes(records[k]->length);
  }
  return bytes;
}

// Writes a stretch through `buffer`; false with the stretch's error set.
bool writeStretch(const SpillFile& file, LineRecord* const* records, RunStretch& stretch,
                  char* buffer, std::uint64_t bufferBytes) {
  std::uint64_t at = stretch.offset;
  std::uint64_t used = 0;
  const auto put = [&](const void* data, std::uint64_t count) {
    // Each write names its own offset, so parts can write to one file without sharing a position.
    if (writeSpill(file, data, count, at)) {
      at += count;
      return true;
    }
    // Kept in the stretch instead of thrown here; writeRecordRun throws it after the parts have
    // run.
    stretch.error = errno;
    return false;
  };
  const auto flush = [&] {
    const bool done = put(buffer, used);
    used = 0;
    return done;
  };
  for (std::uint64_t k = stretch.first; k < stretch.last; ++k) {
    if (k + kRecordAhead < stretch.last) __builtin_prefetch(records[k + kRecordAhead]);
    if (k + kTextAhead < stretch.last) {
      const LineRecord& ahead = *records[k + kTextAhead];
      __builtin_prefetch(ahead.text);
      __builtin_prefetch(ahead.text + ahead.length);
    }
    const LineRecord& record = *records[k];
    const std::uint64_t size = recordBytes(record.length);
    char head[kHeadBytes];
    std::memcpy(head, &record.number, 4);
    std::memcpy(head + 4, &record.length, 8);
    const char zero = '\0';
    // The flush comes before the test for an oversized record, so that the records already
    // buffered reach the file ahead of it.
    if (used + size > bufferBytes && !flush()) return false;
    if (size > bufferBytes) {
      // A record longer than the buffer goes to the file directly.
      if (!put(head, kHeadBytes) || !put(record.text, record.length) || !put(&zero, 1) ||
          !put(&size, kTailBytes)) {
        return false;
      }
      continue;
    }
    char* to = buffer + used;
    std::memcpy(to, head, kHeadBytes);
    std::memcpy(to + kHeadBytes, record.text, record.length);
    to[kHeadBytes + record.length] = zero;
    std::memcpy(to + kHeadBytes + record.length + 1, &size, kTailBytes);
    used += size;
  }
  if (!flush()) return false;
  // For a single part this is the first time the size is known, and the run's end is computed from
  // it.
  stretch.bytes = at - stretch.offset;
  return true;
}

}  // namespace

void beginRunWriter(RunWriter& writer, SpillFile& file, std::uint64_t pieceBytes) {
  writer.file = &file;
  writer.pieceBytes = pieceBytes;
  writer.buffer.clear();
  writer.buffer.reserve(pieceBytes);
}

RecordRun beginRun(RunWriter& writer) {
  // Buffered bytes must reach the file first, or the file's size would not be the place where the
  // new run begins.
  flushBuffer(writer);
  RecordRun run;
  run.begin = writer.file->size;
  run.end = run.begin;
  return run;
}

void appendRecord(RunWriter& writer, RecordRun& run, const LineRecord& record) {
  const std::uint64_t size = recordBytes(record.length);
  char head[kHeadBytes];
  std::memcpy(head, &record.number, 4);
  std::memcpy(head + 4, &record.length, 8);
  const char zero = '\0';
  if (size > writer.pieceBytes) {
    // A record longer than the buffer goes to the file directly.
    flushBuffer(writer);
    append(writer, head, kHeadBytes);
    append(writer, record.text, record.length);
    append(writer, &zero, 1);
    append(writer, &size, kTailBytes);
  } else {
    // Flushing before the record is added keeps the buffer within the pieceBytes reserved for it,
    // and no record is split between two flushes.
    if (writer.buffer.size() + size > writer.pieceBytes) flushBuffer(writer);
    put(writer.buffer, head, kHeadBytes);
    put(writer.buffer, record.text, static_cast<std::size_t>(record.length));
    put(writer.buffer, &zero, 1);
    put(writer.buffer, &size, kTailBytes);
  }
  // The end moves on even while the record is only buffered, so it can lie beyond the file's size
  // until the next flush.
  run.end += size;
  ++run.count;
}

void flushRunWriter(RunWriter& writer) { flushBuffer(writer); }

void openRunReader(RunReader& reader, const SpillFile& file, const RecordRun& run, bool backward,
                   std::uint32_t mark, std::uint64_t pieceBytes) {
  reader.file = &file;
  reader.run = run;
  reader.backward = backward;
  reader.mark = mark;
  reader.pieceBytes = pieceBytes;
  reader.position = backward ? run.end : run.begin;
  // An empty window matches no request, so the first step has to read from the file even if the
  // reader served another run before.
  reader.windowStart = 0;
  reader.windowLength = 0;
}

bool advanceRun(RunReader& reader) {
  // Each step may turn the windows once. Without this reset a later miss would reload the window
  // that holds the record before.
  reader.refilled = false;
  if (!reader.backward) {
    if (reader.position >= reader.run.end) return false;
    readRecordAt(reader, reader.position);
    reader.position += recordBytes(reader.current.length);
    return true;
  }
  if (reader.position <= reader.run.begin) return false;
  std::uint64_t size = 0;
  // Backward, the position is the end of a record and its last 8 bytes hold its whole size: at
  // position 126 with size 26, the record starts at 100.
  std::memcpy(&size, bytesAt(reader, reader.position - kTailBytes, reader.position), kTailBytes);
  reader.position -= size;
  readRecordAt(reader, reader.position);
  return true;
}

RecordRun writeRecordRun(SpillFile& file, LineRecord* const* records, std::uint64_t count,
                         Workers workers, std::uint64_t bufferBytes) {
  // One part for each 65536 records begun, up to the number of workers: 65536 records give one
  // part, 65537 give two. An empty run still gets one part.
  std::uint64_t parts =
      std::min<std::uint64_t>(workers.count, (count + kRecordsForParts - 1) / kRecordsForParts);
  parts = std::max<std::uint64_t>(parts, 1);
  // Each part has its share of the buffer; with fewer buffers to be had,
  // fewer parts.
  std::vector<std::unique_ptr<char[]>> buffers;
  buffers.reserve(parts);
  std::uint64_t share = std::max<std::uint64_t>(bufferBytes / parts, 256);
  while (buffers.size() < parts) {
    char* buffer = new (std::nothrow) char[share];
    if (buffer == nullptr) break;
    buffers.emplace_back(buffer);
  }
  if (buffers.empty()) throw std::bad_alloc();
  parts = buffers.size();

  RecordRun run;
  run.begin = file.size;
  run.count = count;
  std::vector<RunStretch> stretches(parts);
  for (std::uint64_t p = 0; p < parts; ++p) {
    stretches[p].first = splitPoint(count, parts, p);
    stretches[p].last = splitPoint(count, parts, p + 1);
  }
  // Several parts need to know where their stretches begin; one part
  // learns the size of its stretch as it writes.
  if (parts > 1) {
    runParts(workers, parts, [&](std::uint64_t p) {
      stretches[p].bytes = stretchBytes(records, stretches[p]);
    });
  }
  std::uint64_t offset = run.begin;
  for (RunStretch& stretch : stretches) {
    stretch.offset = offset;
    offset += stretch.bytes;
  }
  runParts(workers, parts, [&](std::uint64_t p) {
    writeStretch(file, records, stretches[p], buffers[p].get(), share);
  });
  // Checked before the file's size is changed, so after a failure the size still leaves out the
  // unfinished run. With several errors, the one earliest in the run is thrown.
  for (const RunStretch& stretch : stretches) {
    if (stretch.error != 0) throw SpillFailure{stretch.error};
  }
  run.end = stretches.back().offset + stretches.back().bytes;
  file.size = run.end;
  return run;
}
