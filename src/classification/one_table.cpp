#include "classification/one_table.hpp"

#include <cerrno>
#include <cstdint>

#include "classification/classification_steps.hpp"
#include "classification/record_loan.hpp"
#include "platform/fetch_ahead.hpp"
#include "platform/memory.hpp"

namespace {

// One distinct reference text: while the reference file is counted, its
// occurrences; while the new file is paired, the occurrences not yet paired,
// which are then the last ones in file order (12 bytes a slot).
struct Slot {
  std::uint32_t tag = 0;    // upper hash bits, never 0 when used
  std::uint32_t first = 0;  // index of its first reference record
  std::uint32_t open = 0;
};

std::uint32_t tagOf(std::uint64_t hash) {
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  return tag == 0 ? 1 : tag;
}

// Hashes are computed this many records ahead of their probe, so that the
// slot is already on its way from memory.
constexpr std::uint64_t kLookAhead = 8;

}  // namespace

ClassifyOutcome classifyInOneTable(const LineTable& reference, const LineTable& newTable,
                                   ClassLists& lists, const HashKeys& keys) {
  const std::uint64_t refCount = reference.count;
  const std::uint64_t newCount = newTable.count;

  // Count the reference file's texts. A record keeps its slot where the
  // loan lets it; the slots of the others are looked up again.
  RecordLoan loan(reference, 1);
  RecordLoan::Pass lent(loan, 0);
  std::uint64_t slotCount = 16;
  while (slotCount < refCount + refCount / 3 + 1) slotCount <<= 1;
  const std::uint64_t slotMask = slotCount - 1;
  auto* slots = static_cast<Slot*>(allocateBulk(slotCount * sizeof(Slot)));
  if (slots == nullptr) return classifyFailure();

  auto hashOf = [keys](const LineRecord* r) { return hashLine(keys, r->text(), r->length); };

  const auto keepSlot = [&](LineRecord* record, std::uint64_t k, std::uint64_t s) {
    if (s >> 32 == 0) lent.lendWord(k, *record, static_cast<std::uint32_t>(s));
  };
  // The hash of a record, its slot asked for.
  const auto hashAhead = [&](const LineTable& table) {
    return [&, t = &table](std::uint64_t k) {
      const std::uint64_t h = hashOf(recordAt(*t, k));
      __builtin_prefetch(&slots[h & slotMask], 1);
      return h;
    };
  };
  const auto noText = [](std::uint64_t) {};
  const auto countText = [&](std::uint64_t k, std::uint64_t h) {
    LineRecord* record = recordAt(reference, k);
    const std::uint32_t tag = tagOf(h);
    for (std::uint64_t s = h & slotMask;; s = (s + 1) & slotMask) {
      Slot& slot = slots[s];
      if (slot.tag == 0) {
        slot = Slot{tag, static_cast<std::uint32_t>(k), 1};
        keepSlot(record, k, s);
        break;
      }
      if (slot.tag == tag && sameText(*recordAt(reference, slot.first), *record)) {
        ++slot.open;
        keepSlot(record, k, s);
        break;
      }
    }
    return true;
  };
  forTurnsTakenAhead<kLookAhead, 0>(0, refCount, hashAhead(reference), noText, countText);

  // Pair the new file's records in file order; the unpaired ones are new.
  std::uint64_t newLines = 0;
  const auto pairText = [&](std::uint64_t k, std::uint64_t h) {
    LineRecord* record = recordAt(newTable, k);
    const std::uint32_t tag = tagOf(h);
    bool paired = false;
    if (refCount > 0) {
      for (std::uint64_t s = h & slotMask;; s = (s + 1) & slotMask) {
        Slot& slot = slots[s];
        if (slot.tag == 0) break;
        if (slot.tag == tag && sameText(*recordAt(reference, slot.first), *record)) {
          if (slot.open > 0) {
            --slot.open;
            paired = true;
          }
          break;
        }
      }
    }
    record->mark = paired ? kMarkPartner : kMarkNew;
    newLines += paired ? 0 : 1;
    return true;
  };
  forTurnsTakenAhead<kLookAhead, 0>(0, newCount, hashAhead(newTable), noText, pairText);

  const std::uint64_t sameLines = newCount - newLines;
  if (!allocateList(lists.newList, newLines) ||
      !allocateList(lists.deletedList, refCount - sameLines) ||
      !allocateList(lists.sameList, sameLines)) {
    const int error = errno;
    releaseBulk(slots, slotCount * sizeof(Slot));
    return classifyFailure(error);
  }

  for (std::uint64_t k = 0; k < newCount; ++k) {
    LineRecord* record = recordAt(newTable, k);
    if (record->mark == kMarkNew) lists.newList.entries[lists.newList.count++] = record;
  }
  // The last `open` occurrences of a text in the reference file are
  // deleted, the others same: the file is gone through from its end, and the
  // two lists are filled from theirs.
  lists.sameList.count = sameLines;
  lists.deletedList.count = refCount - sameLines;
  std::uint64_t sameAt = lists.sameList.count;
  std::uint64_t deletedAt = lists.deletedList.count;
  // The slot of reference record k, its lent number set back.
  const auto slotOf = [&](LineRecord* record, std::uint64_t k) -> Slot& {
    std::uint32_t kept = 0;
    if (lent.takeWord(k, *record, kept)) return slots[kept];
    const std::uint64_t h = hashOf(record);
    const std::uint32_t tag = tagOf(h);
    for (std::uint64_t s = h & slotMask;; s = (s + 1) & slotMask) {
      Slot& slot = slots[s];
      if (slot.tag == tag && sameText(*recordAt(reference, slot.first), *record)) return slot;
    }
  };
  for (std::uint64_t k = refCount; k-- > 0;) {
    std::uint32_t ahead = 0;
    if (k >= kLookAhead &&
        lent.wordOf(k - kLookAhead, *recordAt(reference, k - kLookAhead), ahead)) {
      __builtin_prefetch(&slots[ahead], 1);
    }
    LineRecord* record = recordAt(reference, k);
    Slot& slot = slotOf(record, k);
    if (slot.open > 0) {
      --slot.open;
      record->mark = kMarkDeleted;
      lists.deletedList.entries[--deletedAt] = record;
    } else {
      record->mark = kMarkSame;
      lists.sameList.entries[--sameAt] = record;
    }
  }
  releaseBulk(slots, slotCount * sizeof(Slot));
  return ClassifyOutcome{};
}
