// Text files: reading a whole file with carriage returns before line feeds
// dropped, and buffered writing that stores every line feed as carriage
// return and line feed. Failures leave errno as the system call left it.
#ifndef PLATFORM_TEXT_FILE_HPP
#define PLATFORM_TEXT_FILE_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/workers.hpp"

// An open file for reading, closed when it goes out of scope.
struct ReadingFile {
  int fd = -1;
  ReadingFile() = default;
  ReadingFile(const ReadingFile&) = delete;
  ReadingFile& operator=(const ReadingFile&) = delete;
  ~ReadingFile();
};

// Opens the named file for reading. A directory fails with EISDIR.
bool openForReading(ReadingFile& file, const char* name);

// Reads until `limit` bytes have arrived or the file ends; returns the number
// of bytes read, or -1 when a read failed.
std::int64_t readUpTo(ReadingFile& file, char* buffer, std::uint64_t limit);

// Which of the bytes that need a pass of their own a read text holds.
struct ByteFacts {
  bool carriageReturn = true;
  bool ctrlZ = true;     // 0x1A
  bool zeroByte = true;
};

// The facts of `count` bytes.
ByteFacts scanBytes(const char* bytes, std::uint64_t count);

// Reads like readUpTo from a regular file, in pieces that up to `workers`
// threads read and scan at once (each piece while it is still in the cache);
// `facts` tells what the bytes read hold. The bytes read are those of the
// file from its start up to the first piece that came short.
inline constexpr std::uint64_t kReadPieceBytes = std::uint64_t{2} << 20;
std::int64_t readAndScan(ReadingFile& file, char* buffer, std::uint64_t limit, Workers workers,
                         ByteFacts& facts, std::uint64_t pieceBytes = kReadPieceBytes);

// A whole stream (a pipe, a terminal, a device) read to its end into a bulk
// block of `capacity` bytes, zero-filled behind the `size` bytes read.
struct StreamContents {
  char* bytes = nullptr;
  std::uint64_t size = 0;
  std::uint64_t capacity = 0;
  bool ok = false;  // false: errno tells why
  int readError = 0;  // errno of a read that failed; 0: the block could not grow
};

// `reserve` extra zero bytes are kept in front of the data. The block grows
// by doubling up to `limit` bytes; a stream that needs more fails with
// ENOMEM, as when the block could not grow.
StreamContents readStreamToEnd(ReadingFile& file, std::uint64_t reserve, std::uint64_t limit);

// Reads on to the end of the file from its byte `contents.size`, behind the
// `reserve` front bytes of a bulk block that already holds that many bytes:
// a regular file that grew since its size was taken, or one whose size says
// nothing (the files of /proc report 0). The block grows as in
// readStreamToEnd and keeps a zero byte behind the data. Returns the number of
// bytes added; on failure (-1, errno set) the block is released, and
// `readError` tells a failed read from a block that could not grow.
std::int64_t readOnToEnd(ReadingFile& file, StreamContents& contents, std::uint64_t reserve,
                         std::uint64_t limit);

// The line feeds of the named file, read through once in pieces; nothing
// when it cannot be opened or read.
std::optional<std::uint64_t> countLineFeeds(const char* name);

// Drops every carriage return that directly precedes a line feed; returns the
// new byte count. A lone carriage return stays.
std::uint64_t dropCarriageReturns(char* text, std::uint64_t count);

// A result or header file open for writing. A file that replaces an earlier
// one is written to a hidden file beside it that takes the name when it is
// closed without error (see platform/file_replacement.hpp).
struct TextFile {
  int fd = -1;
  int replacement = -1;  // the hidden file's entry, -1: written in place
  std::unique_ptr<char[]> buffer;
  std::size_t used = 0;
  int error = 0;  // errno of the first failed write; later output is dropped
  std::string* spill = nullptr;  // a text in memory: a full buffer goes here
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();
};

inline constexpr std::size_t kTextFileBuffer = std::size_t{1} << 20;

// Opens the file for writing, to be created, or replaced when it exists and
// `mayReplace` (else it fails with EEXIST, also when the name appears before
// the file is closed); the buffer is allocated first, and a buffer that
// cannot be had fails with ENOMEM before any file is touched. Failures leave
// errno set.
bool createTextFile(TextFile& file, const char* name, bool mayReplace = true);

// A text written to memory: what the buffer cannot hold goes to `spill`.
void openMemoryText(TextFile& file, std::string& spill);

// Empties a text in memory for the next use.
void clearMemoryText(TextFile& file);

// Appends what a text in memory holds to a file.
void writeMemoryText(TextFile& file, const TextFile& text);

// Hands the buffer to the system.
void flushTextFile(TextFile& file);

// Room for `count` bytes in the buffer, to be filled by the caller with bytes
// that hold no line feed; nullptr when they do not fit in the buffer at all.
inline char* reserveRaw(TextFile& file, std::size_t count) {
  if (kTextFileBuffer - file.used < count) {
    if (count > kTextFileBuffer) return nullptr;
    flushTextFile(file);
  }
  char* at = file.buffer.get() + file.used;
  file.used += count;
  return at;
}

// Writes bytes that hold no line feed.
inline void writeRaw(TextFile& file, const char* data, std::size_t count) {
  if (kTextFileBuffer - file.used < count) {
    flushTextFile(file);
    if (count > kTextFileBuffer) {
      while (count > 0) {
        const std::size_t piece = count < kTextFileBuffer ? count : kTextFileBuffer;
        std::memcpy(file.buffer.get(), data, piece);
        file.used = piece;
        flushTextFile(file);
        data += piece;
        count -= piece;
      }
      return;
    }
  }
  std::memcpy(file.buffer.get() + file.used, data, count);
  file.used += count;
}

// Writes bytes, storing every line feed as carriage return and line feed.
void writeText(TextFile& file, const char* data, std::size_t count);

inline void writeLineEnd(TextFile& file) { writeRaw(file, "\r\n", 2); }

// Flushes and closes, and a replacing file takes its name; returns false
// when any write, the close or the renaming failed (errno then holds the
// first failure, and the name keeps what it held).
bool closeTextFile(TextFile& file);

#endif  // PLATFORM_TEXT_FILE_HPP
