#include "external/external_merge.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "compare/orderings.hpp"
#include "input/line_table.hpp"
#include "output/number_interleave.hpp"
#include "output/result_loop.hpp"
#include "output/result_writer.hpp"
#include "output/stretch_rounds.hpp"
#include "platform/workers.hpp"

namespace {

// A record's mark by its list: new, deleted, same.
constexpr std::uint32_t kMarks[3] = {kMarkNew, kMarkDeleted, kMarkSame};

// A k-way merge of record sequences: by number (the sequences of one list), or
// alphabetically, where records that compare equal come in list order, as
// the stable sort of the lists one after another leaves them. Backward
// gives the exact reverse. The readers stand in a tree of losers, so that a
// step costs one comparison a level. Each reader's record carries a code by
// which most comparisons are settled without reading texts: by number, the
// number; alphabetically, where its text first differs from the record
// taken last and its byte there (an offset-value code: of two records that
// follow the same one, the one that agrees with it longer comes first, and
// at the same place the smaller byte). A smaller code comes first.
struct RecordMerge {
  std::vector<SequenceReader> readers;
  std::vector<int> lists;            // by reader
  std::vector<std::uint64_t> codes;  // by reader, of its current record
  std::vector<char> live;            // by reader: it has a current record
  std::vector<std::uint32_t> tree;   // [0] the first reader, above it the losers
  bool alphabetic = false;
  bool backward = false;
};

// Codes of texts: the same text as the record before is 0, a difference at
// `offset` with byte `value` is higher the nearer the start it lies.
constexpr std::uint64_t kOffsetLimit = std::uint64_t{1} << 55;
constexpr std::uint64_t kNoDifference = ~std::uint64_t{0};

std::uint64_t textCode(const RecordMerge& merge, std::uint64_t offset, unsigned char value) {
  return ((kOffsetLimit - offset) << 8) | (merge.backward ? 255u - value : value);
}

std::uint64_t zeroBytes(std::uint64_t word) {
  return (word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL;
}

// Where two zero-terminated texts first differ, from `from` on (neither
// ends before it); kNoDifference when they are the same. Reads eight bytes
// at a time: a sequence reader lets eight bytes behind a text's zero byte be read.
std::uint64_t firstDifference(const char* a, const char* b, std::uint64_t from) {
  for (std::uint64_t k = from;; k += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    const std::uint64_t differ = x ^ y;
    const std::uint64_t ends = zeroBytes(x);
    if (differ == 0 && ends == 0) continue;
    // False hits of zeroBytes lie only above a true zero byte.
    const int first = std::min(differ != 0 ? __builtin_ctzll(differ) / 8 : 8,
                               ends != 0 ? __builtin_ctzll(ends) / 8 : 8);
    return a[k + static_cast<std::uint64_t>(first)] != b[k + static_cast<std::uint64_t>(first)]
               ? k + static_cast<std::uint64_t>(first)
               : kNoDifference;
  }
}

// The code of a text against the record before it in the merge's order.
std::uint64_t codeAgainst(const RecordMerge& merge, const char* text, const char* before) {
  const std::uint64_t at = firstDifference(text, before, 0);
  return at == kNoDifference ? 0 : textCode(merge, at, static_cast<unsigned char>(text[at]));
}

// The code of a text before any record is taken: against the empty text
// forward, against a text above every text backward.
std::uint64_t firstCode(const RecordMerge& merge, const char* text) {
  const auto value = static_cast<unsigned char>(text[0]);
  return merge.backward || value != 0 ? textCode(merge, 0, value) : 0;
}

std::uint64_t numberCode(const RecordMerge& merge, std::uint64_t number) {
  return merge.backward ? ~number : number;
}

// Plays reader a against reader b, whose codes are against the same record:
// returns the one that comes first and leaves the other's code against it.
std::uint32_t play(RecordMerge& merge, std::uint32_t a, std::uint32_t b) {
  if (!merge.live[a]) return b;
  if (!merge.live[b]) return a;
  const std::uint64_t codeA = merge.codes[a];
  const std::uint64_t codeB = merge.codes[b];
  if (codeA != codeB) return codeA < codeB ? a : b;
  int order = 0;
  if (merge.alphabetic) {
    const LineRecord& x = merge.readers[a].current;
    const LineRecord& y = merge.readers[b].current;
    if (codeA != 0) {
      const std::uint64_t offset = kOffsetLimit - (codeA >> 8);
      // The same byte at the same place: unless both end there, the texts
      // go on to where they differ.
      if (x.text()[offset] != '\0') {
        const std::uint64_t at = firstDifference(x.text(), y.text(), offset + 1);
        if (at != kNoDifference) {
          const auto byteA = static_cast<unsigned char>(x.text()[at]);
          const auto byteB = static_cast<unsigned char>(y.text()[at]);
          const bool aFirst = merge.backward ? byteA > byteB : byteA < byteB;
          const std::uint32_t loser = aFirst ? b : a;
          merge.codes[loser] = textCode(merge, at, aFirst ? byteB : byteA);
          return aFirst ? a : b;
        }
      }
    }
    // The same text: lengths and numbers decide, the loser's code is 0.
    order = compareAlphabeticNumbered(x, merge.readers[a].number, y, merge.readers[b].number);
  }
  if (order == 0) order = (merge.lists[a] > merge.lists[b]) - (merge.lists[a] < merge.lists[b]);
  const bool aFirst = merge.backward ? order > 0 : order < 0;
  if (merge.alphabetic) merge.codes[aFirst ? b : a] = 0;
  return aFirst ? a : b;
}

// Plays reader r up the tree from its leaf.
void replay(RecordMerge& merge, std::uint32_t r) {
  const std::size_t count = merge.readers.size();
  for (std::size_t node = (r + count) / 2; node >= 1; node /= 2) {
    const std::uint32_t winner = play(merge, r, merge.tree[node]);
    if (winner != r) {
      merge.tree[node] = r;
      r = winner;
    }
  }
  merge.tree[0] = r;
}

// A sequence that a merge reads: its list's place in the merge and mark.
struct MergeSource {
  const RecordSequence* sequence = nullptr;
  const SequenceSamples* samples = nullptr;
  int list = 0;
  std::uint32_t mark = 0;
};

// The sequences of the given lists over all partitions, by number or
// alphabetically; the empty ones are left out.
std::vector<MergeSource> sourcesOf(const ExternalClasses& classes, const int* lists, int listCount,
                                   bool alphabetic) {
  std::vector<MergeSource> sources;
  sources.reserve(classes.partitions.size() * static_cast<std::size_t>(listCount));
  for (const PartitionSequences& partition : classes.partitions) {
    for (int k = 0; k < listCount; ++k) {
      const int list = lists[k];
      const RecordSequence& sequence =
          alphabetic ? partition.alphabetic[list] : partition.byNumber[list];
      if (sequence.count == 0) continue;
      sources.push_back(
          {&sequence,
           alphabetic ? &partition.alphabeticSamples[list] : &partition.byNumberSamples[list], k,
           kMarks[list]});
    }
  }
  return sources;
}

// Merges the sources whose list is `only` (all of them where it is -1),
// each over its stretch `stretches[j]` (its whole sequence where
// `stretches` is nullptr), through windows of `windowBytes`.
void startMerge(RecordMerge& merge, const SpillFile& file, const std::vector<MergeSource>& sources,
                const RecordSequence* stretches, int only, bool alphabetic, bool backward,
                std::uint64_t windowBytes) {
  merge.alphabetic = alphabetic;
  merge.backward = backward;
  merge.readers.reserve(sources.size());
  merge.lists.reserve(sources.size());
  for (std::size_t j = 0; j < sources.size(); ++j) {
    if (only >= 0 && sources[j].list != only) continue;
    const RecordSequence& sequence = stretches != nullptr ? stretches[j] : *sources[j].sequence;
    if (sequence.count == 0) continue;
    merge.readers.emplace_back();
    merge.lists.push_back(sources[j].list);
    openSequenceReader(merge.readers.back(), file, sequence, backward, sources[j].mark,
                       windowBytes);
  }
  const std::size_t count = merge.readers.size();
  merge.codes.assign(count, 0);
  merge.live.assign(count, 0);
  if (count == 0) return;
  for (std::uint32_t r = 0; r < count; ++r) {
    SequenceReader& reader = merge.readers[r];
    merge.live[r] = advanceSequence(reader) ? 1 : 0;
    if (merge.live[r] == 0) continue;
    merge.codes[r] =
        alphabetic ? firstCode(merge, reader.current.text()) : numberCode(merge, reader.number);
  }
  // Each inner node keeps the loser of its two subtrees; the winners go up.
  std::vector<std::uint32_t> winners(2 * count);
  for (std::uint32_t r = 0; r < count; ++r) winners[count + r] = r;
  merge.tree.assign(count, 0);
  for (std::size_t node = count - 1; node >= 1; --node) {
    const std::uint32_t left = winners[2 * node];
    const std::uint32_t right = winners[2 * node + 1];
    winners[node] = play(merge, left, right);
    merge.tree[node] = winners[node] == left ? right : left;
  }
  merge.tree[0] = count == 1 ? 0 : winners[1];
}

bool mergeDone(const RecordMerge& merge) {
  return merge.readers.empty() || merge.live[merge.tree[0]] == 0;
}

const LineRecord& mergeFront(const RecordMerge& merge) {
  return merge.readers[merge.tree[0]].current;
}

std::uint64_t mergeFrontNumber(const RecordMerge& merge) {
  return merge.readers[merge.tree[0]].number;
}

// Moves the first reader on and finds the next first. The reader's record
// before stays readable for its next record's code.
void mergeStep(RecordMerge& merge) {
  const std::uint32_t first = merge.tree[0];
  SequenceReader& reader = merge.readers[first];
  const char* before = reader.current.text();
  merge.live[first] = advanceSequence(reader) ? 1 : 0;
  if (merge.live[first] != 0) {
    merge.codes[first] = merge.alphabetic ? codeAgainst(merge, reader.current.text(), before)
                                          : numberCode(merge, reader.number);
  }
  replay(merge, first);
}

// A merge as a cursor of the interleave by number.
struct MergeCursor {
  RecordMerge merge;
  bool done() const { return mergeDone(merge); }
  const LineRecord& front() const { return mergeFront(merge); }
  std::uint64_t number() const { return mergeFrontNumber(merge); }
  void next() { mergeStep(merge); }
};

int listIndex(EntryClass list) { return static_cast<int>(list); }

// A merge of fewer records than this is not cut into ranges.
constexpr std::uint64_t kRecordsForRanges = 65536;
// The windows through which a range's first record is looked for.
constexpr std::uint64_t kProbeWindow = 16384;
constexpr std::uint64_t kLeastRangeBytes = 64 << 10;
constexpr std::uint64_t kLeastWindow = 4096;

// A merge cut into ranges of keys, each merged on its own into its own part
// of the result: `points[b * sources + j]` is where range b starts in source
// j, range `count` the sources' ends.
struct MergeRanges {
  std::uint64_t count = 0;  // 0: not cut
  std::vector<SequencePoint> points;
};

// The stretch of source j that range b takes.
RecordSequence rangeStretch(const MergeRanges& ranges, std::size_t sources, std::uint64_t b,
                            std::size_t j) {
  const SequencePoint& from = ranges.points[b * sources + j];
  const SequencePoint& to = ranges.points[(b + 1) * sources + j];
  return {from.offset, to.offset, to.ordinal - from.ordinal};
}

// Cuts a merge of the sources into ranges of keys (numbers, or records and
// their lists' places): the splitters are taken from the sources' samples
// at even steps, and each range's first record is looked for in every
// source on the workers. Not cut on one worker or for a short merge; throws
// SpillFailure.
MergeRanges cutIntoRanges(const ExternalClasses& classes, const std::vector<MergeSource>& sources,
                          bool alphabetic, Workers workers) {
  MergeRanges ranges;
  std::uint64_t records = 0;
  std::uint64_t bytes = 0;
  std::size_t sampleCount = 0;
  for (const MergeSource& source : sources) {
    records += source.sequence->count;
    bytes += source.sequence->end - source.sequence->begin;
    sampleCount += source.samples->samples.size();
  }
  if (workers <= 1 || records < kRecordsForRanges || sampleCount == 0) return ranges;
  std::vector<MergeKey> keys;
  keys.reserve(sampleCount);
  for (const MergeSource& source : sources) {
    for (const SequenceSample& sample : source.samples->samples) {
      keys.push_back(sampleKey(*source.samples, sample, source.list));
    }
  }
  std::sort(keys.begin(), keys.end(), [&](const MergeKey& x, const MergeKey& y) {
    return compareWithKey(x.record, x.number, x.list, y, alphabetic) < 0;
  });
  // Two rounds of ranges in memory take at most the texts' share.
  const std::uint64_t rangeBytes =
      std::max(kLeastRangeBytes, classes.rangeTextBytes / (2 * std::uint64_t{workers.count}));
  const std::uint64_t count =
      std::clamp<std::uint64_t>(bytes / rangeBytes + 1, 4 * std::uint64_t{workers.count},
                                keys.size() + 1);
  const std::size_t n = sources.size();
  ranges.points.resize((count + 1) * n);
  for (std::size_t j = 0; j < n; ++j) {
    ranges.points[j] = {sources[j].sequence->begin, 0};
    ranges.points[count * n + j] = {sources[j].sequence->end, sources[j].sequence->count};
  }
  std::vector<int> errors(count, 0);
  runParts(workers, count - 1, [&](std::uint64_t b) {
    const MergeKey& splitter = keys[keys.size() * (b + 1) / count];
    try {
      for (std::size_t j = 0; j < n; ++j) {
        ranges.points[(b + 1) * n + j] =
            pointOfKey(classes.file, *sources[j].sequence, *sources[j].samples, sources[j].list,
                       splitter, alphabetic, kProbeWindow);
      }
    } catch (const SpillFailure& failure) {
      errors[b] = failure.error;
    } catch (const std::bad_alloc&) {
      errors[b] = ENOMEM;
    }
  });
  for (const int error : errors) {
    if (error != 0) throw SpillFailure{error};
  }
  ranges.count = count;
  return ranges;
}

// Writes the ranges in their order (backward from the last), each written
// by `write(text, stretches)` on the workers into a text of its own, the
// stretches of every source that the range takes. A failure to read back
// is thrown as SpillFailure once all are done.
template <typename WriteRange>
void writeRanges(TextFile& file, const MergeRanges& ranges, std::size_t sources, bool reverse,
                 Workers workers, const WriteRange& write) {
  std::atomic<int> error{0};
  formatInStretches(file, ranges.count, workers, [&](TextFile& text, std::uint64_t i) {
    const std::uint64_t b = reverse ? ranges.count - 1 - i : i;
    try {
      std::vector<RecordSequence> stretches(sources);
      for (std::size_t j = 0; j < sources; ++j) stretches[j] = rangeStretch(ranges, sources, b, j);
      write(text, stretches.data());
    } catch (const SpillFailure& failure) {
      int none = 0;
      error.compare_exchange_strong(none, failure.error);
    } catch (const std::bad_alloc&) {
      // Into a text in memory the range is written into the file in its turn.
      if (&text != &file) throw;
      int none = 0;
      error.compare_exchange_strong(none, ENOMEM);
    }
  });
  if (error.load() != 0) throw SpillFailure{error.load()};
}

// The external part of the result loop: every result reads its lists' sequences
// of all partitions, merged by number or alphabetically; a long merge is cut
// into ranges of keys merged on the workers.
struct ExternalSource {
  const ExternalClasses& classes;
  Workers workers;

  Failure prepare(const PlannedResult&) { return {}; }

  void write(const PlannedResult& result, TextFile& file, const EntryStyle& style) {
    try {
      writeEntries(result, file, style);
    } catch (const SpillFailure& failure) {
      // What was read back cannot be trusted: the result is not kept.
      if (file.error == 0) file.error = failure.error;
    }
  }

  void finish(const PlannedResult&) {}

  // The windows of a range's readers: the workers' merges together take
  // what one merge on its own would.
  std::uint64_t rangeWindow() const {
    return std::max(kLeastWindow, classes.readerBytes / std::uint64_t{workers.count});
  }

  // One merge of the sources, by number or alphabetically, written as it goes.
  void writeMerged(TextFile& file, const std::vector<MergeSource>& sources, bool alphabetic,
                   bool reverse, const EntryStyle& style, EntryClass first) {
    const MergeRanges ranges = cutIntoRanges(classes, sources, alphabetic, workers);
    if (ranges.count == 0) {
      MergeCursor all;
      startMerge(all.merge, classes.file, sources, nullptr, -1, alphabetic, reverse,
                 classes.readerBytes);
      for (; !all.done(); all.next()) writeEntry(file, all.front(), all.number(), style, first);
      return;
    }
    const std::uint64_t window = rangeWindow();
    writeRanges(file, ranges, sources.size(), reverse, workers,
                [&](TextFile& text, const RecordSequence* stretches) {
                  MergeCursor all;
                  startMerge(all.merge, classes.file, sources, stretches, -1, alphabetic, reverse,
                             window);
                  for (; !all.done(); all.next())
                    writeEntry(text, all.front(), all.number(), style, first);
                });
  }

  // The lists interleaved by number, each merged over the partitions.
  void writeInterleaved(TextFile& file, const PlannedResult& result, const int* lists,
                        const EntryStyle& style) {
    const int count = result.listCount;
    const std::vector<MergeSource> sources = sourcesOf(classes, lists, count, false);
    const auto interleave = [&](TextFile& text, const RecordSequence* stretches,
                                std::uint64_t window) {
      MergeCursor cursors[3];
      for (int k = 0; k < count; ++k) {
        startMerge(cursors[k].merge, classes.file, sources, stretches, k, false, result.reverse,
                   window);
      }
      interleaveByNumber(cursors, count, result.reverse,
                         [&](int k, const LineRecord& record, std::uint64_t number) {
                           writeEntry(text, record, number, style,
                                      result.lists[static_cast<std::size_t>(k)]);
                         });
    };
    const MergeRanges ranges = cutIntoRanges(classes, sources, false, workers);
    if (ranges.count == 0) {
      interleave(file, nullptr, classes.readerBytes);
      return;
    }
    const std::uint64_t window = rangeWindow();
    writeRanges(file, ranges, sources.size(), result.reverse, workers,
                [&](TextFile& text, const RecordSequence* stretches) {
                  interleave(text, stretches, window);
                });
  }

  void writeEntries(const PlannedResult& result, TextFile& file, const EntryStyle& style) {
    int lists[3] = {0, 0, 0};
    for (int k = 0; k < result.listCount; ++k) {
      lists[k] = listIndex(result.lists[static_cast<std::size_t>(k)]);
    }
    const int count = result.listCount;
    const EntryClass first = result.lists[0];
    switch (result.order) {
      case ListOrder::alphabetic:
        writeMerged(file, sourcesOf(classes, lists, count, true), true, result.reverse, style,
                    first);
        break;
      case ListOrder::file:
        // One list after another; backward the last first.
        for (int k = 0; k < count; ++k) {
          writeMerged(file,
                      sourcesOf(classes, &lists[result.reverse ? count - 1 - k : k], 1, false),
                      false, result.reverse, style, first);
        }
        break;
      case ListOrder::number: writeInterleaved(file, result, lists, style); break;
    }
  }
};

}  // namespace

Failure writeExternalResults(Console& console, const FailureSink& failures, const ResultPlan& plan,
                             const ResultBasis& basis, const ExternalClasses& classes,
                             Workers workers, ProgressMeter* progress) {
  const ResultFiles files{console, failures, basis};
  ExternalSource source{classes, workers};
  return writePlannedResults(plan, files, source, progress);
}
