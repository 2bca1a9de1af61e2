#include "compare/alphabetic_sort.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "platform/fetch_ahead.hpp"
#include "compare/orderings.hpp"
#include "platform/memory.hpp"
#include "platform/workers.hpp"

namespace {

// The key of an item: six text bytes in the top 48 bits of a word, its
// lowest 16 bits zero. An item holds the key and the record's address (48
// bits, as in the record itself) in 12 bytes, so that the two arrays of a
// sort take 24 bytes an entry, and a key is read anew behind every sixth
// byte of a text.
using SortKey = std::uint64_t;
constexpr unsigned kKeyBytes = 6;
constexpr unsigned kTopShift = 56;  // the shift of the key's first byte
constexpr SortKey kKeyMask = ~SortKey{0xFFFF};

// The key's byte `byte` (0 first).
constexpr unsigned keyByte(SortKey key, unsigned byte) {
  return static_cast<unsigned>(key >> (kTopShift - 8 * byte)) & 0xFFu;
}

// The string ended within the key: its last byte is zero.
constexpr bool endsInKey(SortKey key) { return keyByte(key, kKeyBytes - 1) == 0; }

struct [[gnu::packed]] SortItem {
  std::uint64_t head;  // the key, and the address's bits 32 to 47 in the lowest 16 bits
  std::uint32_t low;   // the address's bits 0 to 31

  SortKey key() const { return head & kKeyMask; }
  LineRecord* record() const {
    return reinterpret_cast<LineRecord*>(static_cast<std::uintptr_t>((head & 0xFFFF) << 32) |
                                         std::uintptr_t{low});
  }
  void setKey(SortKey key) { head = key | (head & 0xFFFF); }
};
static_assert(sizeof(SortItem) == 12);

SortItem itemOf(SortKey key, LineRecord* record) {
  const auto address = reinterpret_cast<std::uintptr_t>(record);
  return SortItem{key | ((address >> 32) & 0xFFFF), static_cast<std::uint32_t>(address)};
}

// Six bytes of the record's text from `offset` on, read as a zero-terminated
// string: bytes behind its end count as zero. Requires that the string does
// not end before `offset`.
SortKey keyAt(const LineRecord& record, std::uint64_t offset) {
  const std::uint64_t left = record.length > offset ? record.length - offset : 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t raw = 0;  // the bytes in memory order, the first one lowest
    if (left >= 8) {
      std::memcpy(&raw, record.text() + offset, 8);
    } else {
      std::memcpy(&raw, record.text() + offset, static_cast<std::size_t>(left));
    }
    // The lowest flag marks the first zero byte; it and the bytes behind it
    // become zero.
    constexpr std::uint64_t kLow = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    const std::uint64_t zeros = (raw - kLow) & ~raw & kHigh;
    if (zeros != 0) raw &= (zeros & (~zeros + 1)) - 1;
    return __builtin_bswap64(raw) & kKeyMask;
  } else {
    const std::size_t n = left < kKeyBytes ? static_cast<std::size_t>(left) : kKeyBytes;
    unsigned char bytes[kKeyBytes] = {};
    std::memcpy(bytes, record.text() + offset, n);
    SortKey key = 0;
    bool ended = false;
    for (unsigned char& b : bytes) {
      if (b == 0) ended = true;
      key = (key << 8) | (ended ? 0u : b);
    }
    return key << 16;
  }
}

// The bits that are set in some key of a range and in all of them: the
// bits in which they differ are any ^ all.
struct KeySpread {
  SortKey any = 0;
  SortKey all = ~SortKey{0};
  void add(SortKey key) {
    any |= key;
    all &= key;
  }
  SortKey differ() const { return any ^ all; }
};

// Reads the keys at `offset` anew; gives their spread. The records lie
// anywhere in memory, so each record and its text are asked for ahead of
// time.
KeySpread reloadKeys(SortItem* items, std::uint64_t count, std::uint64_t offset) {
  KeySpread spread;
  for (std::uint64_t k = 0; k < count; ++k) {
    if (k + kRecordAhead < count) __builtin_prefetch(items[k + kRecordAhead].record());
    if (k + kTextAhead < count) __builtin_prefetch(items[k + kTextAhead].record()->text() + offset);
    const SortKey key = keyAt(*items[k].record(), offset);
    items[k].setKey(key);
    spread.add(key);
  }
  return spread;
}

