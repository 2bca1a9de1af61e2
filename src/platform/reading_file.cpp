#include "platform/reading_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/line_feed_search.hpp"
#include "platform/memory.hpp"
#include "platform/workers.hpp"

ReadingFile::~ReadingFile() {
  if (fd >= 0) close(fd);
}

bool openForReading(ReadingFile& file, const char* name) {
  file.fd = open(name, O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return false;
  struct stat facts {};
  const bool known = fstat(file.fd, &facts) == 0;
  if (known && S_ISDIR(facts.st_mode)) {
    close(file.fd);
    file.fd = -1;
    errno = EISDIR;
    return false;
  }
#if defined(F_SETPIPE_SZ)
  // A pipe is read in larger steps where it may hold more than its usual
  // 64 KiB: the writer and the program take turns less often. Where the
  // system refuses, the pipe stays as it is.
  if (known && S_ISFIFO(facts.st_mode)) static_cast<void>(fcntl(file.fd, F_SETPIPE_SZ, 1 << 20));
#endif
  return true;
}

bool isStream(const ReadingFile& file) {
  struct stat facts {};
  return fstat(file.fd, &facts) == 0 && (S_ISFIFO(facts.st_mode) || S_ISCHR(facts.st_mode));
}

bool sameFile(const ReadingFile& one, const ReadingFile& other) {
  struct stat first {};
  struct stat second {};
  if (one.fd < 0 || other.fd < 0) return false;
  if (fstat(one.fd, &first) != 0 || fstat(other.fd, &second) != 0) return true;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::int64_t readUpTo(ReadingFile& file, char* buffer, std::uint64_t limit) {
  std::uint64_t total = 0;
  // One Linux read transfers a little under 2 GiB at most; 1 GiB pieces stay below that.
  constexpr std::uint64_t kPiece = std::uint64_t{1} << 30;
  while (total < limit) {
    const std::uint64_t want = limit - total < kPiece ? limit - total : kPiece;
    const ssize_t got = read(file.fd, buffer + total, static_cast<std::size_t>(want));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
  }
  return static_cast<std::int64_t>(total);
}

ByteFacts byteFactsOf(unsigned found) {
  return ByteFacts{(found & kFoundCarriageReturn) != 0, (found & kFoundCtrlZ) != 0,
                   (found & kFoundZeroByte) != 0};
}

ByteFacts scanBytes(const char* bytes, std::uint64_t count) {
  unsigned found = 0;
  static_cast<void>(lineFeedSearch().scan(bytes, count, found));
  return byteFactsOf(found);
}

std::optional<std::uint64_t> regularFilePosition(const ReadingFile& file) {
  struct stat facts {};
  if (fstat(file.fd, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size <= 0) {
    return std::nullopt;
  }
  const off_t at = lseek(file.fd, 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return static_cast<std::uint64_t>(at);
}

std::uint64_t lineFeedsIn(const char* bytes, std::uint64_t count) {
  return lineFeedSearch().count(bytes, count);
}

std::uint64_t lineFeedsOnWorkers(const char* bytes, std::uint64_t count, Workers workers) {
  constexpr std::uint64_t kPiece = std::uint64_t{16} << 20;
  std::atomic<std::uint64_t> total{0};
  runParts(workers, (count + kPiece - 1) / kPiece, [&](std::uint64_t k) {
    const std::uint64_t from = k * kPiece;
    total.fetch_add(lineFeedsIn(bytes + from, std::min(kPiece, count - from)),
                    std::memory_order_relaxed);
  });
  return total.load();
}

namespace {

void addFacts(ByteFacts& into, const ByteFacts& more) {
  into.carriageReturn = into.carriageReturn || more.carriageReturn;
  into.ctrlZ = into.ctrlZ || more.ctrlZ;
  into.zeroByte = into.zeroByte || more.zeroByte;
}

// The reads within a piece: small enough that a read's bytes are still in the cache when they are scanned.
constexpr std::uint64_t kReadBytes = std::uint64_t{1} << 20;

struct PieceOutcome {
  std::uint64_t read = 0;
  int error = 0;  // errno of a failed read
  ByteFacts facts{false, false, false};
  std::uint64_t lineFeeds = 0;  // when counted
};

// Reads the bytes [from, to) of the buffer, which holds the file from its
// byte `offset` on.
void readPiece(int fd, std::uint64_t offset, char* buffer, std::uint64_t from, std::uint64_t to,
               bool countLines, PieceOutcome& outcome) {
  std::uint64_t at = from;
  while (at < to) {
    const std::uint64_t want = to - at < kReadBytes ? to - at : kReadBytes;
    const ssize_t got =
        pread(fd, buffer + at, static_cast<std::size_t>(want), static_cast<off_t>(offset + at));
    if (got < 0) {
      if (errno == EINTR) continue;
      outcome.error = errno;
      break;
    }
    if (got == 0) break;
    // One pass finds the bytes of their own and counts the line feeds.
    unsigned found = 0;
    const std::uint64_t lineFeeds =
        lineFeedSearch().scan(buffer + at, static_cast<std::uint64_t>(got), found);
    addFacts(outcome.facts, byteFactsOf(found));
    if (countLines) outcome.lineFeeds += lineFeeds;
    at += static_cast<std::uint64_t>(got);
  }
  outcome.read = at - from;
}

}  // namespace

std::int64_t readAndScan(ReadingFile& file, char* buffer, std::uint64_t limit, Workers workers,
                         ByteFacts& facts, std::uint64_t pieceBytes, std::uint64_t* lineFeeds) {
  return readAndScanAt(file, 0, buffer, limit, workers, facts, pieceBytes, lineFeeds);
}

std::int64_t readAndScanAt(ReadingFile& file, std::uint64_t offset, char* buffer,
                           std::uint64_t limit, Workers workers, ByteFacts& facts,
                           std::uint64_t pieceBytes, std::uint64_t* lineFeeds) {
  const bool countLines = lineFeeds != nullptr;
  const std::uint64_t pieces = limit == 0 ? 0 : (limit + pieceBytes - 1) / pieceBytes;
  auto pieceEnd = [&](std::uint64_t k) {
    const std::uint64_t from = k * pieceBytes;
    return limit - from < pieceBytes ? limit : from + pieceBytes;
  };
  facts = ByteFacts{false, false, false};
  if (pieces == 0) return 0;
  const std::size_t outcomeBytes = static_cast<std::size_t>(pieces) * sizeof(PieceOutcome);
  auto* outcomes = static_cast<PieceOutcome*>(allocateBulk(outcomeBytes));
  if (outcomes == nullptr) {
    // Without room for the pieces' outcomes the file is read as one piece.
    PieceOutcome whole;
    readPiece(file.fd, offset, buffer, 0, limit, countLines, whole);
    facts = whole.facts;
    if (countLines) *lineFeeds += whole.lineFeeds;
    if (whole.error != 0) {
      errno = whole.error;
      return -1;
    }
    return static_cast<std::int64_t>(whole.read);
  }
  // Released however the loop below ends.
  struct Release {
    PieceOutcome* block;
    std::size_t bytes;
    ~Release() { releaseBulk(block, bytes); }
  } release{outcomes, outcomeBytes};
  for (std::uint64_t k = 0; k < pieces; ++k) outcomes[k] = PieceOutcome{};
  runParts(workers, pieces, [&](std::uint64_t k) {
    readPiece(file.fd, offset, buffer, k * pieceBytes, pieceEnd(k), countLines, outcomes[k]);
  });
  std::uint64_t total = 0;
  for (std::uint64_t k = 0; k < pieces; ++k) {
    const PieceOutcome& outcome = outcomes[k];
    if (outcome.error != 0) {
      errno = outcome.error;
      return -1;
    }
    total += outcome.read;
    addFacts(facts, outcome.facts);
    if (countLines) *lineFeeds += outcome.lineFeeds;
    if (k * pieceBytes + outcome.read < pieceEnd(k)) {
      // The file came to an end here (it shrank while being read): what later
      // pieces read is not part of it.
      std::memset(buffer + total, 0, static_cast<std::size_t>(limit - total));
      break;
    }
  }
  return static_cast<std::int64_t>(total);
}

namespace {

// Releases the block and resets `contents`, so no pointer to it remains. errno is kept across the
// release because callers still need the reason of the failure.
void dropBlock(StreamContents& contents) {
  const int saved = errno;
  releaseBulk(contents.bytes, contents.capacity);
  contents = StreamContents{};
  errno = saved;
}

// Room for at least one more byte and the zero byte behind the data: the
// block doubled, at most to `limit` bytes.
bool growWithin(StreamContents& contents, std::uint64_t limit) {
  // Comparing with half the limit keeps the doubling from overflowing. From 1 MiB with a limit of
  // 10 MiB the sizes are 2, 4, 8 and 10 MiB; the next call fails with ENOMEM.
  const std::uint64_t wanted = contents.capacity > limit / 2 ? limit : contents.capacity * 2;
  if (wanted <= contents.capacity) {
    errno = ENOMEM;
    return false;
  }
  char* grown = static_cast<char*>(growBulk(contents.bytes, contents.capacity, wanted));
  if (grown == nullptr) return false;
  contents.bytes = grown;
  contents.capacity = wanted;
  return true;
}

// A long stream is read in steps of this size, each into pages made ready
// before the read: a read into pages that are touched for the first time
// makes them while it holds the pipe, and the writer at its other end waits.
constexpr std::uint64_t kReadyStep = std::uint64_t{4} << 20;

void makePagesReady(char* from, std::uint64_t count) {
#if defined(__linux__)
#if !defined(MADV_POPULATE_WRITE)
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  const std::uintptr_t page = 4096;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(from) & ~(page - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(from) + count;
  // Where the system cannot, the read makes them as before.
  static_cast<void>(madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE));
#else
  static_cast<void>(from);
  static_cast<void>(count);
#endif
}

}  // namespace

std::int64_t readOnToEnd(ReadingFile& file, StreamContents& contents, std::uint64_t reserve,
                         std::uint64_t limit, bool keepWhenOutgrown) {
  if (contents.size > 0) lseek(file.fd, static_cast<off_t>(contents.size), SEEK_SET);
  const std::uint64_t before = contents.size;
  for (;;) {
    const std::uint64_t room = contents.capacity - reserve - contents.size;
    ssize_t got = 0;
    if (room < 2 && keepWhenOutgrown) {
      // A stream that is handed on when it outgrows the block is not probed:
      // the bytes of a probe would have no room. A block that cannot grow,
      // at the limit or below it (the address space is fuller than the
      // budget thought), has outgrown it.
      if (!growWithin(contents, limit)) {
        contents.outgrown = true;
        errno = ENOMEM;
        return -1;
      }
      continue;
    }
    if (room < 2) {
      // A full block grows only when more bytes come: most files end here.
      char probe[65536];
      got = read(file.fd, probe, sizeof probe);
      if (got > 0) {
        std::uint64_t taken = 0;
        while (taken < static_cast<std::uint64_t>(got)) {
          if (contents.capacity - reserve - contents.size < 2 && !growWithin(contents, limit)) {
            dropBlock(contents);
            return -1;
          }
          const std::uint64_t fits = contents.capacity - reserve - contents.size - 1;
          const std::uint64_t piece = std::min(fits, static_cast<std::uint64_t>(got) - taken);
          std::memcpy(contents.bytes + reserve + contents.size, probe + taken,
                      static_cast<std::size_t>(piece));
          contents.size += piece;
          taken += piece;
        }
        continue;
      }
    } else {
      char* const into = contents.bytes + reserve + contents.size;
      std::uint64_t want = room - 1;
      // A stream that brought a step already is likely to bring more.
      if (contents.size >= kReadyStep) {
        want = std::min(want, kReadyStep);
        makePagesReady(into, want);
      }
      got = read(file.fd, into, static_cast<std::size_t>(want));
      if (got > 0) contents.size += static_cast<std::uint64_t>(got);
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      dropBlock(contents);
      contents.readError = errno;
      return -1;
    }
    if (got == 0) break;
  }
  return static_cast<std::int64_t>(contents.size - before);
}

StreamContents readStreamToEnd(ReadingFile& file, std::uint64_t reserve, std::uint64_t limit,
                               bool keepWhenOutgrown) {
  StreamContents contents;
  contents.capacity = std::min(std::uint64_t{1} << 20, limit);
  if (contents.capacity < reserve + 1) {
    errno = ENOMEM;
    return StreamContents{};
  }
  contents.bytes = static_cast<char*>(allocateBulk(contents.capacity));
  if (contents.bytes == nullptr) return StreamContents{};
  if (readOnToEnd(file, contents, reserve, limit, keepWhenOutgrown) < 0) return contents;
  contents.ok = true;
  return contents;
}

namespace {

constexpr std::size_t kCountBytes = std::size_t{1} << 20;       // one read of a count
constexpr std::uint64_t kCountPiece = std::uint64_t{16} << 20;  // one worker's share at a time

// Counts the line feeds of bytes `from` to `to` (or to the end of the file,
// with `to` at its largest) through a buffer of its own; false with errno set
// when a read fails or the buffer cannot be had.
bool countStretch(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t& lines) {
  Bulk buffer;
  if (!buffer.allocate(kCountBytes)) return false;
  std::uint64_t at = from;
  // With `to` at its largest, the loop ends at the read that returns 0.
  while (at < to) {
    const std::uint64_t want = to - at < kCountBytes ? to - at : kCountBytes;
    const ssize_t got =
        pread(fd, buffer.as<char>(), static_cast<std::size_t>(want), static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    lines += lineFeedsIn(buffer.as<char>(), static_cast<std::uint64_t>(got));
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace

// Counts the size seen at the start in parallel, then reads on from there to the end. A size of 40
// MiB gives pieces of 16, 16 and 8 MiB. A size of 0 gives no pieces, and the last stretch counts
// everything. pread needs a file that can seek, so a pipe yields nothing.
std::optional<std::uint64_t> countLineFeeds(const char* name, Workers workers) {
  ReadingFile file;
  if (!openForReading(file, name)) return std::nullopt;
  struct stat facts {};
  const std::uint64_t size = fstat(file.fd, &facts) == 0 && facts.st_size > 0
                                 ? static_cast<std::uint64_t>(facts.st_size)
                                 : 0;
  // The size taken now is counted in pieces on the workers; what the file
  // grew since is counted behind them.
  const std::uint64_t pieces = (size + kCountPiece - 1) / kCountPiece;
  std::atomic<std::uint64_t> total{0};
  std::atomic<int> failure{0};
  runParts(workers, pieces, [&](std::uint64_t k) {
    const std::uint64_t from = k * kCountPiece;
    const std::uint64_t to = size - from < kCountPiece ? size : from + kCountPiece;
    std::uint64_t lines = 0;
    if (countStretch(file.fd, from, to, lines)) {
      // Relaxed order is enough as long as runParts returns only after every part is done; the
      // total is read after that.
      total.fetch_add(lines, std::memory_order_relaxed);
    } else {
      // errno belongs to the thread that failed, so its value is carried over to the caller's
      // thread here.
      failure.store(errno != 0 ? errno : EIO, std::memory_order_relaxed);
    }
  });
  if (failure.load() != 0) {
    errno = failure.load();
    return std::nullopt;
  }
  std::uint64_t lines = total.load();
  if (!countStretch(file.fd, size, ~std::uint64_t{0}, lines)) return std::nullopt;
  return lines;
}

// Turns each "\r\n" into "\n" within the same memory and returns the new length; bytes behind it
// are left as they were. The six bytes "a\r\nb\rc" become the five bytes "a\nb\rc", as a carriage
// return without a line feed stays.
std::uint64_t dropCarriageReturns(char* text, std::uint64_t count) {
  char* const end = text + count;
  char* cr = static_cast<char*>(std::memchr(text, '\r', count));
  if (cr == nullptr) return count;
  char* write = cr;
  char* read = cr;
  while (read < end) {
    // `read` stands on a carriage return.
    if (read + 1 < end && read[1] == '\n') {
      ++read;  // drop it
    } else {
      *write++ = *read++;
    }
    char* next = static_cast<char*>(std::memchr(read, '\r', static_cast<std::size_t>(end - read)));
    char* stop = next == nullptr ? end : next;
    const std::size_t stretch = static_cast<std::size_t>(stop - read);
    // Source and target overlap whenever the stretch is longer than the number of bytes dropped so
    // far, so memcpy would not do.
    std::memmove(write, read, stretch);
    write += stretch;
    read = stop;
  }
  return static_cast<std::uint64_t>(write - text);
}

ByteFacts copyAndScan(char* to, const char* from, std::uint64_t count, Workers workers) {
  std::atomic<bool> carriageReturn{false};
  std::atomic<bool> ctrlZ{false};
  std::atomic<bool> zeroByte{false};
  const std::uint64_t pieces = (count + kReadBytes - 1) / kReadBytes;
  runParts(workers, pieces, [&](std::uint64_t k) {
    const std::uint64_t start = k * kReadBytes;
    const std::uint64_t bytes = std::min(count - start, kReadBytes);
    std::memcpy(to + start, from + start, static_cast<std::size_t>(bytes));
    const ByteFacts found = scanBytes(to + start, bytes);
    if (found.carriageReturn) carriageReturn.store(true, std::memory_order_relaxed);
    if (found.ctrlZ) ctrlZ.store(true, std::memory_order_relaxed);
    if (found.zeroByte) zeroByte.store(true, std::memory_order_relaxed);
  });
  return ByteFacts{carriageReturn.load(), ctrlZ.load(), zeroByte.load()};
}

void addByteFacts(ByteFacts& into, const ByteFacts& more) { addFacts(into, more); }

namespace {

// A stream is read ahead in small steps: a read holds the pipe while it
// copies, and the writer at the other end waits meanwhile; in steps of
// 128 KiB both go on at once.
constexpr std::uint64_t kStreamReadBytes = std::uint64_t{128} << 10;

// The slices of the ring that the bytes read ahead are taken in.
constexpr std::uint64_t kTakenSlices = 8;

}  // namespace

struct StreamReadAhead::State {
  ThreadControl control;  // what follows is under control.lock
  Bulk ring;
  std::uint64_t capacity = 0;
  std::uint64_t head = 0;  // bytes read into the ring so far
  std::uint64_t tail = 0;  // bytes taken from it so far
  bool ended = false;      // the stream ended, or a read failed
  int error = 0;           // errno of the read that failed
  int fd = -1;
  // Ends the thread's wait for bytes: a pipe whose writer stays silent
  // would otherwise hold the end of a run that stops early (-1: none could
  // be had, and the thread waits inside its read).
  int wake = -1;
  BackgroundThread thread;  // stopped first, while the ring is still there

  ~State() {
    if (wake >= 0) {
      const std::uint64_t one = 1;
      (void)!::write(wake, &one, sizeof one);
    }
    thread.stop();
    if (wake >= 0) close(wake);
  }

  // Waits until the stream has bytes, has ended or failed; false once the
  // read-ahead is being stopped.
  bool bytesCome() const {
    if (wake < 0) return true;
    pollfd waits[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
      const int ready = poll(waits, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      // Anything else on the stream (its end, an error) the read tells.
      return ready < 0 || waits[1].revents == 0;
    }
  }

  void work() {
    std::unique_lock<std::mutex> hold(control.lock);
    for (;;) {
      control.changed.wait(hold, [&] { return control.stopping || head - tail < capacity; });
      if (control.stopping) return;
      const std::uint64_t at = head % capacity;
      const std::uint64_t want =
          std::min({capacity - (head - tail), capacity - at, kStreamReadBytes});
      hold.unlock();
      if (!bytesCome()) return;
      // The bytes [head, head + want) of the ring are the thread's alone
      // until head moves on.
      const ssize_t got = read(fd, ring.as<char>() + at, static_cast<std::size_t>(want));
      const int failure = errno;
      hold.lock();
      if (got < 0 && failure == EINTR) continue;
      if (got < 0) {
        error = failure;
        ended = true;
      } else if (got == 0) {
        ended = true;
      } else {
        head += static_cast<std::uint64_t>(got);
      }
      control.changed.notify_all();
      if (ended) return;
    }
  }
};

StreamReadAhead::StreamReadAhead() = default;
StreamReadAhead::~StreamReadAhead() = default;

bool startReadAhead(StreamReadAhead& ahead, ReadingFile& file, std::uint64_t bytes) {
  auto state = std::unique_ptr<StreamReadAhead::State>(new (std::nothrow) StreamReadAhead::State);
  if (state == nullptr || bytes == 0 || !state->ring.allocate(static_cast<std::size_t>(bytes))) {
    return false;
  }
  state->capacity = bytes;
  state->fd = file.fd;
  state->wake = eventfd(0, EFD_CLOEXEC);
  StreamReadAhead::State* const running = state.get();
  if (state->thread.start(state->control, [running] { running->work(); }) != 0) return false;
  ahead.state = std::move(state);
  return true;
}

void handOnReadAhead(StreamReadAhead& to, StreamReadAhead& from) {
  to.state = std::move(from.state);
}

std::int64_t takeReadAhead(StreamReadAhead& ahead, char* buffer, std::uint64_t limit,
                           Workers workers, ByteFacts& facts) {
  StreamReadAhead::State& s = *ahead.state;
  facts = ByteFacts{false, false, false};
  std::uint64_t taken = 0;
  // The bytes are taken in slices of the ring, each given back as soon as
  // it is copied, so that the thread reads on meanwhile.
  const std::uint64_t slice = std::max<std::uint64_t>(s.capacity / kTakenSlices, 1);
  while (taken < limit) {
    const std::uint64_t wanted = std::min(limit - taken, slice);
    std::unique_lock<std::mutex> hold(s.control.lock);
    s.control.changed.wait(hold, [&] { return s.head - s.tail >= wanted || s.ended; });
    if (s.error != 0) {
      // As when the read itself fails: the bytes before it are not handed on.
      errno = s.error;
      return -1;
    }
    const std::uint64_t count = std::min(s.head - s.tail, wanted);
    const std::uint64_t from = s.tail;
    hold.unlock();
    // The bytes [tail, head) of the ring are the taker's alone until tail
    // moves on.
    const std::uint64_t at = from % s.capacity;
    const std::uint64_t first = std::min(count, s.capacity - at);
    addFacts(facts, copyAndScan(buffer + taken, s.ring.as<char>() + at, first, workers));
    if (first < count) {
      addFacts(facts,
               copyAndScan(buffer + taken + first, s.ring.as<char>(), count - first, workers));
    }
    taken += count;
    hold.lock();
    s.tail += count;
    hold.unlock();
    s.control.changed.notify_all();
    if (count < wanted) break;
  }
  return static_cast<std::int64_t>(taken);
}
