// Mapped files: a regular file's bytes mapped read-only and private instead
// of copied, and watched while the run goes on. A file that is cut short
// under its mapping would end the process with SIGBUS at the first byte
// read past its new end; here the fault is taken instead: zero pages are
// mapped over the faulting page, and the cut is recorded, so that the run
// reports the file like a read error before it puts any result in place.
// Takes an open regular file; gives its bytes and whether it was cut short.
#ifndef PLATFORM_MAPPED_FILE_HPP
#define PLATFORM_MAPPED_FILE_HPP

#include <cstdint>

struct MappedFile {
  const char* bytes = nullptr;
  std::uint64_t size = 0;  // the bytes mapped: the file's size when it was mapped
  int watch = -1;          // the watch that holds it; -1: none
};

// The files mapped at a time: the reference and the new file, and room.
inline constexpr int kMostMappedFiles = 4;

// Maps the first `size` bytes (more than 0) of the regular file open at
// `fd` and watches them; the watch keeps a descriptor of its own, to check
// the file's size again. False (errno set) when the file cannot be mapped
// or no watch is free; nothing is then mapped.
bool mapFile(int fd, std::uint64_t size, MappedFile& mapped);

// Whether a mapped file was cut short or written: a page past its new end
// was read, or its file is now shorter than what was mapped, or was written
// since (its time of last change moved).
bool mappedFileCutShort(const MappedFile& mapped);

// Whether any mapped file was cut short.
bool anyMappedFileCutShort();

// Ends the watch and the mapping.
void unmapFile(MappedFile& mapped);

#endif  // PLATFORM_MAPPED_FILE_HPP