bool itemLess(const SortItem& a, const SortItem& b) {
  const SortKey x = a.key();
  const SortKey y = b.key();
  if (x != y) return x < y;
  return compareAlphabeticInLine(*a.record(), *b.record()) < 0;
}

// itemLess for items whose strings are known to be equal: compareAlphabetic
// then ranks them by length and number, and no text need be read.
bool equalStringLess(const SortItem& a, const SortItem& b) {
  const LineRecord& x = *a.record();
  const LineRecord& y = *b.record();
  if (x.length != y.length) return x.length < y.length;
  return x.number < y.number;
}

// A range of items that share their first `offset + byte` text bytes; it
// lies in the spare array or in the items array.
struct SortTask {
  std::uint64_t begin;
  std::uint64_t count;
  unsigned byte;         // 0..kKeyBytes - 1 within the key
  std::uint64_t offset;  // text offset of the key
  bool inSpare;
};

constexpr std::uint64_t kSmallRange = 48;

// Stable, and without the buffer a merge sort takes.
template <class Less>
void insertionSort(SortItem* first, std::uint64_t size, const Less& less) {
  for (std::uint64_t k = 1; k < size; ++k) {
    const SortItem item = first[k];
    std::uint64_t at = k;
    while (at > 0 && less(item, first[at - 1])) {
      first[at] = first[at - 1];
      --at;
    }
    first[at] = item;
  }
}

// Sorts a range of at most kSmallRange items, stable, from `from` into
// `to` (the same range or another): by the keys first, each tagged with its
// place so that one plain sort of words keeps equal keys in their order,
// then each run of equal keys by comparison (an insertion sort), its records
// and texts asked for all at once before. `equalStrings`: the strings of
// the range are known to be equal.
void sortSmallRange(const SortItem* from, std::uint64_t size, SortItem* to, bool equalStrings) {
  static_assert(kSmallRange <= 0xFFFF, "a place fits below the key");
  std::uint64_t tagged[kSmallRange];
  for (std::uint64_t k = 0; k < size; ++k) tagged[k] = from[k].key() | k;
  std::sort(tagged, tagged + size);
  SortItem sorted[kSmallRange];
  for (std::uint64_t k = 0; k < size; ++k) sorted[k] = from[tagged[k] & 0xFFFF];
  for (std::uint64_t run = 0; run < size;) {
    std::uint64_t end = run + 1;
    while (end < size && ((tagged[end] ^ tagged[run]) & kKeyMask) == 0) ++end;
    if (end - run > 1) {
      for (std::uint64_t k = run; k < end; ++k) __builtin_prefetch(sorted[k].record());
      if (!equalStrings) {
        for (std::uint64_t k = run; k < end; ++k) __builtin_prefetch(sorted[k].record()->text());
      }
    }
    if (equalStrings) {
      insertionSort(sorted + run, end - run, equalStringLess);
    } else {
      insertionSort(sorted + run, end - run, itemLess);
    }
    run = end;
  }
  std::memcpy(static_cast<void*>(to), sorted, static_cast<std::size_t>(size) * sizeof(SortItem));
}

// Sorts a range of items by comparison, stable; it lands in `items`.
// `equalStrings`: the strings of the range are known to be equal.
void finishRange(SortItem* items, SortItem* spare, std::uint64_t begin, std::uint64_t size,
                 bool inSpare, bool equalStrings = false) {
  SortItem* first = (inSpare ? spare : items) + begin;
  if (size <= kSmallRange) {
    sortSmallRange(first, size, items + begin, equalStrings);
    return;
  }
  if (equalStrings) {
    std::stable_sort(first, first + size, equalStringLess);
  } else {
    std::stable_sort(first, first + size, itemLess);
  }
  if (inSpare) {
    std::memcpy(items + begin, spare + begin, static_cast<std::size_t>(size) * sizeof(SortItem));
  }
}

// A range of radixSort: its keys, read at `offset`, differ in the bits of
// `differ`.
struct RadixTask {
  std::uint64_t begin;
  std::uint64_t count;
  std::uint64_t offset;
  bool inSpare;
  SortKey differ;
};

constexpr unsigned kDigitBits = 10;
constexpr int kDigitRuns = 4;

// A digit of radixSort: the highest bits in which the keys of a range
// differ, at most kDigitBits of them in at most kDigitRuns runs of adjacent
// bits. The bits in which the keys agree take no part: keys in one bucket
// agree in every bit above the first bit the digit leaves out, so the
// buckets come in the keys' order.
struct Digit {
  unsigned bits = 0;
  int runs = 0;
  unsigned shift[kDigitRuns] = {};
  unsigned width[kDigitRuns] = {};

