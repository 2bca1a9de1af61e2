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

// A spare buffer, once one is given back.
char* takeBuffer(SequenceWriter& writer) {
  std::unique_lock<std::mutex> hold(writer.control.lock);
  writer.given.wait(hold, [&] { return !writer.spares.empty(); });
  char* buffer = writer.spares.back();
  writer.spares.pop_back();
  return buffer;
}

void giveBack(SequenceWriter& writer, char* buffer) {
  {
    const std::lock_guard<std::mutex> hold(writer.control.lock);
    writer.spares.push_back(buffer);
  }
  writer.given.notify_one();
}

// Hands `size` bytes of `buffer` over to be written at `offset`, or writes
// them where the writer has no thread; the buffer goes back to the spares.
// False with the first error of a write, once there is one.
bool handOver(SequenceWriter& writer, char* buffer, std::uint64_t size, std::uint64_t offset,
              int& error) {
  if (writer.thread.running()) {
    bool handed = false;
    {
      const std::lock_guard<std::mutex> hold(writer.control.lock);
      error = writer.error;
      handed = error == 0 && size > 0;
      if (handed) {
        writer.jobs[(writer.firstJob + writer.jobCount) % writer.jobs.size()] =
            SequenceWriter::Job{buffer, size, offset};
        ++writer.jobCount;
      } else {
        writer.spares.push_back(buffer);
      }
    }
    // The writer is the one thread waiting for jobs.
    if (handed) {
      writer.control.changed.notify_one();
    } else {
      writer.given.notify_one();
    }
    return error == 0;
  }
  const bool written = writeSpill(*writer.file, buffer, size, offset);
  if (!written) error = errno;
  giveBack(writer, buffer);
  return written;
}

// The writer's thread: writes the jobs in the order they came until it is
// asked to stop.
void writeJobs(SequenceWriter& writer) {
  std::unique_lock<std::mutex> hold(writer.control.lock);
  for (;;) {
    writer.control.changed.wait(hold,
                                [&] { return writer.control.stopping || writer.jobCount > 0; });
    if (writer.control.stopping) return;
    const SequenceWriter::Job job = writer.jobs[writer.firstJob];
    writer.firstJob = (writer.firstJob + 1) % writer.jobs.size();
    --writer.jobCount;
    writer.writing = true;
    const bool failed = writer.error != 0;
    hold.unlock();
    const bool written = !failed && writeSpill(*writer.file, job.buffer, job.size, job.offset);
    const int error = written || failed ? 0 : errno;
    hold.lock();
    if (error != 0) writer.error = error;
    writer.writing = false;
    writer.spares.push_back(job.buffer);
    // A part waits for the buffer, or the caller for the last write.
    if (writer.jobCount == 0) {
      writer.given.notify_all();
    } else {
      writer.given.notify_one();
    }
  }
}

