#include "compare/record_sequences.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/fetch_ahead.hpp"

namespace {

// The bytes of a record before its tail, and of its tail.
std::uint64_t bodyBytes(std::uint64_t number, std::uint64_t length) {
  return headBytes(number, length) + length + 1;
}

std::uint64_t tailBytes(std::uint64_t body) {
  std::uint64_t bytes = 1;
  for (; body >= 128; body >>= 7) ++bytes;
  return bytes;
}

constexpr std::uint64_t kMostTailBytes = 10;

std::uint64_t recordBytes(std::uint64_t number, std::uint64_t length) {
  const std::uint64_t body = bodyBytes(number, length);
  return body + tailBytes(body);
}

// The number a record is written with.
std::uint64_t numberOf(const LineRecord& record, const std::uint64_t* numbers) {
  return numbers != nullptr ? numbers[record.number - 1] : record.number;
}

// Writes the tail of a body of `body` bytes at `to`; returns its size.
std::uint64_t putTail(char* to, std::uint64_t body) {
  const std::uint64_t bytes = tailBytes(body);
  for (std::uint64_t k = bytes; k-- > 0; body >>= 7) {
    to[k] = static_cast<char>((body & 127) | (k > 0 ? 128 : 0));
  }
  return bytes;
}

// Bytes [from, to) of the sequence, read into the window when they are not there.
// A step's first read turns to the other window, so that the record before
// stays where it is.
char* bytesAt(SequenceReader& reader, std::uint64_t from, std::uint64_t to) {
  std::vector<char>* window = &reader.windows[reader.active];
  if (from >= reader.windowStart && to <= reader.windowStart + reader.windowLength) {
    return window->data() + (from - reader.windowStart);
  }
  if (!reader.refilled) {
    reader.active ^= 1;
    reader.refilled = true;
    window = &reader.windows[reader.active];
  }
  const std::uint64_t size = std::max(to - from, reader.pieceBytes);
  std::uint64_t start = from;
  std::uint64_t stop = std::min(reader.sequence.end, from + size);
  if (reader.backward) {
    stop = to;
    start = to - reader.sequence.begin > size ? to - size : reader.sequence.begin;
  }
  // Eight bytes more, so that a text's end can be read a word at a time.
  if (window->size() < stop - start + 8) window->resize(stop - start + 8);
  if (!readSpill(*reader.file, window->data(), stop - start, start)) {
    throw SpillFailure{errno};
  }
  reader.windowStart = start;
  reader.windowLength = stop - start;
  // The window after this one is read ahead while this one is used.
  if (reader.backward) {
    const std::uint64_t before = std::min(reader.pieceBytes, start - reader.sequence.begin);
    adviseSpillRange(*reader.file, start - before, before);
  } else {
    adviseSpillRange(*reader.file, stop, std::min(reader.pieceBytes, reader.sequence.end - stop));
  }
  return window->data() + (from - start);
}

void readRecordAt(SequenceReader& reader, std::uint64_t start) {
  const char* head = bytesAt(reader, start, std::min(start + kMostHeadBytes, reader.sequence.end));
  std::uint64_t number = 0;
  std::uint64_t length = 0;
  const std::uint64_t headSize = takeHead(head, number, length);
  char* record = bytesAt(reader, start, start + recordBytes(number, length));
  reader.current = makeRecord(0, length, record + headSize);
  reader.current.mark = static_cast<std::uint8_t>(reader.mark);
  reader.number = number;
}

// A stretch of a sequence that one part writes: records [first, last) from
// `offset` on.
struct SequenceStretch {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
  int error = 0;
};

// Below this many records a sequence is written by one part.
constexpr std::uint64_t kRecordsForParts = 65536;
// The records of a list sorted alphabetically lie all over the partition:
// each is fetched ahead, and then its text (platform/fetch_ahead.hpp).

std::uint64_t stretchBytes(LineRecord* const* records, const SequenceStretch& stretch,
                           const std::uint64_t* numbers) {
  std::uint64_t bytes = 0;
  for (std::uint64_t k = stretch.first; k < stretch.last; ++k) {
    if (k + kRecordAhead < stretch.last) __builtin_prefetch(records[k + kRecordAhead]);
    // Numbers beside the records are reached through them, in any order.
    if (numbers != nullptr && k + kTextAhead < stretch.last) {
      __builtin_prefetch(numbers + records[k + kTextAhead]->number - 1);
    }
    bytes += recordBytes(numberOf(*records[k], numbers), records[k]->length);
  }
  return bytes;
}

// Writes a stretch through `buffer`; false with the stretch's error set.
// Where every `samples.stride`-th record starts goes to `samples.offsets`.
bool writeStretch(const SpillFile& file, LineRecord* const* records, SequenceStretch& stretch,
                  char* buffer, std::uint64_t bufferBytes, const std::uint64_t* numbers,
                  const SequenceSampling& samples) {
  std::uint64_t at = stretch.offset;
  std::uint64_t used = 0;
  const auto put = [&](const void* data, std::uint64_t count) {
    if (writeSpill(file, data, count, at)) {
      at += count;
      return true;
    }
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
      __builtin_prefetch(ahead.text());
      __builtin_prefetch(ahead.text() + ahead.length);
      if (numbers != nullptr) __builtin_prefetch(numbers + ahead.number - 1);
    }
    const LineRecord& record = *records[k];
    const std::uint64_t number = numberOf(record, numbers);
    const std::uint64_t body = bodyBytes(number, record.length);
    const std::uint64_t size = body + tailBytes(body);
    if (used + size > bufferBytes && !flush()) return false;
    if (samples.offsets != nullptr && k % samples.stride == 0) {
      (*samples.offsets)[k / samples.stride] = at + used;
    }
    if (size > bufferBytes) {
      // A record longer than the buffer goes to the file directly.
      char head[kMostHeadBytes];
      char tail[kMostTailBytes];
      const char zero = '\0';
      if (!put(head, putHead(head, number, record.length)) || !put(record.text(), record.length) ||
          !put(&zero, 1) || !put(tail, putTail(tail, body))) {
        return false;
      }
      continue;
    }
    char* to = buffer + used;
    const std::uint64_t headSize = putHead(to, number, record.length);
    std::memcpy(to + headSize, record.text(), record.length);
    to[headSize + record.length] = '\0';
    putTail(to + body, body);
    used += size;
  }
  if (!flush()) return false;
  stretch.bytes = at - stretch.offset;
  return true;
}

}  // namespace