  unsigned of(std::uint64_t head) const {
    unsigned digit = 0;
    for (int r = 0; r < runs; ++r) {
      const auto w = static_cast<std::size_t>(r);
      digit =
          (digit << width[w]) | (static_cast<unsigned>(head >> shift[w]) & ((1u << width[w]) - 1));
    }
    return digit;
  }
};

// The digit of a range of `count` keys that differ in `differ` (not zero):
// a small range takes fewer bits, so that its buckets stay few.
Digit digitFor(SortKey differ, std::uint64_t count) {
  const auto wanted = static_cast<unsigned>(std::bit_width(count));
  const unsigned most = std::min(kDigitBits, std::max(4u, wanted > 3 ? wanted - 3 : 0u));
  Digit digit;
  while (differ != 0 && digit.bits < most && digit.runs < kDigitRuns) {
    const auto top = static_cast<unsigned>(63 - std::countl_zero(differ));
    const auto ones = static_cast<unsigned>(std::countl_one(differ << (63 - top)));
    const unsigned take = std::min(ones, most - digit.bits);
    const unsigned low = top + 1 - take;
    const auto r = static_cast<std::size_t>(digit.runs);
    digit.shift[r] = low;
    digit.width[r] = take;
    ++digit.runs;
    digit.bits += take;
    differ &= ~(((SortKey{1} << take) - 1) << low);
  }
  return digit;
}

// Most-significant-digit radix sort of the items of one task by their
// strings, stable; the keys of the task differ in the bits of `differ`.
// Each pass scatters a range by its digit into the other array and notes
// for each bucket in which bits its keys differ; small ranges and strings
// that ended are finished by comparison and land in `items`. Only the
// task's range of both arrays is touched.
void radixSort(SortItem* items, SortItem* spare, const SortTask& first, SortKey firstDiffer) {
  std::vector<RadixTask> tasks;
  // A range that finds no room on the stack of tasks is finished by
  // comparison at once: the same order, only slower. A worker thread runs
  // this too, and nothing may escape it.
  auto push = [&](const RadixTask& task) {
    try {
      tasks.push_back(task);
    } catch (const std::bad_alloc&) {
      finishRange(items, spare, task.begin, task.count, task.inSpare);
    }
  };
  push(RadixTask{first.begin, first.count, first.offset, first.inSpare, firstDiffer});
  constexpr unsigned kMostBuckets = 1u << kDigitBits;
  std::uint64_t buckets[kMostBuckets + 1];
  std::uint64_t fill[kMostBuckets];
  KeySpread spreads[kMostBuckets];
  while (!tasks.empty()) {
    RadixTask task = tasks.back();
    tasks.pop_back();
    SortItem* a = (task.inSpare ? spare : items) + task.begin;
    // A range whose keys are all the same reads the next ones, also when it
    // is small: reading a key costs less than comparing texts that share it.
    if (task.differ != 0 && task.count <= kSmallRange) {
      finishRange(items, spare, task.begin, task.count, task.inSpare);
      continue;
    }
    if (task.differ == 0) {
      // Every key of the range is the same.
      if (endsInKey(a[0].key())) {
        // The strings ended within the key: all equal.
        finishRange(items, spare, task.begin, task.count, task.inSpare, true);
      } else {
        task.offset += kKeyBytes;
        task.differ = reloadKeys(a, task.count, task.offset).differ();
        push(task);
      }
      continue;
    }
    const Digit digit = digitFor(task.differ, task.count);
    const unsigned bucketCount = 1u << digit.bits;
    std::fill(buckets, buckets + bucketCount + 1, 0);
    std::fill(spreads, spreads + bucketCount, KeySpread{});
    SortItem* b = (task.inSpare ? items : spare) + task.begin;
    auto scatter = [&](auto&& digitOf) {
      for (std::uint64_t k = 0; k < task.count; ++k) ++buckets[digitOf(a[k].head) + 1];
      for (unsigned c = 0; c < bucketCount; ++c) buckets[c + 1] += buckets[c];
      std::copy(buckets, buckets + bucketCount, fill);
      for (std::uint64_t k = 0; k < task.count; ++k) {
        const SortItem item = a[k];
        const unsigned c = digitOf(item.head);
        b[fill[c]++] = item;
        spreads[c].add(item.head);
      }
    };
    if (digit.runs == 1) {
      const unsigned shift = digit.shift[0];
      const unsigned mask = bucketCount - 1;
      scatter([shift, mask](std::uint64_t head) {
        return static_cast<unsigned>(head >> shift) & mask;
      });
    } else {
      scatter([&digit](std::uint64_t head) { return digit.of(head); });
    }
    const bool nowInSpare = !task.inSpare;
    for (unsigned c = 0; c < bucketCount; ++c) {
      const std::uint64_t from = buckets[c];
      const std::uint64_t size = buckets[c + 1] - from;
      if (size == 0) continue;
      if (size == 1) {
        finishRange(items, spare, task.begin + from, size, nowInSpare, true);
        continue;
      }
      // The address bits beside the keys take no part.
      push(RadixTask{task.begin + from, size, task.offset, nowInSpare,
                     spreads[c].differ() & kKeyMask});
    }
  }
}

