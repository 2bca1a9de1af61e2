// Line feeds of a text: the first one from a position on, the last one of a
// text, and a scanner that finds them in rising order 64 bytes at a time.
// Takes a text; gives where its line feeds are.
#ifndef INPUT_LINE_FEEDS_HPP
#define INPUT_LINE_FEEDS_HPP

#include <string.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Finds the line feeds of a text in rising order, 64 bytes at a time: a
// mask of the line feeds of the current 64-byte block is kept, so that short
// lines cost a few instructions each instead of a library call.
struct LineFeedScanner {
  const char* bytes;
  std::uint64_t count;
  std::uint64_t block;  // start of the current block; `count` before the first call
  std::uint64_t mask;   // line feeds of the block not yet returned

  LineFeedScanner(const char* text, std::uint64_t size)
      : bytes(text), count(size), block(size), mask(0) {}

  static std::uint64_t blockMask(const char* p) {
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    std::uint64_t m = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const auto bits =
          static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lineFeed)));
      m |= static_cast<std::uint64_t>(bits) << (16 * k);
    }
    return m;
#else
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k) m |= static_cast<std::uint64_t>(p[k] == '\n') << k;
    return m;
#endif
  }

  // The first line feed at or after `from` (never before an earlier answer),
  // or `count`.
  std::uint64_t next(std::uint64_t from) {
    if (from >= block + 64 || from < block) {
      block = from;
      mask = block + 64 <= count ? blockMask(bytes + block) : 0;
      if (block + 64 > count) return tail(from);
    } else {
      mask &= ~std::uint64_t{0} << (from - block);
    }
    while (mask == 0) {
      block += 64;
      if (block + 64 > count) return tail(block);
      mask = blockMask(bytes + block);
    }
    return block + static_cast<std::uint64_t>(__builtin_ctzll(mask));
  }

  std::uint64_t tail(std::uint64_t from) {
    block = count;  // later calls come here again
    mask = 0;
    return lineFeedFrom(bytes, count, from);
  }
};

#endif  // INPUT_LINE_FEEDS_HPP
