#include "output/memory_results.hpp"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "output/number_interleave.hpp"
#include "output/result_loop.hpp"
#include "output/result_writer.hpp"
#include "output/stretch_rounds.hpp"
#include "output/work_list.hpp"
#include "platform/memory.hpp"
#include "platform/workers.hpp"

namespace {

// Writes `count` pointers forward or backward, all of one entry class.
// Records in alphabetic order lie anywhere in memory, and so do their
// texts; a loop that formats entries is too long for the processor to reach
// the next ones' memory while it waits for one. So the entries go in chunks:
// the chunk's records are read in one short loop, then a byte at each end of
// every text, so that their misses overlap, and then the chunk is formatted
// from the copies.
constexpr std::uint64_t kChunkEntries = 64;

void writeStretch(TextFile& file, LineRecord* const* entries, std::uint64_t count, bool reverse,
                  std::uint64_t from, std::uint64_t to, const EntryStyle& style,
                  EntryClass entryClass) {
  auto at = [&](std::uint64_t k) { return entries[reverse ? count - 1 - k : k]; };
  LineRecord copies[kChunkEntries];
  unsigned touched = 0;
  for (std::uint64_t begin = from; begin < to; begin += kChunkEntries) {
    const std::uint64_t size = std::min(to - begin, kChunkEntries);
    for (std::uint64_t k = 0; k < size; ++k) copies[k] = *at(begin + k);
    for (std::uint64_t k = 0; k < size; ++k) {
      const LineRecord& record = copies[k];
      if (record.length == 0) continue;
      const auto* text = reinterpret_cast<const unsigned char*>(record.text());
      touched += unsigned{text[0]} + unsigned{text[record.length - 1]};
    }
    for (std::uint64_t k = 0; k < size; ++k) writeEntry(file, copies[k], style, entryClass);
  }
  // The bytes were read only to have them at hand.
  asm volatile("" : : "r"(touched));
}

// A list of a few thousand entries is already worth the workers: an entry
// waits for its record and its text, each a miss in the cache. A stretch
// is long enough that a worker takes one with little overhead and short
// enough that every worker has a few in a round.
constexpr std::uint64_t kEntriesForWorkers = 4096;
constexpr std::uint64_t kFewestStretchEntries = 1024;
constexpr std::uint64_t kMostStretchEntries = 8192;

Workers workersFor(WorkerPool& pool, std::uint64_t entries) {
  return entries >= kEntriesForWorkers ? Workers(pool) : Workers(1);
}

std::uint64_t stretchEntries(std::uint64_t entries, Workers workers) {
  return std::clamp<std::uint64_t>(entries / (4 * std::uint64_t{workers.count}),
                                   kFewestStretchEntries, kMostStretchEntries);
}

void writeList(WorkerPool& pool, TextFile& file, LineRecord* const* entries, std::uint64_t count,
               bool reverse, const EntryStyle& style, EntryClass entryClass) {
  const Workers workers = workersFor(pool, count);
  if (workers <= 1) {
    writeStretch(file, entries, count, reverse, 0, count, style, entryClass);
    return;
  }
  const std::uint64_t stretch = stretchEntries(count, workers);
  formatInStretches(file, (count + stretch - 1) / stretch, workers,
                    [&](TextFile& text, std::uint64_t i) {
                      const std::uint64_t from = i * stretch;
                      const std::uint64_t to = std::min(count, from + stretch);
                      writeStretch(text, entries, count, reverse, from, to, style, entryClass);
                    });
}

struct MergeInput {
  const ClassList* list;
  EntryClass entryClass;
};

// A cursor over the entries [from, to) of one class list, backward when
// reverse.
struct ListCursor {
  LineRecord* const* entries = nullptr;
  std::uint64_t at = 0;
  std::uint64_t left = 0;
  std::uint64_t step = 1;  // 1, or backward the unsigned -1

