// Line feed search: the masks of the line feeds of 64-byte blocks and the
// count of a text's line feeds, in the widest instructions the processor
// has. The choice is made once, when the search is first asked for: AVX2
// where the processor and the system have it, SSE2 (every x86-64) else, and
// a plain loop on other processors. The program itself is built for the
// baseline, so that it runs on any x86-64.
// Takes a text; gives where its line feeds are, or how many it has (and
// whether it holds the bytes that keep a text from being read as it is).
#ifndef PLATFORM_LINE_FEED_SEARCH_HPP
#define PLATFORM_LINE_FEED_SEARCH_HPP

#include <cstddef>
#include <cstdint>

enum class SearchKind { portable, sse2, avx2 };

// The bytes a scan reports, as bits of its `found`.
inline constexpr unsigned kFoundCarriageReturn = 1;
inline constexpr unsigned kFoundCtrlZ = 2;  // 0x1A
inline constexpr unsigned kFoundZeroByte = 4;

struct LineFeedSearch {
  SearchKind kind = SearchKind::portable;
  // masks[i] gets the line feeds of the block of 64 bytes at p + 64 * i, for
  // i below `blocks`: bit k is set when that block's byte k is a line feed.
  void (*masks)(const char* p, std::size_t blocks, std::uint64_t* masks) = nullptr;
  // The number of line feeds of `count` bytes from p.
  std::uint64_t (*count)(const char* p, std::uint64_t count) = nullptr;
  // The same in the pass that sets in `found` (kFound... bits) which of a
  // carriage return, a Ctrl-Z and a zero byte are among them; other bits of
  // `found` stay as they are.
  std::uint64_t (*scan)(const char* p, std::uint64_t count, unsigned& found) = nullptr;
};

// The search for this processor, the widest it has.
const LineFeedSearch& lineFeedSearch();

// The search of one kind, or nullptr when this processor cannot run it (or
// the program was built without it); for the tests, which check every kind
// this machine has against the others.
const LineFeedSearch* lineFeedSearchOf(SearchKind kind);

#endif  // PLATFORM_LINE_FEED_SEARCH_HPP