// Writes a stretch through the writer's buffers; false with the stretch's
// error set. Where every `samples.stride`-th record starts goes to
// `samples.offsets`.
bool writeStretch(SequenceWriter& writer, LineRecord* const* records, SequenceStretch& stretch,
                  const std::uint64_t* numbers, const SequenceSampling& samples) {
  const std::uint64_t bufferBytes = writer.bufferBytes;
  std::uint64_t at = stretch.offset;  // where the buffer goes
  std::uint64_t used = 0;
  char* buffer = takeBuffer(writer);
  const auto put = [&](const void* data, std::uint64_t count) {
    if (writeSpill(*writer.file, data, count, at)) {
      at += count;
      return true;
    }
    stretch.error = errno;
    return false;
  };
  // Hands the buffer over and takes the next one.
  const auto flush = [&](bool last) {
    const bool done = handOver(writer, buffer, used, at, stretch.error);
    buffer = nullptr;
    at += used;
    used = 0;
    if (done && !last) buffer = takeBuffer(writer);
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
    if (used + size > bufferBytes && used > 0 && !flush(false)) return false;
    if (samples.offsets != nullptr && k % samples.stride == 0) {
      (*samples.offsets)[k / samples.stride] = at + used;
    }
    if (size > bufferBytes) {
      // A record longer than a buffer goes to the file directly.
      char head[kMostHeadBytes];
      char tail[kMostTailBytes];
      const char zero = '\0';
      if (!put(head, putHead(head, number, record.length)) || !put(record.text(), record.length) ||
          !put(&zero, 1) || !put(tail, putTail(tail, body))) {
        giveBack(writer, buffer);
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
  if (!flush(true)) return false;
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

void startSequenceWriter(SequenceWriter& writer, SpillFile& file, std::uint64_t bytes,
                         std::uint64_t buffers, bool threaded) {
  writer.file = &file;
  buffers = std::max<std::uint64_t>(buffers, 1);
  writer.bufferBytes = std::max<std::uint64_t>(bytes / buffers, 256);
  writer.buffers.reserve(buffers);
  while (writer.buffers.size() < buffers) {
    char* buffer = new (std::nothrow) char[writer.bufferBytes];
    if (buffer == nullptr) break;
    writer.buffers.emplace_back(buffer);
  }
  if (writer.buffers.empty()) throw std::bad_alloc();
  writer.spares.reserve(writer.buffers.size());
  for (const auto& buffer : writer.buffers) writer.spares.push_back(buffer.get());
  writer.jobs.resize(writer.buffers.size());
  // Without a thread, the parts write their own buffers.
  if (threaded) static_cast<void>(writer.thread.start(writer.control, [&] { writeJobs(writer); }));
}

void widenSequenceWriter(SequenceWriter& writer, std::uint64_t buffers) {
  if (buffers <= writer.buffers.size()) return;
  try {
    std::vector<std::unique_ptr<char[]>> more;
    more.reserve(buffers - writer.buffers.size());
    while (writer.buffers.size() + more.size() < buffers) {
      char* buffer = new (std::nothrow) char[writer.bufferBytes];
      if (buffer == nullptr) break;
      more.emplace_back(buffer);
    }
    {
      const std::lock_guard<std::mutex> hold(writer.control.lock);
      const std::size_t count = writer.buffers.size() + more.size();
      writer.buffers.reserve(count);
      writer.spares.reserve(count);
      // The jobs handed over keep their order in a larger ring.
      std::vector<SequenceWriter::Job> jobs(count);
      for (std::size_t k = 0; k < writer.jobCount; ++k) {
        jobs[k] = writer.jobs[(writer.firstJob + k) % writer.jobs.size()];
      }
      writer.jobs = std::move(jobs);
      writer.firstJob = 0;
      for (auto& buffer : more) {
        writer.spares.push_back(buffer.get());
        writer.buffers.push_back(std::move(buffer));
      }
    }
    writer.given.notify_all();
  } catch (const std::bad_alloc&) {
    // The writer goes on with the buffers it has.
  }
}

void finishSequenceWriter(SequenceWriter& writer) {
  int error = 0;
  {
    std::unique_lock<std::mutex> hold(writer.control.lock);
    writer.given.wait(hold, [&] { return writer.jobCount == 0 && !writer.writing; });
    error = writer.error;
  }
  writer.thread.stop();
  if (error != 0) throw SpillFailure{error};
}

RecordSequence writeRecordSequence(SequenceWriter& writer, LineRecord* const* records,
                                   std::uint64_t count, Workers workers,
                                   const std::uint64_t* numbers, const SequenceSampling& samples) {
  if (samples.offsets != nullptr) {
    samples.offsets->assign((count + samples.stride - 1) / samples.stride, 0);
  }
  std::uint64_t parts =
      std::min<std::uint64_t>(workers.count, (count + kRecordsForParts - 1) / kRecordsForParts);
  parts = std::max<std::uint64_t>(parts, 1);
  SpillFile& file = *writer.file;
  RecordSequence sequence;
  sequence.begin = file.size;
  sequence.count = count;
  std::vector<SequenceStretch> stretches(parts);
  for (std::uint64_t p = 0; p < parts; ++p) {
    stretches[p].first = splitPoint(count, parts, p);
    stretches[p].last = splitPoint(count, parts, p + 1);
  }
  // Every part needs to know where its stretch begins; one part learns the
  // size of its stretch as it writes.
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
  runParts(workers, parts,
           [&](std::uint64_t p) { writeStretch(writer, records, stretches[p], numbers, samples); });
  for (const SequenceStretch& stretch : stretches) {
    if (stretch.error != 0) throw SpillFailure{stretch.error};
  }
  sequence.end = stretches.back().offset + stretches.back().bytes;
  file.size = sequence.end;
  return sequence;
}

RecordSequence writeRecordSequence(SpillFile& file, LineRecord* const* records, std::uint64_t count,
                                   Workers workers, std::uint64_t bufferBytes,
                                   const std::uint64_t* numbers, const SequenceSampling& samples) {
  const std::uint64_t parts =
      std::max<std::uint64_t>(std::min<std::uint64_t>(workers.count,
                                                      (count + kRecordsForParts - 1) /
                                                          kRecordsForParts),
                              1);
  SequenceWriter writer;
  startSequenceWriter(writer, file, bufferBytes, parts, false);
  const RecordSequence sequence =
      writeRecordSequence(writer, records, count, workers, numbers, samples);
  finishSequenceWriter(writer);
  return sequence;
}
