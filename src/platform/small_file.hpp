// Small files: a named file read whole into one bulk block, for the files a
// run reads in one go and keeps as they are (the response file, the message
// catalogue, the insert file). Says what happened; the caller tells the user.
#ifndef PLATFORM_SMALL_FILE_HPP
#define PLATFORM_SMALL_FILE_HPP

#include <cstdint>

#include "platform/memory.hpp"

enum class SmallFileRead { read, openFailed, readFailed, noBuffer };

struct SmallFileOutcome {
  SmallFileRead what = SmallFileRead::read;
  int error = 0;           // errno of a failed open or read
  char* text = nullptr;    // the bytes read, inside the block behind its reserve
  std::uint64_t size = 0;  // bytes read; 0 (with `read`): the file is empty
};

struct SmallFileLimits {
  std::uint64_t reserve = 0;  // zero bytes kept in front of the text
  // The most bytes the block may take while it grows: a stream's, or that of
  // a regular file that holds more than its size said.
  std::uint64_t limit = ~std::uint64_t{0};
  // Whether the first block of a regular file, taken for the size it has,
  // must fit within `limit` as well.
  bool sizeWithinLimit = false;
};

// Opens the named file and reads it to its end into `block`, which holds
// the reserve, the bytes read and at least one zero byte behind them. A
// regular file with a size gets a block of that size (and the reserve and
// the zero byte) and is read on past it if it holds more; anything else (a
// pipe, a device, a file of /proc that reports 0) is read as a stream. A
// directory fails to open with EISDIR. Unless the file was read, `block`
// holds nothing.
SmallFileOutcome readSmallFile(const char* name, Bulk& block, const SmallFileLimits& limits);

#endif  // PLATFORM_SMALL_FILE_HPP
