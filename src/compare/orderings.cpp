#include "compare/orderings.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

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
  std::uint64_t key;  // the first eight bytes of the text as a string, big-endian
  LineRecord* record;
};

std::uint64_t prefixKey(const LineRecord& record) {
  unsigned char bytes[8] = {};
  const std::size_t n = record.length < 8 ? static_cast<std::size_t>(record.length) : 8;
  std::memcpy(bytes, record.text, n);
  std::uint64_t key = 0;
  bool ended = false;
  for (unsigned char& b : bytes) {
    if (b == 0) ended = true;
    key = (key << 8) | (ended ? 0u : b);
  }
  return key;
}

}  // namespace

void sortAlphabetic(LineRecord** records, std::uint64_t count) {
  if (count < 2) return;
  std::unique_ptr<SortItem[]> items(new (std::nothrow) SortItem[count]);
  if (!items) {
    std::stable_sort(records, records + count, [](const LineRecord* a, const LineRecord* b) {
      return compareAlphabetic(*a, *b) < 0;
    });
    return;
  }
  for (std::uint64_t i = 0; i < count; ++i) items[i] = SortItem{prefixKey(*records[i]), records[i]};
  std::stable_sort(items.get(), items.get() + count, [](const SortItem& a, const SortItem& b) {
    if (a.key != b.key) return a.key < b.key;
    return compareAlphabetic(*a.record, *b.record) < 0;
  });
  for (std::uint64_t i = 0; i < count; ++i) records[i] = items[i].record;
}
