#include "compare/classification.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "compare/orderings.hpp"
#include "frame/message_catalogue.hpp"
#include "frame/run_state.hpp"
#include "platform/memory.hpp"

namespace {

__extension__ typedef unsigned __int128 Wide;

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint64_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

constexpr std::uint64_t kSeed0 = 0xa0761d6478bd642full;
constexpr std::uint64_t kSeed1 = 0xe7037ed1a0b428dbull;
constexpr std::uint64_t kSeed2 = 0x8ebc6af09c88c6e3ull;

std::uint64_t hashText(const char* p, std::uint64_t n) {
  std::uint64_t h = kSeed0 ^ mix(n ^ kSeed1, kSeed2);
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n <= 16) {
    if (n >= 4) {
      a = (load32(p) << 32) | load32(p + ((n >> 3) << 2));
      b = (load32(p + n - 4) << 32) | load32(p + n - 4 - ((n >> 3) << 2));
    } else if (n > 0) {
      const auto byte = [&](std::uint64_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
      a = (byte(0) << 16) | (byte(n >> 1) << 8) | byte(n - 1);
    }
  } else {
    std::uint64_t i = n;
    while (i > 16) {
      h = mix(load64(p) ^ kSeed1, load64(p + 8) ^ h);
      p += 16;
      i -= 16;
    }
    a = load64(p + i - 16);
    b = load64(p + i - 8);
  }
  return mix(kSeed1 ^ n, mix(a ^ kSeed1, b ^ h));
}

// One distinct text of the reference file.
struct Slot {
  std::uint32_t tag = 0;         // upper hash bits, never 0 when used
  std::uint32_t first = 0;       // index of its first reference record
  std::uint32_t references = 0;  // occurrences in the reference file
  std::uint32_t matched = 0;     // occurrences paired with new-file records
};

std::uint32_t tagOf(std::uint64_t hash) {
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  return tag == 0 ? 1 : tag;
}

bool sameText(const LineRecord& a, const LineRecord& b) {
  return a.length == b.length &&
         (a.length == 0 || std::memcmp(a.text, b.text, static_cast<std::size_t>(a.length)) == 0);
}

bool allocateList(ClassList& list, std::uint64_t entries) {
  list.capacity = std::max<std::uint64_t>(256, entries + 1);
  list.entries = static_cast<LineRecord**>(allocateBulk(list.capacity * sizeof(LineRecord*)));
  list.count = 0;
  return list.entries != nullptr;
}

ClassifyOutcome failed() {
  ClassifyOutcome outcome;
  outcome.ok = false;
  outcome.error = errno;
  return outcome;
}

// Hashes are computed this many records ahead of their probe, so that the
// slot is already on its way from memory.
constexpr std::uint64_t kLookAhead = 8;
constexpr std::uint64_t kRing = 16;

}  // namespace

