// Line feeds of a text: the first one from a position on, the last one of a
// text, and a scanner that finds them in rising order a run of blocks at a
// time.
// Takes a text; gives where its line feeds are.
#ifndef INPUT_LINE_FEEDS_HPP
#define INPUT_LINE_FEEDS_HPP

#include <string.h>

#include <cstdint>
#include <cstring>

#include "platform/line_feed_search.hpp"

// Index of the first line feed at or after `from` within `count` bytes, or
// `count` when there is none.
inline std::uint64_t lineFeedFrom(const char* text, std::uint64_t count, std::uint64_t from) {
  if (from >= count) return count;
  const void* found = std::memchr(text + from, '\n', static_cast<std::size_t>(count - from));
  return found == nullptr ? count
                          : static_cast<std::uint64_t>(static_cast<const char*>(found) - text);
}

// The bytes up to and with the last line feed; 0 when there is none.
inline std::uint64_t wholeLines(const char* text, std::uint64_t count) {
  if (count == 0) return 0;
  const void* found = memrchr(text, '\n', static_cast<std::size_t>(count));
  return found == nullptr ? 0
                          : static_cast<std::uint64_t>(static_cast<const char*>(found) - text) + 1;
}

// Finds the line feeds of a text in rising order: the masks of the line
// feeds of a run of 64-byte blocks are taken at once in the processor's
// widest instructions and walked one by one, so that short lines cost a few
// instructions each instead of a library call.
struct LineFeedScanner {
  static constexpr unsigned kRunBlocks = 32;

  const char* bytes;
  std::uint64_t count;
  const LineFeedSearch* search;
  std::uint64_t runStart = 0;  // where the blocks of the masks begin
  unsigned runBlocks = 0;      // blocks with masks
  unsigned at = 0;             // the current block, of the run
  std::uint64_t block;         // start of the current block; `count` before the first call
  std::uint64_t mask = 0;      // line feeds of the block not yet returned
  std::uint64_t masks[kRunBlocks];

  LineFeedScanner(const char* text, std::uint64_t size,
                  const LineFeedSearch& lineFeeds = lineFeedSearch())
      : bytes(text), count(size), search(&lineFeeds), block(size) {}

  // The first line feed at or after `from` (never before an earlier answer),
  // or `count`.
  std::uint64_t next(std::uint64_t from) {
    if (from >= block + 64 || from < block) {
      if (from >= runStart && from - runStart < std::uint64_t{64} * runBlocks) {
        at = static_cast<unsigned>((from - runStart) / 64);
        block = runStart + std::uint64_t{64} * at;
        mask = masks[at] & (~std::uint64_t{0} << (from - block));
      } else if (!startRun(from)) {
        return tail(from);
      } else {
        mask = masks[0];
      }
    } else {
      mask &= ~std::uint64_t{0} << (from - block);
    }
    while (mask == 0) {
      if (++at < runBlocks) {
        block += 64;
        mask = masks[at];
      } else if (!startRun(block + 64)) {
        return tail(block + 64);
      } else {
        mask = masks[0];
      }
    }
    return block + static_cast<std::uint64_t>(__builtin_ctzll(mask));
  }

  // Takes the masks of the blocks from `from` on; false when not one whole
  // block is left there.
  bool startRun(std::uint64_t from) {
    const std::uint64_t left = from < count ? (count - from) / 64 : 0;
    if (left == 0) return false;
    runStart = from;
    runBlocks = left < kRunBlocks ? static_cast<unsigned>(left) : kRunBlocks;
    at = 0;
    block = from;
    search->masks(bytes + from, runBlocks, masks);
    return true;
  }

  std::uint64_t tail(std::uint64_t from) {
    block = count;  // later calls come here again
    mask = 0;
    runBlocks = 0;
    return lineFeedFrom(bytes, count, from);
  }
};

#endif  // INPUT_LINE_FEEDS_HPP
