/*
 * Finds and counts line feeds with three interchangeable sets of functions: plain loops, SSE2 and
 * AVX2. Each set fills one constant LineFeedSearch table, and lineFeedSearch picks the table once
 * for the whole run. The vector counts and scans work through the text in stretches short enough
 * for their byte counters, add each stretch to a 64-bit total, and leave the last bytes that fill
 * no vector to the plain loops. All sets must give the same results for the same text, so a change
 * to one has to be made in the others too.
 */
#include "platform/line_feed_search.hpp"

#include <initializer_list>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define TARVEX_X86_SEARCH 1
#endif

namespace {

// Byte k of a block becomes bit k of its mask, so a block that starts "a\nb\n" and has no other
// line feed gives 0xA. The lowest set bit is thus the first line feed.
void masksPortable(const char* p, std::size_t blocks, std::uint64_t* masks) {
  for (std::size_t i = 0; i < blocks; ++i, p += 64) {
    std::uint64_t m = 0;
    for (int k = 0; k < 64; ++k) m |= static_cast<std::uint64_t>(p[k] == '\n') << k;
    masks[i] = m;
  }
}

// Also finishes the tail for countSse2 and countAvx2; a count of 0 gives 0.
std::uint64_t countPortable(const char* p, std::uint64_t count) {
  std::uint64_t lines = 0;
  for (std::uint64_t i = 0; i < count; ++i) lines += p[i] == '\n' ? 1 : 0;
  return lines;
}

unsigned foundOf(char c) {
  return (c == '\r' ? kFoundCarriageReturn : 0u) | (c == '\x1A' ? kFoundCtrlZ : 0u) |
         (c == '\0' ? kFoundZeroByte : 0u);
}

// Gathers the bits in a local and merges them once at the end, so bits already set in `found`
// survive. The vector scans rely on this when they pass their tail here after setting bits of
// their own.
std::uint64_t scanPortable(const char* p, std::uint64_t count, unsigned& found) {
  std::uint64_t lines = 0;
  unsigned bytes = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    lines += p[i] == '\n' ? 1 : 0;
    bytes |= foundOf(p[i]);
  }
  found |= bytes;
  return lines;
}

#if defined(TARVEX_X86_SEARCH)

// The kFound... bits of three byte masks (any byte set: that byte was seen).
unsigned foundOfMasks(int carriageReturns, int ctrlZs, int zeroBytes) {
  return (carriageReturns != 0 ? kFoundCarriageReturn : 0u) | (ctrlZs != 0 ? kFoundCtrlZ : 0u) |
         (zeroBytes != 0 ? kFoundZeroByte : 0u);
}

// Counts line feeds and, in the same pass, keeps one running OR of the matches for each of the
// three reported bytes. Only whether a byte occurred matters for those, so they need no counters
// and cannot overflow.
std::uint64_t scanSse2(const char* p, std::uint64_t count, unsigned& found) {
  std::uint64_t lines = 0;
  std::uint64_t i = 0;
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i sub = _mm_set1_epi8(0x1A);
  const __m128i zero = _mm_setzero_si128();
  __m128i anyCr = zero;
  __m128i anySub = zero;
  __m128i anyZero = zero;
  while (i + 16 <= count) {
    __m128i counters = zero;
    // A byte counter gains at most 1 per chunk and would wrap to 0 at 256, so a stretch ends after
    // 255 chunks, or 4080 bytes. A shorter rest is rounded down to whole chunks: with 100 bytes
    // left, 96 are taken here and 4 go to the plain loop.
    const std::uint64_t stop =
        count - i >= 255 * 16 ? i + 255 * 16 : i + ((count - i) & ~std::uint64_t{15});
    for (; i < stop; i += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      // A match compares as 0xFF, which is -1 as a signed byte, so subtracting it adds one to that
      // position's counter.
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(chunk, lineFeed));
      anyCr = _mm_or_si128(anyCr, _mm_cmpeq_epi8(chunk, cr));
      anySub = _mm_or_si128(anySub, _mm_cmpeq_epi8(chunk, sub));
      anyZero = _mm_or_si128(anyZero, _mm_cmpeq_epi8(chunk, zero));
    }
    // The sum of differences from zero adds each group of eight counters into a 64-bit half, at
    // most 8 * 255 = 2040, and the two halves are then added.
    const __m128i sums = _mm_sad_epu8(counters, zero);
    lines += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
  found |=
      foundOfMasks(_mm_movemask_epi8(anyCr), _mm_movemask_epi8(anySub), _mm_movemask_epi8(anyZero));
  return lines + scanPortable(p + i, count - i, found);
}

