// Spill files: temporary files in TMPDIR (or /tmp) for data that does not fit
// into memory. A spill file has no name from the moment it exists, so that
// nothing is left behind however the process ends.
#ifndef PLATFORM_SPILL_FILE_HPP
#define PLATFORM_SPILL_FILE_HPP

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/background_thread.hpp"

// A spill file, closed (and so gone) when it goes out of scope. Data is
// appended at `size` and read back from any offset.
struct SpillFile {
  int fd = -1;
  std::uint64_t size = 0;
  SpillFile() = default;
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;
  ~SpillFile();
};

// The directory of spill files: TMPDIR when it is set and not empty, else /tmp.
std::string spillDirectory();

// Creates a spill file in `directory`; false with errno when that failed.
bool createSpillFile(SpillFile& file, const std::string& directory);

// Closes the file; its space goes back to the disk.
void closeSpillFile(SpillFile& file);

// Closes the file on `thread` (which `control` stops), so that the system
// frees a large file's pages while the caller goes on; here where the
// thread cannot be started. The file is closed for the caller at once.
void closeSpillFileAside(SpillFile& file, BackgroundThread& thread, ThreadControl& control);
// The same for the `count` files at `files`, all on the one thread.
void closeSpillFilesAside(SpillFile* files, std::size_t count, BackgroundThread& thread,
                          ThreadControl& control);

// Appends `count` bytes; false with errno (ENOSPC for a full disk) when they
// could not all be written.
bool appendSpill(SpillFile& file, const void* data, std::uint64_t count);

// Writes `count` bytes at `offset`, inside what the file already holds or
// has set aside (several threads may write apart at once); false with errno
// when they could not all be written.
bool writeSpill(const SpillFile& file, const void* data, std::uint64_t count, std::uint64_t offset);

// Reads `count` bytes from `offset`; false with errno when they could not all
// be read.
bool readSpill(const SpillFile& file, void* data, std::uint64_t count, std::uint64_t offset);

// Asks for bytes that will be read soon to be read ahead, while the caller
// goes on with other work.
void adviseSpillRange(const SpillFile& file, std::uint64_t offset, std::uint64_t count);

// Whether the file system of the spill file has more than `bytes` free and
// keeps its files on a disk (not in memory, as tmpfs does).
bool spillRoomToSpare(const SpillFile& file, std::uint64_t bytes);

// The bytes the file system of `directory` has free for this process; ~0
// when it does not tell.
std::uint64_t freeBytesIn(const std::string& directory);

// Gives the disk space of bytes no longer needed back where the file system
// allows it; their contents are then zero.
void releaseSpillRange(const SpillFile& file, std::uint64_t offset, std::uint64_t count);

#endif  // PLATFORM_SPILL_FILE_HPP
