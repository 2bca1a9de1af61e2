#include "output/result_kinds.hpp"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "frame/message_catalogue.hpp"
#include "frame/run_state.hpp"
#include "output/result_writer.hpp"
#include "output/work_list.hpp"
#include "platform/workers.hpp"

namespace {

const Combination& combinationAt(int executionIndex) {
  return combinationTable()[static_cast<std::size_t>(executionIndex)];
}

int resultArgument(const RunState& run, int executionIndex) {
  const ResultSlot& slot = run.slots[static_cast<std::size_t>(executionIndex)];
  return run.resultNames[static_cast<std::size_t>(slot.group)];
}

// Writes `count` pointers forward or backward, all of one entry class.
// Records in alphabetic order lie anywhere in memory: each record is asked
// for kRecordAhead entries ahead, its text kTextAhead entries ahead.
constexpr std::uint64_t kRecordAhead = 16;
constexpr std::uint64_t kTextAhead = 8;

void writeStretch(TextFile& file, LineRecord* const* entries, std::uint64_t count, bool reverse,
                  std::uint64_t from, std::uint64_t to, const EntryStyle& style,
                  EntryClass entryClass) {
  auto at = [&](std::uint64_t k) { return entries[reverse ? count - 1 - k : k]; };
  for (std::uint64_t k = from; k < to; ++k) {
    if (k + kRecordAhead < to) __builtin_prefetch(at(k + kRecordAhead));
    if (k + kTextAhead < to) __builtin_prefetch(at(k + kTextAhead)->text);
    writeEntry(file, *at(k), style, entryClass);
  }
}

// Long lists are formatted on several threads: every round, each of a few
// stretches of entries is formatted into a text in memory of its own, and
// the texts are then written in order.
constexpr std::uint64_t kEntriesForWorkers = 65536;
constexpr std::uint64_t kStretchEntries = 8192;

void writeList(TextFile& file, LineRecord* const* entries, std::uint64_t count, bool reverse,
               const EntryStyle& style, EntryClass entryClass) {
  const unsigned workers = count >= kEntriesForWorkers ? availableWorkers() : 1;
  if (workers <= 1) {
    writeStretch(file, entries, count, reverse, 0, count, style, entryClass);
    return;
  }
  const std::uint64_t stretches = 2 * std::uint64_t{workers};
  std::vector<std::string> spills(stretches);
  std::vector<TextFile> texts(stretches);
  for (std::uint64_t i = 0; i < stretches; ++i) openMemoryText(texts[i], spills[i]);
  for (std::uint64_t first = 0; first < count; first += stretches * kStretchEntries) {
    runParts(workers, stretches, [&](std::uint64_t i) {
      const std::uint64_t from = std::min(count, first + i * kStretchEntries);
      const std::uint64_t to = std::min(count, from + kStretchEntries);
      clearMemoryText(texts[i]);
      writeStretch(texts[i], entries, count, reverse, from, to, style, entryClass);
    });
    for (const TextFile& text : texts) writeMemoryText(file, text);
  }
}

struct MergeInput {
  const ClassList* list;
  EntryClass entryClass;
};

// Interleaves lists that are strictly ascending by number: at every number,
// the lists in their given order. A clock that finds no record at its number
// moves on to the next number a list holds.
void writeMerge(TextFile& file, const MergeInput* inputs, int inputCount, bool reverse,
                std::uint64_t highestNumber, const EntryStyle& style) {
  std::uint64_t positions[3] = {0, 0, 0};  // records written from each list
  auto left = [&](int k) { return positions[k] < inputs[k].list->count; };
  auto current = [&](int k) -> const LineRecord& {
    const ClassList& list = *inputs[k].list;
    const std::uint64_t at = reverse ? list.count - 1 - positions[k] : positions[k];
    return *list.entries[at];
  };
  std::uint64_t clock = reverse ? highestNumber : 0;
  for (;;) {
    bool any = false;
    for (int k = 0; k < inputCount; ++k) {
      if (left(k) && current(k).number == clock) {
        writeEntry(file, current(k), style, inputs[k].entryClass);
        ++positions[k];
      }
    }
    // The next number any list holds.
    bool found = false;
    std::uint64_t next = 0;
    for (int k = 0; k < inputCount; ++k) {
      if (!left(k)) continue;
      any = true;
      const std::uint64_t number = current(k).number;
      if (!found || (reverse ? number > next : number < next)) next = number;
      found = true;
    }
    if (!any) break;
    clock = next;
  }
}

[[noreturn]] void reportWorkListFailure(RunState& run) {
  const int error = errno;
  consolePrintf(run.console, "%i, \n", error);
  printMessage(run, kMessageNoMemory);
  consolePrintf(run.console, "%s\n", argumentText(run.arguments, run.lastResultArgument));
  endRun(run, kStatusMissingResult);
}

// What the work list holds at present.
enum class WorkContent { nothing, newLines, deletedLines, sameLines, total, both, referenceFile, newFile };

struct WorkState {
  WorkContent content = WorkContent::nothing;
  bool sorted = false;
};

void prepareWorkList(RunState& run, WorkState& state, const Combination& c) {
  WorkContent wanted = WorkContent::nothing;
  switch (c.source) {
    case LineSource::newLines: wanted = WorkContent::newLines; break;
    case LineSource::deletedLines: wanted = WorkContent::deletedLines; break;
    case LineSource::sameLines: wanted = WorkContent::sameLines; break;
    case LineSource::total: wanted = WorkContent::total; break;
    case LineSource::both: wanted = WorkContent::both; break;
    case LineSource::referenceFile: wanted = WorkContent::referenceFile; break;
    case LineSource::newFile: wanted = WorkContent::newFile; break;
  }
  if (state.content != wanted) {
    bool ok = true;
    switch (wanted) {
      case WorkContent::newLines: ok = copyClassList(run.work, run.classes.newList); break;
      case WorkContent::deletedLines: ok = copyClassList(run.work, run.classes.deletedList); break;
      case WorkContent::sameLines: ok = copyClassList(run.work, run.classes.sameList); break;
      case WorkContent::total: ok = buildTotalList(run.work, run.classes); break;
      case WorkContent::both: ok = buildBothList(run.work, run.classes); break;
      case WorkContent::referenceFile: ok = buildListingList(run.work, run.classes, false); break;
      case WorkContent::newFile: ok = buildListingList(run.work, run.classes, true); break;
      case WorkContent::nothing: break;
    }
    if (!ok) reportWorkListFailure(run);
    state.content = wanted;
    state.sorted = wanted == WorkContent::referenceFile || wanted == WorkContent::newFile;
  }
  if (c.alphabetic && !state.sorted) {
    sortWorkListAlphabetic(run.work);
    state.sorted = true;
  }
}

const ClassList& classListOf(const RunState& run, LineSource source) {
  switch (source) {
    case LineSource::deletedLines: return run.classes.deletedList;
    case LineSource::sameLines: return run.classes.sameList;
    default: return run.classes.newList;
  }
}

std::uint64_t highestNumber(const RunState& run) {
  return run.referenceCount > run.newCount ? run.referenceCount : run.newCount;
}

}  // namespace