// Builds each 64-bit mask from four 16-bit ones, the k-th shifted by 16 * k: a line feed at byte 3
// of chunk 1 becomes bit 19.
void masksSse2(const char* p, std::size_t blocks, std::uint64_t* masks) {
  const __m128i lineFeed = _mm_set1_epi8('\n');
  for (std::size_t i = 0; i < blocks; ++i, p += 64) {
    std::uint64_t m = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const auto bits =
          static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lineFeed)));
      m |= static_cast<std::uint64_t>(bits) << (16 * k);
    }
    masks[i] = m;
  }
}

// Sixteen byte counters, each taking at most 255 matches before they are
// summed.
std::uint64_t countSse2(const char* p, std::uint64_t count) {
  std::uint64_t lines = 0;
  std::uint64_t i = 0;
  const __m128i lineFeed = _mm_set1_epi8('\n');
  while (i + 16 <= count) {
    __m128i counters = _mm_setzero_si128();
    // The same limit of 255 chunks as in scanSse2 keeps the byte counters from wrapping.
    const std::uint64_t stop =
        count - i >= 255 * 16 ? i + 255 * 16 : i + ((count - i) & ~std::uint64_t{15});
    for (; i < stop; i += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(chunk, lineFeed));
    }
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    lines += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
  return lines + countPortable(p + i, count - i);
}

// Needs AVX2 at run time, although the rest of the program is built without it; it is reached
// through kAvx2, which lineFeedSearchOf gives out only after hasAvx2 agrees.
__attribute__((target("avx2"))) void masksAvx2(const char* p, std::size_t blocks,
                                               std::uint64_t* masks) {
  const __m256i lineFeed = _mm256_set1_epi8('\n');
  for (std::size_t i = 0; i < blocks; ++i, p += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    // The cast to 32 unsigned bits matters: the mask is an int and is negative when byte 31
    // matches, so widening it directly would set the upper 32 bits as well.
    const auto lowBits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lineFeed)));
    const auto highBits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lineFeed)));
    masks[i] = lowBits | static_cast<std::uint64_t>(highBits) << 32;
  }
}

// Thirty-two byte counters, summed every 255 rounds as above.
__attribute__((target("avx2"))) std::uint64_t countAvx2(const char* p, std::uint64_t count) {
  std::uint64_t i = 0;
  const __m256i lineFeed = _mm256_set1_epi8('\n');
  __m256i sums = _mm256_setzero_si256();
  while (i + 32 <= count) {
    __m256i counters = _mm256_setzero_si256();
    // 255 rounds of 32 bytes make 8160 bytes, the most that the byte counters can take before they
    // are summed.
    const std::uint64_t stop =
        count - i >= 255 * 32 ? i + 255 * 32 : i + ((count - i) & ~std::uint64_t{31});
    for (; i < stop; i += 32) {
      const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(chunk, lineFeed));
    }
    // The totals stay in four 64-bit lanes across the stretches and are folded into one number
    // only after the loop.
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(counters, _mm256_setzero_si256()));
  }
  // Adds the upper two lanes to the lower two; the two that remain are added below.
  const __m128i half =
      _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  const std::uint64_t lines =
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
  return lines + countPortable(p + i, count - i);
}

// Tells the three reported bytes apart, at the price of three comparisons per chunk. scanAvx2
// hands over to it from the first stretch in which one of them turns up, so `p` may point into the
// middle of a text.
__attribute__((target("avx2"))) std::uint64_t scanAvx2Exactly(const char* p, std::uint64_t count,
                                                              unsigned& found) {
  std::uint64_t i = 0;
  const __m256i lineFeed = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i sub = _mm256_set1_epi8(0x1A);
  const __m256i zero = _mm256_setzero_si256();
  __m256i anyCr = zero;
  __m256i anySub = zero;
  __m256i anyZero = zero;
  __m256i sums = zero;
  while (i + 32 <= count) {
    __m256i counters = zero;
    const std::uint64_t stop =
        count - i >= 255 * 32 ? i + 255 * 32 : i + ((count - i) & ~std::uint64_t{31});
    for (; i < stop; i += 32) {
      const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(chunk, lineFeed));
      anyCr = _mm256_or_si256(anyCr, _mm256_cmpeq_epi8(chunk, cr));
      anySub = _mm256_or_si256(anySub, _mm256_cmpeq_epi8(chunk, sub));
      anyZero = _mm256_or_si256(anyZero, _mm256_cmpeq_epi8(chunk, zero));
    }
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(counters, zero));
  }
  const __m128i half =
      _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  const std::uint64_t lines =
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
  found |= foundOfMasks(_mm256_movemask_epi8(anyCr), _mm256_movemask_epi8(anySub),
                        _mm256_movemask_epi8(anyZero));
  return lines + scanPortable(p + i, count - i, found);
}

