// Reading files: a whole file or stream read into one block, in pieces on
// the workers when it is large, what its bytes hold, and the carriage returns
// before line feeds dropped. Failures leave errno as the system call left it.
#ifndef PLATFORM_READING_FILE_HPP
#define PLATFORM_READING_FILE_HPP

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/background_thread.hpp"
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

// Where an open regular file stands, the offset its next read starts at;
// nothing for any other file (a pipe, a device) and for one whose size says
// nothing (the files of /proc report 0).
std::optional<std::uint64_t> regularFilePosition(const ReadingFile& file);

// Whether an open file is a stream (a pipe, a FIFO, a character device),
// and whether two open files are the same file.
bool isStream(const ReadingFile& file);
bool sameFile(const ReadingFile& one, const ReadingFile& other);

// Reads until `limit` bytes have arrived or the file ends; returns the number
// of bytes read, or -1 when a read failed.
std::int64_t readUpTo(ReadingFile& file, char* buffer, std::uint64_t limit);

// Which of the bytes that need a pass of their own a read text holds.
struct ByteFacts {
  bool carriageReturn = true;
  bool ctrlZ = true;  // 0x1A
  bool zeroByte = true;
};

// The facts of `count` bytes.
ByteFacts scanBytes(const char* bytes, std::uint64_t count);

// The facts a line feed search's scan reported in `found` (its kFound... bits).
ByteFacts byteFactsOf(unsigned found);

// Reads like readUpTo from a regular file, in pieces that up to `workers`
// threads read and scan at once (each piece while it is still in the cache);
// `facts` tells what the bytes read hold. The bytes read are those of the
// file from its start up to the first piece that came short. With
// `lineFeeds`, the line feeds of the bytes read are counted into it as well.
inline constexpr std::uint64_t kReadPieceBytes = std::uint64_t{2} << 20;
std::int64_t readAndScan(ReadingFile& file, char* buffer, std::uint64_t limit, Workers workers,
                         ByteFacts& facts, std::uint64_t pieceBytes = kReadPieceBytes,
                         std::uint64_t* lineFeeds = nullptr);

// The same from the file's byte `offset` on (whatever the file's position).
std::int64_t readAndScanAt(ReadingFile& file, std::uint64_t offset, char* buffer,
                           std::uint64_t limit, Workers workers, ByteFacts& facts,
                           std::uint64_t pieceBytes = kReadPieceBytes,
                           std::uint64_t* lineFeeds = nullptr);

// Copies `count` bytes from `from` to `to` in pieces on the workers, which
// scan each piece as they copy it; gives what the bytes hold.
ByteFacts copyAndScan(char* to, const char* from, std::uint64_t count, Workers workers);

// Adds what `more` bytes hold to what others held.
void addByteFacts(ByteFacts& into, const ByteFacts& more);

// A stream (a pipe, a device) read ahead on a thread of its own into a ring
// of bytes, while the reader of the bytes works on those it took before.
// The bytes are taken in file order; the thread stops at the end of the
// stream, at a read that fails, and when the read-ahead goes out of scope
// (once the read it is in, if any, returns).
struct StreamReadAhead {
  struct State;
  std::unique_ptr<State> state;
  StreamReadAhead();
  StreamReadAhead(const StreamReadAhead&) = delete;
  StreamReadAhead& operator=(const StreamReadAhead&) = delete;
  ~StreamReadAhead();
};

// Starts reading `file` ahead into a ring of `bytes` bytes; false (the
// read-ahead left idle) where the ring or the thread cannot be had.
bool startReadAhead(StreamReadAhead& ahead, ReadingFile& file, std::uint64_t bytes);

// Hands a running read-ahead on from `from` to `to` (idle).
void handOnReadAhead(StreamReadAhead& to, StreamReadAhead& from);

// Takes the next bytes read ahead, as readUpTo would: up to `limit` bytes
// (at most the ring's size), fewer only at the end of the stream, or -1 with
// errno set once a read failed and the bytes before it are taken. The bytes
// are copied out on the workers, which scan them as they copy them: `facts`
// tells what they hold.
std::int64_t takeReadAhead(StreamReadAhead& ahead, char* buffer, std::uint64_t limit,
                           Workers workers, ByteFacts& facts);

// The line feeds among `count` bytes.
std::uint64_t lineFeedsIn(const char* bytes, std::uint64_t count);

// The same, counted in pieces on the workers.
std::uint64_t lineFeedsOnWorkers(const char* bytes, std::uint64_t count, Workers workers);

// A whole stream (a pipe, a terminal, a device) read to its end into a bulk
// block of `capacity` bytes, zero-filled behind the `size` bytes read.
struct StreamContents {
  char* bytes = nullptr;
  std::uint64_t size = 0;
  std::uint64_t capacity = 0;
  bool ok = false;    // false: errno tells why
  int readError = 0;  // errno of a read that failed; 0: the block could not grow
  // The block is full and cannot grow, and was kept: it holds every byte
  // read so far, and the file stands behind them (it may have ended there).
  bool outgrown = false;
};

// `reserve` extra zero bytes are kept in front of the data. The block grows
// by doubling up to `limit` bytes; a stream that needs more fails with
// ENOMEM, as when the block could not grow; with `keepWhenOutgrown` (and no
// reserve) the block is then kept, `outgrown` set, also where it could not
// grow within the limit.
StreamContents readStreamToEnd(ReadingFile& file, std::uint64_t reserve, std::uint64_t limit,
                               bool keepWhenOutgrown = false);

// Reads on to the end of the file from its byte `contents.size`, behind the
// `reserve` front bytes of a bulk block that already holds that many bytes:
// a regular file that grew since its size was taken, or one whose size says
// nothing (the files of /proc report 0). The block grows as in
// readStreamToEnd and keeps a zero byte behind the data. Returns the number of
// bytes added; on failure (-1, errno set) the block is released, and
// `readError` tells a failed read from a block that could not grow.
std::int64_t readOnToEnd(ReadingFile& file, StreamContents& contents, std::uint64_t reserve,
                         std::uint64_t limit, bool keepWhenOutgrown = false);

// The line feeds of the named file, read through once in pieces on the
// workers; nothing when it cannot be opened or read.
std::optional<std::uint64_t> countLineFeeds(const char* name, Workers workers);

// Drops every carriage return that directly precedes a line feed; returns the
// new byte count. A lone carriage return stays.
std::uint64_t dropCarriageReturns(char* text, std::uint64_t count);

#endif  // PLATFORM_READING_FILE_HPP
