// Nameless files: a file in the temporary directory ($TMPDIR, else /tmp)
// that has no name from its start on, so that it is gone with its last open
// descriptor however the process ends. For bytes that would not fit into the
// memory a run may use.
#ifndef PLATFORM_NAMELESS_FILE_HPP
#define PLATFORM_NAMELESS_FILE_HPP

#include <cstdint>

struct NamelessFile {
  int fd = -1;
  NamelessFile() = default;
  NamelessFile(const NamelessFile&) = delete;
  NamelessFile& operator=(const NamelessFile&) = delete;
  ~NamelessFile();
};

// Creates the file; false with errno set when it cannot be had.
bool openNamelessFile(NamelessFile& file);

// Writes all `count` bytes at the file's end; false with errno set (ENOSPC
// on a full disk) when they could not be written.
bool appendBytes(NamelessFile& file, const char* bytes, std::uint64_t count);

// Reads up to `count` bytes from `offset` on; the number read, or -1 with
// errno set.
std::int64_t readBytesAt(const NamelessFile& file, char* bytes, std::uint64_t count,
                         std::uint64_t offset);

#endif  // PLATFORM_NAMELESS_FILE_HPP