// The sum of the four counts of line feeds.
__attribute__((target("avx2"))) std::uint64_t linesOf(__m256i counted) {
  const __m128i half =
      _mm_add_epi64(_mm256_castsi256_si128(counted), _mm256_extracti128_si256(counted, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
}

// The scan for texts that hold none of the bytes it reports, as nearly all
// do: one test for all three (a byte equals the entry of a table picked by
// its low four bits, which holds 0x00, 0x0D and 0x1A at 0, 13 and 10 and
// no byte elsewhere; bytes from 0x80 pick a zero). From the stretch where
// one is there on, the text is scanned by the exact scan, which tells which.
__attribute__((target("avx2"))) std::uint64_t scanAvx2(const char* p, std::uint64_t count,
                                                       unsigned& found) {
  std::uint64_t i = 0;
  const __m256i lineFeed = _mm256_set1_epi8('\n');
  // The filler can never count as a match: a byte below 0x80 differs from it, and a byte from 0x80
  // up picks zero instead of a table entry.
  const auto none = static_cast<char>(0x80);
  // The sixteen entries stand twice because the shuffle looks up each 128-bit half of the chunk in
  // the same half of the table.
  const __m256i table =
      _mm256_setr_epi8(0, none, none, none, none, none, none, none, none, none, 0x1A, none, none,
                       0x0D, none, none, 0, none, none, none, none, none, none, none, none, none,
                       0x1A, none, none, 0x0D, none, none);
  const __m256i zero = _mm256_setzero_si256();
  __m256i sums = zero;
  while (i + 32 <= count) {
    // Remembered so that a stretch holding a reported byte can be scanned again from its
    // beginning.
    const std::uint64_t start = i;
    __m256i counters = zero;
    __m256i any = zero;
    const std::uint64_t stop =
        count - i >= 255 * 32 ? i + 255 * 32 : i + ((count - i) & ~std::uint64_t{31});
    for (; i < stop; i += 32) {
      const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      counters = _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(chunk, lineFeed));
      // 0x1A picks entry 10, finds itself and matches. A line feed, 0x0A, picks the same entry but
      // differs from it, so ordinary line ends do not trigger the exact scan.
      any = _mm256_or_si256(any, _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, chunk), chunk));
    }
    if (_mm256_movemask_epi8(any) != 0) {
      // This stretch's counters are dropped, since the exact scan counts it anew. `sums` holds
      // only the stretches before it, so no line feed is counted twice.
      return linesOf(sums) + scanAvx2Exactly(p + start, count - start, found);
    }
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(counters, zero));
  }
  return linesOf(sums) + scanPortable(p + i, count - i, found);
}

// AVX2 needs the processor's instructions and the system's saving of the
// wide registers; the processor's feature test checks both.
bool hasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

#endif

// The tables are filled by position: kind, masks, count, scan. count and the masks have different
// signatures, so the compiler rejects a mix-up between them.
constexpr LineFeedSearch kPortable{SearchKind::portable, masksPortable, countPortable,
                                   scanPortable};
#if defined(TARVEX_X86_SEARCH)
constexpr LineFeedSearch kSse2{SearchKind::sse2, masksSse2, countSse2, scanSse2};
constexpr LineFeedSearch kAvx2{SearchKind::avx2, masksAvx2, countAvx2, scanAvx2};
#endif

}  // namespace

// SSE2 needs no test at run time because every x86-64 processor has it; only AVX2 can be compiled
// in and still be refused.
const LineFeedSearch* lineFeedSearchOf(SearchKind kind) {
  switch (kind) {
    case SearchKind::portable: return &kPortable;
#if defined(TARVEX_X86_SEARCH)
    case SearchKind::sse2: return &kSse2;
    case SearchKind::avx2: return hasAvx2() ? &kAvx2 : nullptr;
#else
    case SearchKind::sse2:
    case SearchKind::avx2: return nullptr;
#endif
  }
  return nullptr;
}

// The static local is initialised once even when several threads ask first at the same time. Kinds
// are tried widest first, and the plain loops are taken when neither vector kind is available.
const LineFeedSearch& lineFeedSearch() {
  static const LineFeedSearch* const chosen = [] {
    for (const SearchKind kind : {SearchKind::avx2, SearchKind::sse2}) {
      if (const LineFeedSearch* search = lineFeedSearchOf(kind)) return search;
    }
    return &kPortable;
  }();
  return *chosen;
}