ClassifyOutcome classify(const LineTable& reference, const LineTable& fresh, ClassLists& lists) {
  const std::uint64_t refCount = reference.count;
  const std::uint64_t newCount = fresh.count;

  std::uint64_t slotCount = 16;
  while (slotCount < refCount + refCount / 3 + 1) slotCount <<= 1;
  const std::uint64_t slotMask = slotCount - 1;
  auto* slots = static_cast<Slot*>(allocateBulk(slotCount * sizeof(Slot)));
  if (slots == nullptr) return failed();

  std::uint64_t hashes[kRing];
  auto hashOf = [](const LineRecord* r) { return hashText(r->text, r->length); };

  // Count the reference file's texts; each record keeps its slot in `mark`.
  for (std::uint64_t i = 0; i < refCount + kLookAhead; ++i) {
    if (i < refCount) {
      const std::uint64_t h = hashOf(reference.records[i]);
      hashes[i % kRing] = h;
      __builtin_prefetch(&slots[h & slotMask], 1);
    }
    if (i < kLookAhead) continue;
    const std::uint64_t k = i - kLookAhead;
    LineRecord* record = reference.records[k];
    const std::uint64_t h = hashes[k % kRing];
    const std::uint32_t tag = tagOf(h);
    for (std::uint64_t s = h & slotMask;; s = (s + 1) & slotMask) {
      Slot& slot = slots[s];
      if (slot.tag == 0) {
        slot = Slot{tag, static_cast<std::uint32_t>(k), 1, 0};
        record->mark = static_cast<std::uint32_t>(s);
        break;
      }
      if (slot.tag == tag && sameText(*reference.records[slot.first], *record)) {
        ++slot.references;
        record->mark = static_cast<std::uint32_t>(s);
        break;
      }
    }
  }

  // Pair the new file's records in file order; the unpaired ones are new.
  std::uint64_t newLines = 0;
  for (std::uint64_t i = 0; i < newCount + kLookAhead; ++i) {
    if (i < newCount) {
      const std::uint64_t h = hashOf(fresh.records[i]);
      hashes[i % kRing] = h;
      __builtin_prefetch(&slots[h & slotMask], 1);
    }
    if (i < kLookAhead) continue;
    const std::uint64_t k = i - kLookAhead;
    LineRecord* record = fresh.records[k];
    const std::uint64_t h = hashes[k % kRing];
    const std::uint32_t tag = tagOf(h);
    bool paired = false;
    if (refCount > 0) {
      for (std::uint64_t s = h & slotMask;; s = (s + 1) & slotMask) {
        Slot& slot = slots[s];
        if (slot.tag == 0) break;
        if (slot.tag == tag && sameText(*reference.records[slot.first], *record)) {
          if (slot.matched < slot.references) {
            ++slot.matched;
            paired = true;
          }
          break;
        }
      }
    }
    record->mark = paired ? 0 : '+';
    newLines += paired ? 0 : 1;
  }

  const std::uint64_t sameLines = newCount - newLines;
  if (!allocateList(lists.newList, newLines)) return failed();
  if (!allocateList(lists.deletedList, refCount - sameLines)) return failed();
  if (!allocateList(lists.sameList, sameLines)) return failed();

  for (std::uint64_t k = 0; k < newCount; ++k) {
    LineRecord* record = fresh.records[k];
    if (record->mark == '+') lists.newList.entries[lists.newList.count++] = record;
  }
  // The first `matched` occurrences of a text in the reference file are same.
  for (std::uint64_t k = 0; k < refCount; ++k) {
    if (k + kLookAhead < refCount) {
      __builtin_prefetch(&slots[reference.records[k + kLookAhead]->mark], 1);
    }
    LineRecord* record = reference.records[k];
    Slot& slot = slots[record->mark];
    if (slot.matched > 0) {
      --slot.matched;
      record->mark = ' ';
      lists.sameList.entries[lists.sameList.count++] = record;
    } else {
      record->mark = '-';
      lists.deletedList.entries[lists.deletedList.count++] = record;
    }
  }
  releaseBulk(slots, slotCount * sizeof(Slot));
  return ClassifyOutcome{};
}

ClassifyOutcome classifyByMerge(LineTable& reference, LineTable& fresh, ClassLists& lists) {
  if (!allocateList(lists.newList, fresh.count)) return failed();
  if (!allocateList(lists.deletedList, reference.count)) return failed();
  if (!allocateList(lists.sameList, reference.count)) return failed();
  auto tableOrder = [](const LineRecord* a, const LineRecord* b) {
    return compareForTable(*a, *b) < 0;
  };
  std::sort(reference.records, reference.records + reference.count, tableOrder);
  std::sort(fresh.records, fresh.records + fresh.count, tableOrder);
  std::uint64_t i = 0;
  std::uint64_t j = 0;
  while (i < reference.count && j < fresh.count) {
    const int r = compareContent(*reference.records[i], *fresh.records[j]);
    if (r > 0) {
      fresh.records[j]->mark = '+';
      lists.newList.entries[lists.newList.count++] = fresh.records[j++];
    } else if (r == 0) {
      reference.records[i]->mark = ' ';
      lists.sameList.entries[lists.sameList.count++] = reference.records[i++];
      ++j;
    } else {
      reference.records[i]->mark = '-';
      lists.deletedList.entries[lists.deletedList.count++] = reference.records[i++];
    }
  }
  for (; j < fresh.count; ++j) {
    fresh.records[j]->mark = '+';
    lists.newList.entries[lists.newList.count++] = fresh.records[j];
  }
  for (; i < reference.count; ++i) {
    reference.records[i]->mark = '-';
    lists.deletedList.entries[lists.deletedList.count++] = reference.records[i];
  }
  auto numberOrder = [](const LineRecord* a, const LineRecord* b) {
    return compareByNumber(*a, *b) < 0;
  };
  std::sort(lists.newList.entries, lists.newList.entries + lists.newList.count, numberOrder);
  std::sort(lists.deletedList.entries, lists.deletedList.entries + lists.deletedList.count, numberOrder);
  std::sort(lists.sameList.entries, lists.sameList.entries + lists.sameList.count, numberOrder);
  return ClassifyOutcome{};
}

void classifyLines(RunState& run) {
  run.referenceCount = run.referenceTable.count;
  run.newCount = run.newTable.count;
  const ClassifyOutcome outcome = classify(run.referenceTable, run.newTable, run.classes);
  if (!outcome.ok) {
    printMessage(run, kMessageNoMemory);
    consolePrintf(run.console, kTextErrorNumber, outcome.error);
    endRun(run, kStatusNoMemory);
  }
  releaseTableArray(run.referenceTable);
  releaseTableArray(run.newTable);
}
