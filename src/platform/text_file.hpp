// Text files written through a buffer that stores every line feed as
// carriage return and line feed, to a file or to a text in memory. Failures
// leave errno as the system call left it.
#ifndef PLATFORM_TEXT_FILE_HPP
#define PLATFORM_TEXT_FILE_HPP

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

// A result or header file open for writing. A file that replaces an earlier
// one is written to a new file beside it that takes the name when it is
// closed without error (see platform/file_replacement.hpp); one written over
// the old file is staged in the temporary directory and copied over it then
// (see platform/staged_result.hpp).
struct TextFile {
  int fd = -1;
  int replacement = -1;  // the new file's entry, -1: written in place
  int oldFile = -1;      // the old file `fd` is copied over at the close, -1: none
  std::unique_ptr<char[]> buffer;
  std::size_t used = 0;
  int error = 0;                      // errno of the first failed write; later output is dropped
  std::string* memoryText = nullptr;  // a text in memory: a full buffer goes here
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

// A text written to memory: what the buffer cannot hold goes to `text`.
void openMemoryText(TextFile& file, std::string& text);

// Empties a text in memory for the next use.
void clearMemoryText(TextFile& file);

// From this many bytes on, a text in memory appended to a file is handed to
// the system from where it lies; a shorter one is copied into the file's
// buffer.
inline constexpr std::size_t kDirectWriteFrom = std::size_t{64} << 10;

// Appends what a text in memory holds to a file (or to another text in
// memory).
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

// Flushes and closes, and a replacing file takes its name or a staged one is
// copied over the old file; returns false when any write, the close, the
// renaming or the copy failed (errno then holds the first failure, and the
// name keeps what it held unless the copy itself failed).
bool closeTextFile(TextFile& file);

#endif  // PLATFORM_TEXT_FILE_HPP
