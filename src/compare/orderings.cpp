#include "compare/orderings.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

int byNumber(const LineRecord& a, const LineRecord& b) {
  return (a.number > b.number) - (a.number < b.number);
}

// The first k bytes as unsigned values.
int compareBytes(const LineRecord& a, const LineRecord& b, std::uint64_t k) {
  return k == 0 ? 0 : sign(std::memcmp(a.text, b.text, static_cast<std::size_t>(k)));
}

// Zero-terminated strings by unsigned byte value.
int collate(const char* a, const char* b) {
  return sign(std::strcmp(a, b));  // strcmp compares as unsigned char
}

}  // namespace

int compareByNumber(const LineRecord& a, const LineRecord& b) { return byNumber(a, b); }

int compareForTable(const LineRecord& a, const LineRecord& b) {
  const int content = compareContent(a, b);
  return content != 0 ? content : byNumber(a, b);
}

int compareContent(const LineRecord& a, const LineRecord& b) {
  if (a.length == 0 || b.length == 0) {
    return (a.length != 0) - (b.length != 0);
  }
  if (a.length < b.length) {
    const int r = compareBytes(a, b, a.length);
    return r != 0 ? r : -1;
  }
  if (a.length > b.length) {
    const int r = compareBytes(a, b, b.length);
    return r != 0 ? r : 1;
  }
  return compareBytes(a, b, a.length);
}

int compareAlphabetic(const LineRecord& a, const LineRecord& b) {
  if (a.length == 0 || b.length == 0) {
    if (a.length == 0 && b.length == 0) return byNumber(a, b);
    return a.length == 0 ? -1 : 1;
  }
  const int r = collate(a.text, b.text);
  if (a.length < b.length) return r > 0 ? 1 : -1;
  if (a.length > b.length) return r < 0 ? -1 : 1;
  return r != 0 ? r : byNumber(a, b);
}

