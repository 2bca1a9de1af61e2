// Reads and writes at a position of an open file, call after call until
// every byte is through (pread and pwrite may move fewer than asked, and a
// signal may interrupt them).
#ifndef PLATFORM_POSITIONED_IO_HPP
#define PLATFORM_POSITIONED_IO_HPP

#include <cstdint>

// False with errno when a call failed; a call that moves nothing ends it
// with `stalled` as the errno (ENOSPC for a write that takes nothing, EIO
// for a read that finds the file shorter than it should be).
bool writeAllAt(int fd, const void* data, std::uint64_t count, std::uint64_t offset, int stalled);
bool readAllAt(int fd, void* data, std::uint64_t count, std::uint64_t offset, int stalled);

#endif  // PLATFORM_POSITIONED_IO_HPP
