#include "compare/record_runs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::uint64_t kHeadBytes = 12;  // number and length
constexpr std::uint64_t kTailBytes = 8;   // the record's size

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
char* bytesAt(RunReader& reader, std::uint64_t from, std::uint64_t to) {
  if (from >= reader.windowStart && to <= reader.windowStart + reader.windowLength) {
    return reader.window.data() + (from - reader.windowStart);
  }
  const std::uint64_t size = std::max(to - from, reader.pieceBytes);
  std::uint64_t start = from;
  std::uint64_t stop = std::min(reader.run.end, from + size);
  if (reader.backward) {
    stop = to;
    start = to - reader.run.begin > size ? to - size : reader.run.begin;
  }
  if (reader.window.size() < stop - start) reader.window.resize(stop - start);
  if (!readSpill(*reader.file, reader.window.data(), stop - start, start)) {
    throw SpillFailure{errno};
  }
  reader.windowStart = start;
  reader.windowLength = stop - start;
  return reader.window.data() + (from - start);
}

void readRecordAt(RunReader& reader, std::uint64_t start) {
  const char* head = bytesAt(reader, start, start + kHeadBytes);
  std::uint32_t number = 0;
  std::uint64_t length = 0;
  std::memcpy(&number, head, 4);
  std::memcpy(&length, head + 4, 8);
  char* record = bytesAt(reader, start, start + recordBytes(length));
  reader.current.number = number;
  reader.current.length = length;
  reader.current.text = record + kHeadBytes;
  reader.current.mark = reader.mark;
}

}  // namespace

void beginRunWriter(RunWriter& writer, SpillFile& file, std::uint64_t pieceBytes) {
  writer.file = &file;
  writer.pieceBytes = pieceBytes;
  writer.buffer.clear();
  writer.buffer.reserve(pieceBytes);
}

RecordRun beginRun(RunWriter& writer) {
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
    if (writer.buffer.size() + size > writer.pieceBytes) flushBuffer(writer);
    put(writer.buffer, head, kHeadBytes);
    put(writer.buffer, record.text, static_cast<std::size_t>(record.length));
    put(writer.buffer, &zero, 1);
    put(writer.buffer, &size, kTailBytes);
  }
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
  reader.windowStart = 0;
  reader.windowLength = 0;
}

bool advanceRun(RunReader& reader) {
  if (!reader.backward) {
    if (reader.position >= reader.run.end) return false;
    readRecordAt(reader, reader.position);
    reader.position += recordBytes(reader.current.length);
    return true;
  }
  if (reader.position <= reader.run.begin) return false;
  std::uint64_t size = 0;
  std::memcpy(&size, bytesAt(reader, reader.position - kTailBytes, reader.position), kTailBytes);
  reader.position -= size;
  readRecordAt(reader, reader.position);
  return true;
}