namespace {

struct SortItem {
  std::uint64_t key;  // eight text bytes from the task's offset, as a string, big-endian
  LineRecord* record;
};

// Eight bytes of the record's text from `offset` on, read as a zero-terminated
// string: bytes behind its end count as zero. Requires that the string does
// not end before `offset`.
std::uint64_t keyAt(const LineRecord& record, std::uint64_t offset) {
  unsigned char bytes[8] = {};
  const std::uint64_t left = record.length > offset ? record.length - offset : 0;
  const std::size_t n = left < 8 ? static_cast<std::size_t>(left) : 8;
  std::memcpy(bytes, record.text + offset, n);
  std::uint64_t key = 0;
  bool ended = false;
  for (unsigned char& b : bytes) {
    if (b == 0) ended = true;
    key = (key << 8) | (ended ? 0u : b);
  }
  return key;
}

// Reads the keys at `offset` anew. The records lie anywhere in memory, so
// each record and its text are asked for ahead of time.
void reloadKeys(SortItem* items, std::uint64_t count, std::uint64_t offset) {
  constexpr std::uint64_t kRecordAhead = 16;
  constexpr std::uint64_t kTextAhead = 8;
  for (std::uint64_t k = 0; k < count; ++k) {
    if (k + kRecordAhead < count) __builtin_prefetch(items[k + kRecordAhead].record);
    if (k + kTextAhead < count) __builtin_prefetch(items[k + kTextAhead].record->text + offset);
    items[k].key = keyAt(*items[k].record, offset);
  }
}

bool itemLess(const SortItem& a, const SortItem& b) {
  if (a.key != b.key) return a.key < b.key;
  return compareAlphabetic(*a.record, *b.record) < 0;
}

// A range of items that share their first `offset + byte` text bytes; it
// lies in the spare array or in the items array.
struct SortTask {
  std::uint64_t begin;
  std::uint64_t count;
  unsigned byte;         // 0..7 within the key
  std::uint64_t offset;  // text offset of the key
  bool inSpare;
};

constexpr std::uint64_t kSmallRange = 48;

// Sorts a range of items by comparison, stable; it lands in `items`.
void finishRange(SortItem* items, SortItem* spare, std::uint64_t begin, std::uint64_t size,
                 bool inSpare) {
  SortItem* first = (inSpare ? spare : items) + begin;
  if (size <= kSmallRange) {
    // Insertion sort: stable, and without the buffer a merge sort takes.
    for (std::uint64_t k = 1; k < size; ++k) {
      const SortItem item = first[k];
      std::uint64_t at = k;
      while (at > 0 && itemLess(item, first[at - 1])) {
        first[at] = first[at - 1];
        --at;
      }
      first[at] = item;
    }
  } else {
    std::stable_sort(first, first + size, itemLess);
  }
  if (inSpare) {
    std::memcpy(items + begin, spare + begin, static_cast<std::size_t>(size) * sizeof(SortItem));
  }
}

// Most-significant-byte radix sort of the items of one task by their strings,
// stable. Each pass scatters a range into the other array; small ranges and
// strings that ended are finished by comparison and land in `items`. Only the
// task's range of both arrays is touched.
void radixSort(SortItem* items, SortItem* spare, const SortTask& first) {
  std::vector<SortTask> tasks;
  tasks.push_back(first);
  std::uint64_t buckets[257];
  while (!tasks.empty()) {
    const SortTask task = tasks.back();
    tasks.pop_back();
    SortItem* source = task.inSpare ? spare : items;
    SortItem* target = task.inSpare ? items : spare;
    if (task.count <= kSmallRange) {
      finishRange(items, spare, task.begin, task.count, task.inSpare);
      continue;
    }
    SortItem* a = source + task.begin;
    // Bytes that every key of the range shares need no pass of their own.
    std::uint64_t differ = 0;
    for (std::uint64_t k = 1; k < task.count; ++k) differ |= a[k].key ^ a[0].key;
    if (differ == 0) {
      if ((a[0].key & 0xFF) == 0) {
        // The strings ended within the key: all equal.
        finishRange(items, spare, task.begin, task.count, task.inSpare);
      } else {
        reloadKeys(a, task.count, task.offset + 8);
        tasks.push_back(SortTask{task.begin, task.count, 0, task.offset + 8, task.inSpare});
      }
      continue;
    }
    const auto sharedBytes = static_cast<unsigned>(__builtin_clzll(differ)) / 8;
    const unsigned byte = sharedBytes > task.byte ? sharedBytes : task.byte;
    const unsigned shift = 56 - 8 * byte;
    std::memset(buckets, 0, sizeof buckets);
    for (std::uint64_t k = 0; k < task.count; ++k) ++buckets[((a[k].key >> shift) & 0xFF) + 1];
    for (int c = 0; c < 256; ++c) buckets[c + 1] += buckets[c];
    std::uint64_t fill[256];
    std::memcpy(fill, buckets, sizeof fill);
    SortItem* b = target + task.begin;
    for (std::uint64_t k = 0; k < task.count; ++k) b[fill[(a[k].key >> shift) & 0xFF]++] = a[k];
    const bool nowInSpare = !task.inSpare;
    for (int c = 0; c < 256; ++c) {
      const std::uint64_t from = buckets[c];
      const std::uint64_t size = buckets[c + 1] - from;
      if (size == 0) continue;
      if (size == 1 || c == 0) {
        // One item, or strings that ended here: equal strings, ordered by
        // length and number.
        finishRange(items, spare, task.begin + from, size, nowInSpare);
        continue;
      }
      SortTask next{task.begin + from, size, byte + 1, task.offset, nowInSpare};
      if (next.byte == 8) {
        next.byte = 0;
        next.offset += 8;
        reloadKeys(b + from, size, next.offset);
      }
      tasks.push_back(next);
    }
  }
}

}  // namespace

void sortAlphabetic(LineRecord** records, std::uint64_t count) {
  if (count < 2) return;
  std::unique_ptr<SortItem[]> items(new (std::nothrow) SortItem[count]);
  std::unique_ptr<SortItem[]> spare(new (std::nothrow) SortItem[count]);
  if (!items || !spare) {
    std::stable_sort(records, records + count, [](const LineRecord* a, const LineRecord* b) {
      return compareAlphabetic(*a, *b) < 0;
    });
    return;
  }
  for (std::uint64_t i = 0; i < count; ++i) items[i] = SortItem{keyAt(*records[i], 0), records[i]};
  radixSort(items.get(), spare.get(), SortTask{0, count, 0, 0, false});
  for (std::uint64_t i = 0; i < count; ++i) records[i] = items[i].record;
}