  void start(const ClassList& list, std::uint64_t from, std::uint64_t to, bool reverse) {
    entries = list.entries;
    at = reverse ? to - 1 : from;
    left = to - from;
    step = reverse ? ~std::uint64_t{0} : 1;
  }
  bool done() const { return left == 0; }
  const LineRecord& front() const { return *entries[at]; }
  std::uint64_t number() const { return entries[at]->number; }
  void next() {
    at += step;
    --left;
  }
};

void writeMergeStretch(TextFile& file, const MergeInput* inputs, int inputCount, bool reverse,
                       const std::uint64_t* begin, const std::uint64_t* end,
                       const EntryStyle& style) {
  ListCursor cursors[3];
  for (int k = 0; k < inputCount; ++k) cursors[k].start(*inputs[k].list, begin[k], end[k], reverse);
  interleaveByNumber(cursors, inputCount, reverse,
                     [&](int k, const LineRecord& record, std::uint64_t number) {
                       writeEntry(file, record, number, style, inputs[k].entryClass);
                     });
}

// The first entry of a list ascending by number whose number is `number` or
// more.
std::uint64_t firstAtOrAbove(const ClassList& list, std::uint64_t number) {
  LineRecord* const* entries = list.entries;
  LineRecord* const* found = std::lower_bound(entries, entries + list.count, number,
                                              [](const LineRecord* record, std::uint64_t n) {
                                                return record->number < n;
                                              });
  return static_cast<std::uint64_t>(found - entries);
}

// Long merges are cut into stretches of numbers, highest first when reverse.
void writeMerge(WorkerPool& pool, TextFile& file, const MergeInput* inputs, int inputCount,
                bool reverse, std::uint64_t highestNumber, const EntryStyle& style) {
  std::uint64_t total = 0;
  std::uint64_t begin[3] = {0, 0, 0};
  std::uint64_t end[3] = {0, 0, 0};
  for (int k = 0; k < inputCount; ++k) {
    end[k] = inputs[k].list->count;
    total += end[k];
  }
  const Workers workers = workersFor(pool, total);
  if (workers <= 1) {
    writeMergeStretch(file, inputs, inputCount, reverse, begin, end, style);
    return;
  }
  const std::uint64_t stretch = stretchEntries(total, workers);
  const std::uint64_t stretches = (total + stretch - 1) / stretch;
  const std::uint64_t numbers = highestNumber + 1;
  formatInStretches(file, stretches, workers, [&](TextFile& text, std::uint64_t i) {
    const std::uint64_t piece = reverse ? stretches - 1 - i : i;
    const std::uint64_t low = numbers * piece / stretches;
    const std::uint64_t high = numbers * (piece + 1) / stretches;
    std::uint64_t from[3] = {0, 0, 0};
    std::uint64_t to[3] = {0, 0, 0};
    for (int k = 0; k < inputCount; ++k) {
      from[k] = firstAtOrAbove(*inputs[k].list, low);
      to[k] = firstAtOrAbove(*inputs[k].list, high);
    }
    writeMergeStretch(text, inputs, inputCount, reverse, from, to, style);
  });
}

ClassList& classList(ClassLists& classes, EntryClass list) {
  switch (list) {
    case EntryClass::deletedLine: return classes.deletedList;
    case EntryClass::sameLine: return classes.sameList;
    case EntryClass::newLine: break;
  }
  return classes.newList;
}

void releaseLists(ClassLists& classes, ListSet lists) {
  for (int k = 0; k < 3; ++k) {
    const auto list = static_cast<EntryClass>(k);
    if ((lists & listBit(list)) != 0) releaseClassList(classList(classes, list));
  }
}

// The in-memory part of the result loop: a family's results read the work
// list, filled from the class lists and sorted for the alphabetic ones; the
// results in number order read the class lists themselves. A class list
// goes as soon as no later result reads it.
struct MemorySource {
  const ResultFiles& files;
  ClassLists& classes;
  WorkList& work;
  WorkerPool& pool;
  std::uint64_t highestNumber = 0;
  const PlannedResult* last = nullptr;  // the run's last result
  int family = -1;                      // the family whose list the work list holds
  bool sorted = false;

  Failure prepare(const PlannedResult& result) {
    if (result.family < 0) return {};
    if (family != result.family) {
      const ClassList* lists[3] = {};
      for (int k = 0; k < result.listCount; ++k) {
        lists[k] = &classList(classes, result.lists[static_cast<std::size_t>(k)]);
      }
      if (!fillWorkList(work, {lists, static_cast<std::size_t>(result.listCount)})) {
        return files.listFailure(result);
      }
      family = result.family;
      sorted = false;
      // Before the sort takes its memory.
      releaseLists(classes, result.released);
    }
    if (result.order == ListOrder::alphabetic && !sorted) {
      sortWorkListAlphabetic(work, pool);
      sorted = true;
    }
    return {};
  }

  void write(const PlannedResult& result, TextFile& file, const EntryStyle& style) {
    const EntryClass first = result.lists[0];
    if (result.family >= 0) {
      writeList(pool, file, work.entries, work.count, result.reverse, style, first);
    } else if (!result.interleaved) {
      const ClassList& list = classList(classes, first);
      writeList(pool, file, list.entries, list.count, result.reverse, style, first);
    } else {
      MergeInput inputs[3] = {};
      for (int k = 0; k < result.listCount; ++k) {
        const EntryClass list = result.lists[static_cast<std::size_t>(k)];
        inputs[k] = MergeInput{&classList(classes, list), list};
      }
      writeMerge(pool, file, inputs, result.listCount, result.reverse, highestNumber, style);
    }
  }

  // Behind the last result the run ends: its lists go with the process.
  void finish(const PlannedResult& result) {
    if (result.family < 0 && (kGiveBackAtEnd || &result != last)) {
      releaseLists(classes, result.released);
    }
  }
};

}  // namespace

Failure writeResults(Console& console, const FailureSink& failures, const ResultPlan& plan,
                     const ResultBasis& basis, ResultLists& lists, WorkerPool& workers,
                     ProgressMeter* progress) {
  const ResultFiles files{console, failures, basis};
  MemorySource source{files,
                      lists.classes,
                      lists.work,
                      workers,
                      lists.highestNumber,
                      plan.count > 0 ? &plan.entries[static_cast<std::size_t>(plan.count - 1)]
                                     : nullptr};
  releaseLists(lists.classes, plan.unread);
  return writePlannedResults(plan, files, source, progress);
}
