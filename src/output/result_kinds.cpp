#include "output/result_kinds.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "output/result_writer.hpp"
#include "output/work_list.hpp"
#include "platform/workers.hpp"
#include "report/message_catalogue.hpp"
#include "report/report.hpp"
#include "platform/progress_meter.hpp"

namespace {

const Combination& combinationAt(int executionIndex) {
  return combinationTable()[static_cast<std::size_t>(executionIndex)];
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

// Long results are formatted on several threads: the entries are cut into
// stretches that are formatted independently, each round of a few stretches
// into texts in memory of their own. While the workers format a round, one
// of them writes the texts of the round before in order, so that writing and
// formatting overlap; two sets of texts take turns. A stretch whose text
// could not get the memory it needed is formatted straight into the file in
// its turn, as on one thread.
constexpr std::uint64_t kEntriesForWorkers = 65536;
constexpr std::uint64_t kStretchEntries = 8192;

template <typename FormatStretch>
void formatInStretches(TextFile& file, std::uint64_t stretchCount, Workers workers,
                       const FormatStretch& format) {
  const std::uint64_t perRound = workers;
  std::vector<std::string> spills;
  std::vector<TextFile> texts;
  std::vector<std::uint8_t> formatted;
  try {
    spills.resize(2 * perRound);
    texts = std::vector<TextFile>(2 * perRound);
    formatted.resize(2 * perRound);
    for (std::uint64_t i = 0; i < 2 * perRound; ++i) openMemoryText(texts[i], spills[i]);
  } catch (const std::bad_alloc&) {
    for (std::uint64_t s = 0; s < stretchCount; ++s) format(file, s);
    return;
  }
  // Writes the round of stretches from `first` on, kept in text set `set`;
  // a stretch written into a real file allocates nothing and cannot throw.
  auto writeRound = [&](std::uint64_t first, std::uint64_t set) {
    const std::uint64_t inRound = std::min(perRound, stretchCount - first);
    for (std::uint64_t i = 0; i < inRound; ++i) {
      const std::uint64_t slot = set * perRound + i;
      if (formatted[slot] != 0) {
        writeMemoryText(file, texts[slot]);
      } else {
        format(file, first + i);
      }
    }
  };
  std::uint64_t first = 0;
  std::uint64_t set = 0;
  for (; first < stretchCount; first += perRound, set = 1 - set) {
    const std::uint64_t inRound = std::min(perRound, stretchCount - first);
    // With a round before, part 0 writes it; the other parts format this one.
    const std::uint64_t writing = first > 0 ? 1 : 0;
    runParts(workers, inRound + writing, [&](std::uint64_t part) {
      if (part < writing) {
        writeRound(first - perRound, 1 - set);
        return;
      }
      const std::uint64_t slot = set * perRound + part - writing;
      formatted[slot] = 0;
      try {
        clearMemoryText(texts[slot]);
        format(texts[slot], first + part - writing);
        formatted[slot] = 1;
      } catch (const std::bad_alloc&) {
        // formatted into the file when its round is written
      }
    });
  }
  if (stretchCount > 0) writeRound(first - perRound, 1 - set);
}

Workers workersFor(WorkerPool& pool, std::uint64_t entries) {
  return entries >= kEntriesForWorkers ? Workers(pool) : Workers(1);
}

void writeList(WorkerPool& pool, TextFile& file, LineRecord* const* entries, std::uint64_t count,
               bool reverse, const EntryStyle& style, EntryClass entryClass) {
  const Workers workers = workersFor(pool, count);
  if (workers <= 1) {
    writeStretch(file, entries, count, reverse, 0, count, style, entryClass);
    return;
  }
  formatInStretches(file, (count + kStretchEntries - 1) / kStretchEntries, workers,
                    [&](TextFile& text, std::uint64_t i) {
                      const std::uint64_t from = i * kStretchEntries;
                      const std::uint64_t to = std::min(count, from + kStretchEntries);
                      writeStretch(text, entries, count, reverse, from, to, style, entryClass);
                    });
}

struct MergeInput {
  const ClassList* list;
  EntryClass entryClass;
};

// Interleaves the entries [begin[k], end[k]) of lists that are strictly
// ascending by number: at every number, the lists in their given order.
// Going from one number to the next any list holds gives the same order as a
// clock stepping through every number.
void writeMergeStretch(TextFile& file, const MergeInput* inputs, int inputCount, bool reverse,
                       const std::uint64_t* begin, const std::uint64_t* end,
                       const EntryStyle& style) {
  std::uint64_t taken[3] = {0, 0, 0};
  auto left = [&](int k) { return begin[k] + taken[k] < end[k]; };
  auto current = [&](int k) -> const LineRecord& {
    const std::uint64_t at = reverse ? end[k] - 1 - taken[k] : begin[k] + taken[k];
    return *inputs[k].list->entries[at];
  };
  for (;;) {
    bool found = false;
    std::uint64_t next = 0;
    for (int k = 0; k < inputCount; ++k) {
      if (!left(k)) continue;
      const std::uint64_t number = current(k).number;
      if (!found || (reverse ? number > next : number < next)) next = number;
      found = true;
    }
    if (!found) break;
    for (int k = 0; k < inputCount; ++k) {
      if (left(k) && current(k).number == next) {
        writeEntry(file, current(k), style, inputs[k].entryClass);
        ++taken[k];
      }
    }
  }
}

// The first entry of a list ascending by number whose number is `number` or
// more.
std::uint64_t firstAtOrAbove(const ClassList& list, std::uint64_t number) {
  LineRecord* const* entries = list.entries;
  LineRecord* const* found = std::lower_bound(
      entries, entries + list.count, number,
      [](const LineRecord* record, std::uint64_t n) { return record->number < n; });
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
  const std::uint64_t stretches = (total + kStretchEntries - 1) / kStretchEntries;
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

// A work list that cannot be made ends the run under the name of the result
// it was made for.
[[noreturn]] void reportWorkListFailure(Report& report, const char* name) {
  const int error = errno;
  consolePrintf(report.console, "%i, \n", error);
  printMessage(report, kMessageNoMemory);
  consolePrintf(report.console, "%s\n", name);
  endRun(report, kStatusMissingResult);
}

// What the work list holds at present.
enum class WorkContent { nothing, newLines, deletedLines, sameLines, total, both, referenceFile, newFile };

struct WorkState {
  WorkContent content = WorkContent::nothing;
  bool sorted = false;
};

WorkContent contentFor(const Combination& c) {
  switch (c.source) {
    case LineSource::newLines: return WorkContent::newLines;
    case LineSource::deletedLines: return WorkContent::deletedLines;
    case LineSource::sameLines: return WorkContent::sameLines;
    case LineSource::total: return WorkContent::total;
    case LineSource::both: return WorkContent::both;
    case LineSource::referenceFile: return WorkContent::referenceFile;
    case LineSource::newFile: return WorkContent::newFile;
  }
  return WorkContent::nothing;
}

// Whether a result reads the class lists while the work list holds `content`.
bool readsClassLists(const Combination& c, WorkContent content) {
  switch (c.kind) {
    case ResultKind::merged:
    case ResultKind::numberedListing:
      return true;
    case ResultKind::singleClass:
      if (c.numeric) return true;
      break;
    case ResultKind::combined:
    case ResultKind::listing:
      break;
  }
  return contentFor(c) != content;
}

// Whether a result requested after `request` (one of the output's requests)
// reads the class lists, the work list holding `content` until then.
bool classListsReadAfter(const ResultOutput& out, const ResultRequest& request,
                         WorkContent content) {
  const ResultRequest* const end = out.requests.list.data() + out.requests.count;
  for (const ResultRequest* later = &request + 1; later < end; ++later) {
    if (readsClassLists(combinationAt(later->executionIndex), content)) return true;
  }
  return false;
}

void prepareWorkList(const ResultOutput& out, WorkState& state, const Combination& c,
                     const ResultRequest& request) {
  ClassLists& classes = out.lists.classes;
  WorkList& work = out.lists.work;
  const WorkContent wanted = contentFor(c);
  const bool listing = wanted == WorkContent::referenceFile || wanted == WorkContent::newFile;
  if (state.content != wanted) {
    bool ok = true;
    switch (wanted) {
      case WorkContent::newLines: ok = copyClassList(work, classes.newList); break;
      case WorkContent::deletedLines: ok = copyClassList(work, classes.deletedList); break;
      case WorkContent::sameLines: ok = copyClassList(work, classes.sameList); break;
      case WorkContent::total: ok = buildTotalList(work, classes); break;
      case WorkContent::both: ok = buildBothList(work, classes); break;
      case WorkContent::referenceFile: ok = fillListingList(work, classes, false); break;
      case WorkContent::newFile: ok = fillListingList(work, classes, true); break;
      case WorkContent::nothing: break;
    }
    if (!ok) reportWorkListFailure(out.report, request.file.name);
    state.content = wanted;
    state.sorted = false;
    // The class lists go as soon as no later result reads them, before the
    // sort takes its memory.
    if (!classListsReadAfter(out, request, wanted)) releaseClassLists(classes);
  }
  if ((c.alphabetic || listing) && !state.sorted) {
    sortWorkListAlphabetic(work, out.workers);
    state.sorted = true;
  }
}

const ClassList& classListOf(const ClassLists& classes, LineSource source) {
  switch (source) {
    case LineSource::deletedLines: return classes.deletedList;
    case LineSource::sameLines: return classes.sameList;
    default: return classes.newList;
  }
}

}  // namespace

void writeSingleClassResult(const ResultOutput& out, const ResultRequest& request) {
  const Combination& c = combinationAt(request.executionIndex);
  const char* name = request.file.name;
  TextFile file;
  if (!openResult(out.report, file, request.file, out.basis)) return;
  const EntryStyle style = entryStyle(out.basis, c);
  if (c.numeric) {
    const ClassList& list = classListOf(out.lists.classes, c.source);
    writeList(out.workers, file, list.entries, list.count, c.reverse, style, EntryClass::newLine);
  } else {
    const WorkList& work = out.lists.work;
    writeList(out.workers, file, work.entries, work.count, c.reverse, style, EntryClass::newLine);
  }
  closeResult(out.report, file, name);
}

void writeCombinedResult(const ResultOutput& out, const ResultRequest& request) {
  const Combination& c = combinationAt(request.executionIndex);
  const char* name = request.file.name;
  TextFile file;
  if (!openResult(out.report, file, request.file, out.basis)) return;
  const EntryStyle style = entryStyle(out.basis, c);
  const WorkList& work = out.lists.work;
  writeList(out.workers, file, work.entries, work.count, c.reverse, style, EntryClass::newLine);
  closeResult(out.report, file, name);
}

void writeMergedResult(const ResultOutput& out, const ResultRequest& request) {
  const Combination& c = combinationAt(request.executionIndex);
  const char* name = request.file.name;
  TextFile file;
  if (!openResult(out.report, file, request.file, out.basis)) return;
  const EntryStyle style = entryStyle(out.basis, c);
  const ClassLists& classes = out.lists.classes;
  const MergeInput inputs[3] = {{&classes.newList, EntryClass::newLine},
                                {&classes.deletedList, EntryClass::deletedLine},
                                {&classes.sameList, EntryClass::sameLine}};
  const int inputCount = c.source == LineSource::total ? 3 : 2;
  writeMerge(out.workers, file, inputs, inputCount, c.reverse, out.lists.highestNumber, style);
  closeResult(out.report, file, name);
}

void writeListing(const ResultOutput& out, const ResultRequest& request) {
  writeCombinedResult(out, request);
}

void writeNumberedListing(const ResultOutput& out, const ResultRequest& request) {
  const Combination& c = combinationAt(request.executionIndex);
  const char* name = request.file.name;
  TextFile file;
  if (!openResult(out.report, file, request.file, out.basis)) return;
  const EntryStyle style = entryStyle(out.basis, c);
  const ClassLists& classes = out.lists.classes;
  const ClassList& own =
      c.source == LineSource::referenceFile ? classes.deletedList : classes.newList;
  const MergeInput inputs[2] = {{&classes.sameList, EntryClass::sameLine},
                                {&own, EntryClass::newLine}};
  writeMerge(out.workers, file, inputs, 2, c.reverse, out.lists.highestNumber, style);
  closeResult(out.report, file, name);
}

namespace {

// Writes one requested result, after the work list it needs.
void writeResult(const ResultOutput& out, WorkState& state, const ResultRequest& request) {
  const Combination& c = combinationAt(request.executionIndex);
  switch (c.kind) {
    case ResultKind::singleClass:
      if (!c.numeric) prepareWorkList(out, state, c, request);
      writeSingleClassResult(out, request);
      break;
    case ResultKind::combined:
      prepareWorkList(out, state, c, request);
      writeCombinedResult(out, request);
      break;
    case ResultKind::merged:
      writeMergedResult(out, request);
      break;
    case ResultKind::listing:
      prepareWorkList(out, state, c, request);
      writeListing(out, request);
      break;
    case ResultKind::numberedListing:
      writeNumberedListing(out, request);
      break;
  }
}

}  // namespace

void reportResultWithoutMemory(Report& report, const char* name) {
  consolePrintf(report.console, kTextErrorNumber, ENOMEM);
  printMessage(report, kMessageCannotCreate);
  consolePrintf(report.console, "%s\n", name);
  report.failureReported = true;
}

void writeResults(Report& report, const ResultRequests& requests, const ResultBasis& basis,
                  ResultLists& lists, WorkerPool& workers, ProgressMeter* progress) {
  const ResultOutput out{report, requests, basis, lists, workers};
  WorkState state;
  for (int k = 0; k < requests.count; ++k) {
    const ResultRequest& request = requests.list[static_cast<std::size_t>(k)];
    try {
      writeResult(out, state, request);
    } catch (const std::bad_alloc&) {
      reportResultWithoutMemory(report, request.file.name);
    }
    progressAdvance(progress, 1);
  }
}
