#include "platform/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/memory.hpp"

ReadingFile::~ReadingFile() {
  if (fd >= 0) close(fd);
}

bool openForReading(ReadingFile& file, const char* name) {
  file.fd = open(name, O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return false;
  struct stat facts {};
  if (fstat(file.fd, &facts) == 0 && S_ISDIR(facts.st_mode)) {
    close(file.fd);
    file.fd = -1;
    errno = EISDIR;
    return false;
  }
  return true;
}

std::int64_t readUpTo(ReadingFile& file, char* buffer, std::uint64_t limit) {
  std::uint64_t total = 0;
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

StreamContents readStreamToEnd(ReadingFile& file, std::uint64_t reserve) {
  StreamContents contents;
  std::uint64_t capacity = std::uint64_t{1} << 20;
  char* bytes = static_cast<char*>(allocateBulk(capacity));
  if (bytes == nullptr) return contents;
  std::uint64_t size = 0;
  for (;;) {
    // Keep room for the reserved front bytes and one zero byte behind.
    if (capacity - reserve - size < 2) {
      char* grown = static_cast<char*>(growBulk(bytes, capacity, capacity * 2));
      if (grown == nullptr) {
        const int saved = errno;
        releaseBulk(bytes, capacity);
        errno = saved;
        return contents;
      }
      bytes = grown;
      capacity *= 2;
    }
    const ssize_t got = read(file.fd, bytes + reserve + size,
                             static_cast<std::size_t>(capacity - reserve - size - 1));
    if (got < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      releaseBulk(bytes, capacity);
      errno = saved;
      return contents;
    }
    if (got == 0) break;
    size += static_cast<std::uint64_t>(got);
  }
  contents.bytes = bytes;
  contents.size = size;
  contents.capacity = capacity;
  contents.ok = true;
  return contents;
}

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
    std::memmove(write, read, stretch);
    write += stretch;
    read = stop;
  }
  return static_cast<std::uint64_t>(write - text);
}

TextFile::~TextFile() {
  if (fd >= 0) close(fd);
}

bool createTextFile(TextFile& file, const char* name) {
  file.fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file.fd < 0) return false;
  file.buffer = std::make_unique<char[]>(kTextFileBuffer);
  file.used = 0;
  file.error = 0;
  return true;
}

void flushTextFile(TextFile& file) {
  const char* data = file.buffer.get();
  std::size_t left = file.used;
  file.used = 0;
  if (file.error != 0) return;
  while (left > 0) {
    const ssize_t put = write(file.fd, data, left);
    if (put < 0) {
      if (errno == EINTR) continue;
      file.error = errno;
      return;
    }
    data += put;
    left -= static_cast<std::size_t>(put);
  }
}

void writeText(TextFile& file, const char* data, std::size_t count) {
  while (count > 0) {
    const char* lineFeed = static_cast<const char*>(std::memchr(data, '\n', count));
    if (lineFeed == nullptr) {
      writeRaw(file, data, count);
      return;
    }
    const std::size_t stretch = static_cast<std::size_t>(lineFeed - data);
    writeRaw(file, data, stretch);
    writeLineEnd(file);
    data += stretch + 1;
    count -= stretch + 1;
  }
}

bool closeTextFile(TextFile& file) {
  if (file.fd < 0) return true;
  flushTextFile(file);
  const int closed = close(file.fd);
  file.fd = -1;
  if (file.error != 0) {
    errno = file.error;
    return false;
  }
  return closed == 0;
}