// The sort on several workers. The radix sort's top levels run a level at a
// time: each range of the level that is too large for one worker is cut into
// slices, the slices are counted side by side (a histogram each), then
// scattered side by side, slice s of a range behind slice s - 1 in every
// bucket, so that the scatter stays stable. Once no range is too large, the
// ranges left run side by side as parts, largest first, and each writes its
// records back. Every step writes only its own range of the arrays, and the
// order that comes out is the single-threaded sort's: the stable order of
// compareAlphabetic. Every step starts or wakes the worker threads, so the
// steps are few: two for each level.

struct WideSort {
  LineRecord** records;
  SortItem* items;
  SortItem* spare;
  Workers workers;
  std::uint64_t partLimit;  // ranges up to this size are one worker's part
};

enum class KeySource {
  kept,     // the keys are at hand
  reread,   // the keys at task.offset are still to be read
  records,  // the range is still to be read from the records (the whole list)
};

struct WideTask {
  SortTask task;
  KeySource keys;
};

// A slice of a wide range: the bits that are set in some key and in every key,
// and the histogram of the range's byte, which becomes the slice's fill
// positions in the target before the scatter.
struct SortSlice {
  std::size_t task;     // in the level
  std::uint64_t begin;  // within the task's range
  std::uint64_t end;
  SortKey any;
  SortKey all;
  std::uint64_t fill[256];
};

// A range that one worker sorts on its own.
struct SortPart {
  SortTask task;
  bool finishOnly;  // equal strings or a single item: sorted by comparison
  bool reread;      // the keys at task.offset are still to be read
};

// The spread of the keys at hand.
KeySpread spreadOf(const SortItem* items, std::uint64_t count) {
  KeySpread spread;
  for (std::uint64_t k = 0; k < count; ++k) spread.add(items[k].key());
  return spread;
}

SortItem* sourceOf(const WideSort& sort, const SortTask& task) {
  return (task.inSpare ? sort.spare : sort.items) + task.begin;
}

SortItem* targetOf(const WideSort& sort, const SortTask& task) {
  return (task.inSpare ? sort.items : sort.spare) + task.begin;
}


void countSlice(const WideSort& sort, const WideTask& wide, SortSlice& slice) {
  const SortTask& task = wide.task;
  SortItem* a = sourceOf(sort, task);
  if (wide.keys == KeySource::records) {
    for (std::uint64_t k = slice.begin; k < slice.end; ++k) {
      LineRecord* record = sort.records[task.begin + k];
      a[k] = itemOf(keyAt(*record, 0), record);
    }
  } else if (wide.keys == KeySource::reread) {
    reloadKeys(a + slice.begin, slice.end - slice.begin, task.offset);
  }
  const unsigned shift = kTopShift - 8 * task.byte;
  KeySpread spread;
  std::fill(std::begin(slice.fill), std::end(slice.fill), 0);
  for (std::uint64_t k = slice.begin; k < slice.end; ++k) {
    const SortKey key = a[k].key();
    spread.add(key);
    ++slice.fill[(key >> shift) & 0xFF];
  }
  slice.any = spread.any;
  slice.all = spread.all;
}

void scatterSlice(const WideSort& sort, const SortTask& task, SortSlice& slice) {
  const SortItem* a = sourceOf(sort, task);
  SortItem* b = targetOf(sort, task);
  const unsigned shift = kTopShift - 8 * task.byte;
  for (std::uint64_t k = slice.begin; k < slice.end; ++k) {
    b[slice.fill[(a[k].head >> shift) & 0xFF]++] = a[k];
  }
}