void openSequenceReader(SequenceReader& reader, const SpillFile& file,
                        const RecordSequence& sequence, bool backward, std::uint32_t mark,
                        std::uint64_t pieceBytes) {
  reader.file = &file;
  reader.sequence = sequence;
  reader.backward = backward;
  reader.mark = mark;
  reader.pieceBytes = pieceBytes;
  reader.position = backward ? sequence.end : sequence.begin;
  reader.windowStart = 0;
  reader.windowLength = 0;
}

bool advanceSequence(SequenceReader& reader) {
  reader.refilled = false;
  if (!reader.backward) {
    if (reader.position >= reader.sequence.end) return false;
    readRecordAt(reader, reader.position);
    reader.position += recordBytes(reader.number, reader.current.length);
    return true;
  }
  if (reader.position <= reader.sequence.begin) return false;
  const std::uint64_t from =
      reader.position - std::min(kMostTailBytes, reader.position - reader.sequence.begin);
  const char* tail = bytesAt(reader, from, reader.position);
  std::uint64_t body = 0;
  std::uint64_t at = reader.position - from;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(tail[--at]);
    body |= std::uint64_t{byte & 127u} << shift;
    if ((byte & 128u) == 0) break;
  }
  reader.position = from + at - body;
  readRecordAt(reader, reader.position);
  return true;
}

RecordSequence writeRecordSequence(SpillFile& file, LineRecord* const* records, std::uint64_t count,
                                   Workers workers, std::uint64_t bufferBytes,
                                   const std::uint64_t* numbers, const SequenceSampling& samples) {
  if (samples.offsets != nullptr) {
    samples.offsets->assign((count + samples.stride - 1) / samples.stride, 0);
  }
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

  RecordSequence sequence;
  sequence.begin = file.size;
  sequence.count = count;
  std::vector<SequenceStretch> stretches(parts);
  for (std::uint64_t p = 0; p < parts; ++p) {
    stretches[p].first = splitPoint(count, parts, p);
    stretches[p].last = splitPoint(count, parts, p + 1);
  }
  // Several parts need to know where their stretches begin; one part
  // learns the size of its stretch as it writes.
  if (parts > 1) {
    runParts(workers, parts, [&](std::uint64_t p) {
      stretches[p].bytes = stretchBytes(records, stretches[p], numbers);
    });
  }
  std::uint64_t offset = sequence.begin;
  for (SequenceStretch& stretch : stretches) {
    stretch.offset = offset;
    offset += stretch.bytes;
  }
  runParts(workers, parts, [&](std::uint64_t p) {
    writeStretch(file, records, stretches[p], buffers[p].get(), share, numbers, samples);
  });
  for (const SequenceStretch& stretch : stretches) {
    if (stretch.error != 0) throw SpillFailure{stretch.error};
  }
  sequence.end = stretches.back().offset + stretches.back().bytes;
  file.size = sequence.end;
  return sequence;
}
