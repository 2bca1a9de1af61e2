/*
 * Each result is streamed from sorted runs, so only the current record of every open run has to be
 * at hand, never a whole list. A heap of run readers yields the records of one or more lists in
 * order, and the kind of the combination decides whether lists are merged into one sequence,
 * written in turn or interleaved by number. Every merge follows the same course: start it, read
 * its front while it is not done, step. A failure in reading back or a lack of memory is dealt
 * with per result, and the loop goes on to the next one.
 */
#include "output/external_results.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "compare/orderings.hpp"
#include "output/result_kinds.hpp"
#include "output/result_writer.hpp"
#include "run/message_catalogue.hpp"
#include "run/run_state.hpp"

namespace {

// Indexed by list, like the runs of a partition; startMerge hands each reader the mark of its
// list.
constexpr std::uint32_t kMarks[3] = {'+', '-', ' '};

// A k-way merge of runs: by number (the runs of one list), or
// alphabetically, where records that compare equal come in list order, as
// the stable sort of the lists one after another leaves them. Backward
// gives the exact reverse.
struct RecordMerge {
  std::vector<RunReader> readers;
  std::vector<int> lists;            // by reader
  // Holds indices into `readers`. A reader that has run out stays in `readers`, and only its index
  // leaves the heap, so the other indices remain valid.
  std::vector<std::uint32_t> heap;   // readers with a record, the first on top
  bool alphabetic = false;
  bool backward = false;
};

// Reversing the finished order, tie-break included, is what makes backward exact: equal records of
// lists 0 and 1 come as 0, 1 forward and as 1, 0 backward. Equal records of one list precede each
// other in neither direction.
bool comesBefore(const RecordMerge& merge, std::uint32_t a, std::uint32_t b) {
  const LineRecord& x = merge.readers[a].current;
  const LineRecord& y = merge.readers[b].current;
  int order = merge.alphabetic ? compareAlphabetic(x, y) : compareByNumber(x, y);
  if (order == 0) order = merge.lists[a] < merge.lists[b] ? -1 : merge.lists[a] > merge.lists[b] ? 1 : 0;
  return merge.backward ? order > 0 : order < 0;
}

// Moves the reader at `at` down the heap to its place.
void siftDown(RecordMerge& merge, std::size_t at) {
  std::vector<std::uint32_t>& heap = merge.heap;
  const std::size_t count = heap.size();
  const std::uint32_t moving = heap[at];
  for (;;) {
    std::size_t child = 2 * at + 1;
    if (child >= count) break;
    // Of two children the one that comes first must move up, or it would end below its sibling.
    if (child + 1 < count && comesBefore(merge, heap[child + 1], heap[child])) ++child;
    if (!comesBefore(merge, heap[child], moving)) break;
    heap[at] = heap[child];
    at = child;
  }
  heap[at] = moving;
}

// Merges the runs of the given lists over all partitions.
void startMerge(RecordMerge& merge, const ExternalClasses& classes, const int* lists, int listCount,
                bool alphabetic, bool backward) {
  merge.alphabetic = alphabetic;
  merge.backward = backward;
  // At most one reader per partition and list, so 4 partitions and 3 lists reserve 12. With the
  // room reserved, no reader moves in memory once it is opened.
  const std::size_t most = classes.partitions.size() * static_cast<std::size_t>(listCount);
  merge.readers.reserve(most);
  merge.lists.reserve(most);
  merge.heap.reserve(most);
  for (const PartitionRuns& partition : classes.partitions) {
    for (int k = 0; k < listCount; ++k) {
      const int list = lists[k];
      const RecordRun& run = alphabetic ? partition.alphabetic[list] : partition.byNumber[list];
      if (run.count == 0) continue;
      merge.readers.emplace_back();
      // The position in the caller's `lists`, not the list's own number: ties follow the order the
      // caller chose.
      merge.lists.push_back(k);
      openRunReader(merge.readers.back(), classes.file, run, backward,
                    kMarks[list], classes.readerBytes);
    }
  }
  // The first advance loads a reader's first record; comesBefore may only compare readers that
  // have one.
  for (std::uint32_t r = 0; r < merge.readers.size(); ++r) {
    if (advanceRun(merge.readers[r])) merge.heap.push_back(r);
  }
  // Builds the heap from the last parent up to the top. With 5 entries it sifts positions 1 and 0,
  // as 2 to 4 have no children.
  for (std::size_t at = merge.heap.size() / 2; at-- > 0;) siftDown(merge, at);
}

bool mergeDone(const RecordMerge& merge) { return merge.heap.empty(); }

// Needs a merge that is not done. The record is the reader's own, so it must be used before
// mergeStep moves that reader on.
const LineRecord& mergeFront(const RecordMerge& merge) {
  return merge.readers[merge.heap.front()].current;
}

// Moves the first reader on; one that has run out leaves the heap.
void mergeStep(RecordMerge& merge) {
  // A run is itself in merge order, so its next record can only stay on top or sink, and one sift
  // from the top is enough.
  if (!advanceRun(merge.readers[merge.heap.front()])) {
    merge.heap.front() = merge.heap.back();
    merge.heap.pop_back();
    // The last reader has left; siftDown would read an entry that is no longer there.
    if (merge.heap.empty()) return;
  }
  siftDown(merge, 0);
}

void writeAll(TextFile& file, RecordMerge& merge, const EntryStyle& style, EntryClass entryClass) {
  for (; !mergeDone(merge); mergeStep(merge)) writeEntry(file, mergeFront(merge), style, entryClass);
}

// Lists one after another, each in number order; backward the last first.
void writeListsInTurn(TextFile& file, const ExternalClasses& classes, const int* lists,
                      int listCount, bool backward, const EntryStyle& style) {
  for (int k = 0; k < listCount; ++k) {
    RecordMerge merge;
    startMerge(merge, classes, &lists[backward ? listCount - 1 - k : k], 1, false, backward);
    writeAll(file, merge, style, EntryClass::newLine);
  }
}

// Lists interleaved by number: at every number the lists in their order.
void writeInterleaved(TextFile& file, const ExternalClasses& classes, const int* lists,
                      const EntryClass* classesOf, int listCount, bool backward,
                      const EntryStyle& style) {
  // One merge per list, at most three. Backward reverses the numbers but not the order of the
  // lists at one number, which a single backward merge would turn round.
  RecordMerge merges[3];
  for (int k = 0; k < listCount; ++k) startMerge(merges[k], classes, &lists[k], 1, false, backward);
  for (;;) {
    bool found = false;
    std::uint64_t next = 0;
    for (int k = 0; k < listCount; ++k) {
      if (mergeDone(merges[k])) continue;
      const std::uint64_t number = mergeFront(merges[k]).number;
      // `found` tells that `next` holds a real number; its starting 0 would otherwise win every
      // forward round.
      if (!found || (backward ? number > next : number < next)) next = number;
      found = true;
    }
    if (!found) break;
    for (int k = 0; k < listCount; ++k) {
      // Each list gives at most one record per round. Lists with the numbers 1, 3 and 1, 2 are
      // written as 1, 1, 2, 3, the first list's 1 ahead.
      if (!mergeDone(merges[k]) && mergeFront(merges[k]).number == next) {
        writeEntry(file, mergeFront(merges[k]), style, classesOf[k]);
        mergeStep(merges[k]);
      }
    }
  }
}

int singleList(LineSource source) {
  switch (source) {
    case LineSource::deletedLines: return kDeletedList;
    case LineSource::sameLines: return kSameList;
    default: return kNewList;
  }
}

void writeEntries(TextFile& file, const ExternalClasses& classes, const Combination& c,
                  const EntryStyle& style) {
  // The same lines stand last, so that a count of 2 leaves them out.
  static constexpr int kTotal[3] = {kNewList, kDeletedList, kSameList};
  switch (c.kind) {
    case ResultKind::singleClass: {
      const int list = singleList(c.source);
      RecordMerge merge;
      startMerge(merge, classes, &list, 1, c.alphabetic, c.reverse);
      writeAll(file, merge, style, EntryClass::newLine);
      break;
    }
    case ResultKind::combined: {
      const int count = c.source == LineSource::total ? 3 : 2;
      if (c.alphabetic) {
        RecordMerge merge;
        startMerge(merge, classes, kTotal, count, true, c.reverse);
        writeAll(file, merge, style, EntryClass::newLine);
      } else {
        writeListsInTurn(file, classes, kTotal, count, c.reverse, style);
      }
      break;
    }
    case ResultKind::listing: {
      // In the alphabetic listing the file's own lines precede equal same lines; the numbered
      // listing below puts the same lines first.
      const int lists[2] = {c.source == LineSource::referenceFile ? kDeletedList : kNewList,
                            kSameList};
      RecordMerge merge;
      startMerge(merge, classes, lists, 2, true, c.reverse);
      writeAll(file, merge, style, EntryClass::newLine);
      break;
    }
    case ResultKind::merged: {
      static constexpr EntryClass kClasses[3] = {EntryClass::newLine, EntryClass::deletedLine,
                                                 EntryClass::sameLine};
      writeInterleaved(file, classes, kTotal, kClasses, c.source == LineSource::total ? 3 : 2,
                       c.reverse, style);
      break;
    }
    case ResultKind::numberedListing: {
      const int lists[2] = {kSameList,
                            c.source == LineSource::referenceFile ? kDeletedList : kNewList};
      static constexpr EntryClass kClasses[2] = {EntryClass::sameLine, EntryClass::newLine};
      writeInterleaved(file, classes, lists, kClasses, 2, c.reverse, style);
      break;
    }
  }
}

void writeExternalResult(RunState& run, const ExternalClasses& classes, int index) {
  const Combination& c = combinationTable()[static_cast<std::size_t>(index)];
  const ResultSlot& slot = run.slots[static_cast<std::size_t>(index)];
  const int argument = run.resultNames[static_cast<std::size_t>(slot.group)];
  TextFile file;
  if (!openResult(run, file, argument)) return;
  try {
    writeEntries(file, classes, c, entryStyle(run, c));
  } catch (const SpillFailure& failure) {
    // What was read back cannot be trusted: the result is not kept.
    if (file.error == 0) file.error = failure.error;
  }
  closeResult(run, file, argument);
}

}  // namespace

void writeExternalResults(RunState& run, const ExternalClasses& classes) {
  for (int index = 0; index < kCombinationCount; ++index) {
    const ResultSlot& slot = run.slots[static_cast<std::size_t>(index)];
    // Group 0 marks a slot without a result to write.
    if (slot.group == 0) continue;
    try {
      writeExternalResult(run, classes, index);
    } catch (const std::bad_alloc&) {
      // Unwinding has already freed the merge's readers, so the next result starts with that
      // memory available again.
      reportResultWithoutMemory(run, index);
    }
  }
}