void writeSingleClassResult(RunState& run, int executionIndex) {
  const Combination& c = combinationAt(executionIndex);
  const int argument = resultArgument(run, executionIndex);
  TextFile file;
  if (!openResult(run, file, argument)) return;
  const EntryStyle style = entryStyle(run, c);
  if (c.numeric) {
    const ClassList& list = classListOf(run, c.source);
    writeList(file, list.entries, list.count, c.reverse, style, EntryClass::newLine);
  } else {
    writeList(file, run.work.entries, run.work.count, c.reverse, style, EntryClass::newLine);
  }
  closeResult(run, file, argument);
}

void writeCombinedResult(RunState& run, int executionIndex) {
  const Combination& c = combinationAt(executionIndex);
  const int argument = resultArgument(run, executionIndex);
  TextFile file;
  if (!openResult(run, file, argument)) return;
  const EntryStyle style = entryStyle(run, c);
  writeList(file, run.work.entries, run.work.count, c.reverse, style, EntryClass::newLine);
  closeResult(run, file, argument);
}

void writeMergedResult(RunState& run, int executionIndex) {
  const Combination& c = combinationAt(executionIndex);
  const int argument = resultArgument(run, executionIndex);
  TextFile file;
  if (!openResult(run, file, argument)) return;
  const EntryStyle style = entryStyle(run, c);
  const MergeInput inputs[3] = {{&run.classes.newList, EntryClass::newLine},
                                {&run.classes.deletedList, EntryClass::deletedLine},
                                {&run.classes.sameList, EntryClass::sameLine}};
  const int inputCount = c.source == LineSource::total ? 3 : 2;
  writeMerge(file, inputs, inputCount, c.reverse, highestNumber(run), style);
  closeResult(run, file, argument);
}

void writeListing(RunState& run, int executionIndex) { writeCombinedResult(run, executionIndex); }

void writeNumberedListing(RunState& run, int executionIndex) {
  const Combination& c = combinationAt(executionIndex);
  const int argument = resultArgument(run, executionIndex);
  TextFile file;
  if (!openResult(run, file, argument)) return;
  const EntryStyle style = entryStyle(run, c);
  const ClassList& own =
      c.source == LineSource::referenceFile ? run.classes.deletedList : run.classes.newList;
  const MergeInput inputs[2] = {{&run.classes.sameList, EntryClass::sameLine},
                                {&own, EntryClass::newLine}};
  writeMerge(file, inputs, 2, c.reverse, highestNumber(run), style);
  closeResult(run, file, argument);
}

void writeResults(RunState& run) {
  WorkState state;
  for (int index = 0; index < kCombinationCount; ++index) {
    if (run.slots[static_cast<std::size_t>(index)].group == 0) continue;
    const Combination& c = combinationAt(index);
    switch (c.kind) {
      case ResultKind::singleClass:
        if (!c.numeric) prepareWorkList(run, state, c);
        writeSingleClassResult(run, index);
        break;
      case ResultKind::combined:
        prepareWorkList(run, state, c);
        writeCombinedResult(run, index);
        break;
      case ResultKind::merged:
        writeMergedResult(run, index);
        break;
      case ResultKind::listing:
        prepareWorkList(run, state, c);
        writeListing(run, index);
        break;
      case ResultKind::numberedListing:
        writeNumberedListing(run, index);
        break;
    }
  }
}