// The stable-merge split point: how many of the first `k` items of the merge
// of a[0, aCount) and b[0, bCount) come from `a`.
std::uint64_t mergeSplit(const SortItem* a, std::uint64_t aCount, const SortItem* b,
                         std::uint64_t bCount, std::uint64_t k) {
  std::uint64_t low = k > bCount ? k - bCount : 0;
  std::uint64_t high = k < aCount ? k : aCount;
  while (low < high) {
    const std::uint64_t mid = low + (high - low) / 2;
    // An item of `a` goes before an equal one of `b`.
    if (!itemLess(b[k - mid - 1], a[mid])) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

// finishRange for a range too large for one worker (many equal strings): the
// slices are sorted side by side, then merged in pairs, each merge cut into
// pieces of about a worker's share, between the range and the same range of
// the other array; the records are written from where the last merge left
// the items.
void mergeWide(const WideSort& sort, const SortTask& task, SortItem*& from, SortItem*& to) {
  const std::uint64_t size = task.count;
  std::vector<std::uint64_t> stretches;  // stretch r is [stretches[r], stretches[r + 1])
  for (std::uint64_t s = 0; s <= sort.workers; ++s)
    stretches.push_back(splitPoint(size, sort.workers, s));
  runParts(sort.workers, sort.workers, [&](std::uint64_t r) {
    std::stable_sort(from + stretches[r], from + stretches[r + 1], itemLess);
  });
  struct Piece {
    std::uint64_t a, aEnd, b, bEnd, out;
  };
  const std::uint64_t share = std::max<std::uint64_t>(size / sort.workers, 1);
  std::vector<Piece> pieces;
  while (stretches.size() > 2) {
    pieces.clear();
    std::vector<std::uint64_t> merged;
    for (std::size_t r = 0; r + 1 < stretches.size(); r += 2) {
      merged.push_back(stretches[r]);
      // The last stretch of an odd count is copied over as it is.
      const std::uint64_t middle = stretches[r + 1];
      const std::uint64_t end = r + 2 < stretches.size() ? stretches[r + 2] : middle;
      const std::uint64_t aCount = middle - stretches[r];
      const std::uint64_t bCount = end - middle;
      const std::uint64_t total = aCount + bCount;
      const std::uint64_t pieceCount = (total + share - 1) / share;
      std::uint64_t k = 0;
      std::uint64_t i = 0;
      for (std::uint64_t p = 1; p <= pieceCount; ++p) {
        const std::uint64_t kEnd = splitPoint(total, pieceCount, p);
        const std::uint64_t iEnd =
            mergeSplit(from + stretches[r], aCount, from + middle, bCount, kEnd);
        pieces.push_back(Piece{stretches[r] + i, stretches[r] + iEnd, middle + (k - i),
                               middle + (kEnd - iEnd), stretches[r] + k});
        k = kEnd;
        i = iEnd;
      }
    }
    merged.push_back(stretches.back());
    runParts(sort.workers, pieces.size(), [&](std::uint64_t p) {
      const Piece& piece = pieces[p];
      std::merge(from + piece.a, from + piece.aEnd, from + piece.b, from + piece.bEnd,
                 to + piece.out, itemLess);
    });
    std::swap(from, to);
    stretches = std::move(merged);
  }
}

void finishWide(const WideSort& sort, const SortTask& task) {
  const std::uint64_t size = task.count;
  SortItem* from = sourceOf(sort, task);
  SortItem* to = targetOf(sort, task);
  try {
    mergeWide(sort, task, from, to);
  } catch (const std::bad_alloc&) {
    // The range lies whole in `from`, sorted in stretches in their order: one
    // stable sort by comparison finishes it.
    std::stable_sort(from, from + size, itemLess);
  }
  // The range goes to the items array, from which the records are written.
  SortItem* const into = sort.items + task.begin;
  if (from == into) return;
  runParts(sort.workers, sort.workers, [&](std::uint64_t s) {
    const std::uint64_t start = splitPoint(size, sort.workers, s);
    std::memcpy(static_cast<void*>(into + start), from + start,
                static_cast<std::size_t>(splitPoint(size, sort.workers, s + 1) - start) *
                    sizeof(SortItem));
  });
}

// The level's ranges after counting: each is finished, counted again at a
// later byte or offset, or scattered; the ranges a scatter makes go to the
// next level, to `wideFinishes` or to `parts`. The scattered ranges' slices
// are marked in `scatter`.
void planLevel(const WideSort& sort, const std::vector<WideTask>& level,
               std::vector<SortSlice>& slices, std::vector<std::size_t>& scatter,
               std::vector<WideTask>& next, std::vector<SortTask>& wideFinishes,
               std::vector<SortPart>& parts) {
  std::size_t first = 0;
  for (std::size_t t = 0; t < level.size(); ++t) {
    const SortTask& task = level[t].task;
    std::size_t last = first;
    SortKey any = 0;
    SortKey all = ~SortKey{0};
    for (; last < slices.size() && slices[last].task == t; ++last) {
      any |= slices[last].any;
      all &= slices[last].all;
    }
    const SortKey differ = any ^ all;
    if (differ == 0) {
      // Every key of the range is the same, as in radixSort.
      if (endsInKey(all)) {
        wideFinishes.push_back(task);
      } else {
        next.push_back(
            WideTask{SortTask{task.begin, task.count, 0, task.offset + kKeyBytes, task.inSpare},
                     KeySource::reread});
      }
      first = last;
      continue;
    }
    const auto sharedBytes = static_cast<unsigned>(std::countl_zero(differ)) / 8;
    if (sharedBytes > task.byte) {
      // The counted byte is shared: count again at the first byte that is not.
      next.push_back(
          WideTask{SortTask{task.begin, task.count, sharedBytes, task.offset, task.inSpare},
                   KeySource::kept});
      first = last;
      continue;
    }
    // Bucket c starts at buckets[c]; within it, each slice fills behind the
    // one before.
    std::uint64_t buckets[257];
    std::uint64_t at = 0;
    for (unsigned c = 0; c < 256; ++c) {
      buckets[c] = at;
      for (std::size_t s = first; s < last; ++s) {
        const std::uint64_t n = slices[s].fill[c];
        slices[s].fill[c] = at;
        at += n;
      }
    }
    buckets[256] = at;
    for (std::size_t s = first; s < last; ++s) scatter.push_back(s);
    const bool nowInSpare = !task.inSpare;
    for (unsigned c = 0; c < 256; ++c) {
      const std::uint64_t size = buckets[c + 1] - buckets[c];
      if (size == 0) continue;
      SortTask child{task.begin + buckets[c], size, task.byte + 1, task.offset, nowInSpare};
      if (size == 1 || c == 0) {
        // Equal strings, as in radixSort.
        if (size > sort.partLimit) {
          wideFinishes.push_back(child);
        } else {
          parts.push_back(SortPart{child, true, false});
        }
        continue;
      }
      bool reread = false;
      if (child.byte == kKeyBytes) {
        child.byte = 0;
        child.offset += kKeyBytes;
        reread = true;
      }
      if (size > sort.partLimit) {
        next.push_back(WideTask{child, reread ? KeySource::reread : KeySource::kept});
      } else {
        parts.push_back(SortPart{child, false, reread});
      }
    }
    first = last;
  }
}

// Leaves the sorted items in `items`. Once the records are read into the
// items, their array is given back to the system until it is written anew;
// a lack of memory before that leaves the records as they were and is
// passed on, one after it is met by sorting the level's ranges each on one
// worker.
void sortWide(LineRecord** records, SortItem* items, SortItem* spare, std::uint64_t count,
              Workers workers) {
  // A quarter of a worker's share: parts of unequal size still even out.
  const WideSort sort{records, items, spare, workers,
                      std::max(count / (4 * std::uint64_t{workers}), kSmallRange)};
  std::vector<WideTask> level{WideTask{SortTask{0, count, 0, 0, false}, KeySource::records}};
  std::vector<SortTask> wideFinishes;
  std::vector<SortPart> parts;
  std::vector<SortSlice> slices;
  std::vector<std::size_t> scatter;
  bool read = false;     // the records are in the items
  bool counted = false;  // the keys of the level's ranges are read
  std::size_t partsBefore = 0;
  std::size_t finishesBefore = 0;
  try {
    while (!level.empty()) {
      counted = false;
      partsBefore = parts.size();
      finishesBefore = wideFinishes.size();
      slices.clear();
      for (std::size_t t = 0; t < level.size(); ++t) {
        const std::uint64_t size = level[t].task.count;
        const std::uint64_t n =
            std::max<std::uint64_t>((size + sort.partLimit - 1) / sort.partLimit, 1);
        for (std::uint64_t s = 0; s < n; ++s) {
          slices.push_back(
              SortSlice{t, splitPoint(size, n, s), splitPoint(size, n, s + 1), 0, 0, {}});
        }
      }
      runParts(workers, slices.size(),
               [&](std::uint64_t s) { countSlice(sort, level[slices[s].task], slices[s]); });
      counted = true;
      if (!read) {
        discardPages(records, static_cast<std::size_t>(count) * sizeof(LineRecord*));
        read = true;
      }
      std::vector<WideTask> next;
      scatter.clear();
      planLevel(sort, level, slices, scatter, next, wideFinishes, parts);
      runParts(workers, scatter.size(), [&](std::uint64_t s) {
        SortSlice& slice = slices[scatter[s]];
        scatterSlice(sort, level[slice.task].task, slice);
      });
      level = std::move(next);
    }
  } catch (const std::bad_alloc&) {
    if (!read) throw;
    // The level's ranges are still where its count found them; what its
    // plan had put in the lists is dropped.
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(partsBefore), parts.end());
    wideFinishes.erase(wideFinishes.begin() + static_cast<std::ptrdiff_t>(finishesBefore),
                       wideFinishes.end());
    runParts(workers, level.size(), [&](std::uint64_t t) {
      const WideTask& wide = level[t];
      if (!counted && wide.keys == KeySource::reread) {
        reloadKeys(sourceOf(sort, wide.task), wide.task.count, wide.task.offset);
      }
      radixSort(items, spare, wide.task,
                spreadOf(sourceOf(sort, wide.task), wide.task.count).differ());
    });
  }
  for (const SortTask& task : wideFinishes) finishWide(sort, task);
  std::sort(parts.begin(), parts.end(),
            [](const SortPart& x, const SortPart& y) { return x.task.count > y.task.count; });
  runParts(workers, parts.size(), [&](std::uint64_t p) {
    const SortPart& part = parts[p];
    const SortTask& task = part.task;
    if (part.finishOnly) {
      finishRange(items, spare, task.begin, task.count, task.inSpare, true);
    } else {
      SortItem* const range = sourceOf(sort, task);
      const KeySpread spread =
          part.reread ? reloadKeys(range, task.count, task.offset) : spreadOf(range, task.count);
      radixSort(items, spare, task, spread.differ());
    }
  });
}

}  // namespace

void sortAlphabetic(LineRecord** records, std::uint64_t count, Workers workers,
                    std::uint64_t parallelFrom) {
  if (count < 2) return;
  Bulk itemBlock;
  Bulk spareBlock;
  if (!itemBlock.allocate(static_cast<std::size_t>(count) * sizeof(SortItem)) ||
      !spareBlock.allocate(static_cast<std::size_t>(count) * sizeof(SortItem))) {
    itemBlock.release();
    spareBlock.release();
    std::stable_sort(records, records + count, [](const LineRecord* a, const LineRecord* b) {
      return compareAlphabeticInLine(*a, *b) < 0;
    });
    return;
  }
  SortItem* const items = itemBlock.as<SortItem>();
  SortItem* const spare = spareBlock.as<SortItem>();
  const bool wide = workers > 1 && count >= parallelFrom;
  bool sorted = false;
  if (wide) {
    // Without memory for the plan before the records are read, the sort on
    // one thread takes over.
    try {
      sortWide(records, items, spare, count, workers);
      sorted = true;
    } catch (const std::bad_alloc&) {
    }
  }
  if (!sorted) {
    KeySpread spread;
    for (std::uint64_t i = 0; i < count; ++i) {
      const SortKey key = keyAt(*records[i], 0);
      items[i] = itemOf(key, records[i]);
      spread.add(key);
    }
    discardPages(records, static_cast<std::size_t>(count) * sizeof(LineRecord*));
    radixSort(items, spare, SortTask{0, count, 0, 0, false}, spread.differ());
  }
  // The records are written anew only once the spare array is gone, so
  // that the sort holds two of the three arrays at a time.
  spareBlock.release();
  const Workers writers = wide ? workers : Workers(1);
  runParts(writers, writers, [&](std::uint64_t s) {
    const std::uint64_t end = splitPoint(count, writers, s + 1);
    for (std::uint64_t k = splitPoint(count, writers, s); k < end; ++k)
      records[k] = items[k].record();
  });
}
