#include "external/external_plan.hpp"

#include <algorithm>

namespace {

// A run in memory takes the bytes of its files, their records' bookkeeping
// (kPartitionRecordBytes: the record, its pointers in the table, a class
// list and an order), and some memory of its own whatever the input (the
// first blocks of the tables, a result's work list). The partitions are
// planned for about the files' bytes again.
constexpr std::uint64_t kNeedOfAnyRun = std::uint64_t{4} << 20;
constexpr std::uint64_t kNeedPerInputByte = 2;
// A partition is planned to take at most a quarter of the budget.
constexpr std::uint64_t kPartitionShare = 4;
constexpr std::uint64_t kMaxPartitions = 4096;
// The smallest pieces and buffers, so that a tiny budget still works (and
// works with many pieces).
constexpr std::uint64_t kSmallestPiece = 256;
constexpr std::uint64_t kLargestPiece = std::uint64_t{64} << 20;
constexpr std::uint64_t kLargestBuffer = std::uint64_t{4} << 20;
constexpr std::uint64_t kLargestWindow = std::uint64_t{1} << 20;
// An input of unknown size that outgrew the budget is planned for this many
// times what it brought before it outgrew (at least), and so is one of
// unknown size not read yet beside it (the inputs of a comparison are most
// often alike); the partitions that stay in memory are chosen for what the
// inputs are known to hold. A partition that comes out larger is classified
// in parts, and one kept in memory that outgrows its room is spilled after
// all: an input larger than planned costs more spill, never the run.
constexpr std::uint64_t kUnknownGrowth = 2;
// A partition of up to 4 MiB is classified whole, however small the budget.
constexpr std::uint64_t kSmallestPartitionLimit = std::uint64_t{4} << 20;
// A record is held up to the budget itself; one of up to a MiB always,
// however small the budget, as the smallest pieces and buffers are.
constexpr std::uint64_t kSmallestRecordLimit = std::uint64_t{1} << 20;
// What is left of the budget beside the partitions kept in memory: a
// sixteenth, for what the plan does not count.
constexpr std::uint64_t kResidentMargin = 16;
// The pieces the front end holds at once: the one being cut and the text
// kept back from the one before.
constexpr std::uint64_t kPieceBuffers = 2;
// The pieces of the ring a new file of unknown size is read ahead into
// while the reference file is spread: its first bytes are then spread at
// the speed of memory rather than of the pipe.
constexpr std::uint64_t kAheadPieces = 4;

std::uint64_t clampPiece(std::uint64_t bytes, std::uint64_t largest) {
  return std::clamp(bytes, kSmallestPiece, largest);
}

std::uint64_t budgetOfInput(const MemoryBudget& memory) {
  return std::max<std::uint64_t>(memory.input, 1);
}

// Whether the texts alone fit the budget beside what any run takes.
bool textsFit(std::uint64_t input, std::uint64_t budget) {
  return input <= budget - std::min(budget, kNeedOfAnyRun);
}

// The records that the room beside the texts has bookkeeping for.
std::uint64_t recordRoom(std::uint64_t input, std::uint64_t budget) {
  return (budget - kNeedOfAnyRun - input) / kPartitionRecordBytes;
}

// How a run of `input` bytes (and `records` records where counted) is cut
// into at most `mostPartitions` partitions; the disk is asked for room for
// `expected` bytes. The front end holds `pieceBuffers` pieces at once. The
// partitions kept in memory are chosen for `least` bytes (at most `input`):
// what the inputs hold at least.
ExternalPlan cutPlan(std::uint64_t input, std::uint64_t records, std::uint64_t expected,
                     std::uint64_t mostPartitions, const ResultPlan& results,
                     const MemoryBudget& memory, std::uint64_t pieceBuffers, std::uint64_t least) {
  const std::uint64_t budget = budgetOfInput(memory);
  // Partitions for about the bytes of the files again, or for the records
  // counted where they take more.
  const std::uint64_t bookkeeping =
      std::max(input * (kNeedPerInputByte - 1), records * kPartitionRecordBytes);
  const std::uint64_t need = input > (~std::uint64_t{0} - kNeedOfAnyRun) / kNeedPerInputByte
                                 ? ~std::uint64_t{0}
                                 : input + bookkeeping + kNeedOfAnyRun;
  ExternalPlan plan;
  const std::uint64_t share = std::max<std::uint64_t>(budget / kPartitionShare, 1);
  plan.partitions =
      std::clamp<std::uint64_t>(need / share + 1, 2, std::max<std::uint64_t>(mostPartitions, 2));
  plan.inputPieceBytes = clampPiece(budget / 8, kLargestPiece);
  plan.bufferBytes = clampPiece(budget / (4 * plan.partitions), kLargestBuffer);
  // Three lists a partition, two windows a reader.
  plan.readerBytes = clampPiece(budget / (4 * 3 * 2 * plan.partitions), kLargestWindow);
  // The partitions that fit stay in memory: while the records are spread,
  // beside the front end's pieces, the other partitions' buffers, the spare
  // ones and the two blocks of records staged; while they are classified,
  // beside one partition's records. The bytes of a partition kept are its
  // texts and their heads, and a last buffer partly full.
  const std::uint64_t spreading = pieceBuffers * plan.inputPieceBytes +
                                  (plan.partitions + kSpareBuffers + 2) * plan.bufferBytes;
  const std::uint64_t taken = std::max(spreading, share) + budget / kResidentMargin;
  plan.residentBytes = budget > taken ? budget - taken : 0;
  const std::uint64_t perPartition = (least + least / 8) / plan.partitions + plan.bufferBytes;
  plan.residentPartitions = std::min(plan.partitions, plan.residentBytes / perPartition);
  plan.inputBytes = expected;
  plan.budgetBytes = budget;
  plan.machineBytes = memory.machine;
  plan.recordBytes = std::max(budget, kSmallestRecordLimit);
  plan.partitionBytes = std::max(share, kSmallestPartitionLimit);
  for (int list = 0; list < 3; ++list) {
    const ListSet bit = listBit(static_cast<EntryClass>(list));
    plan.byNumber[list] = (results.byNumber & bit) != 0;
    plan.alphabetic[list] = (results.alphabetic & bit) != 0;
  }
  return plan;
}

// The records of one text that a line table in memory can number.
std::uint64_t numberRoom(const InputMeasures& inputs) {
  return recordNumberRoom(inputs.firstNumber);
}

// Whether a file's size leaves open that it has more records than a table
// can number: a record takes at least one byte.
bool numbersMayRunOut(const InputMeasures& inputs) {
  const std::uint64_t room = numberRoom(inputs);
  return inputs.sizes[0] > room || inputs.sizes[1] > room;
}

}  // namespace

bool lineFeedsNeeded(const InputMeasures& inputs, const MemoryBudget& memory) {
  const std::uint64_t budget = budgetOfInput(memory);
  return inputs.known && textsFit(inputs.bytes, budget) &&
         (inputs.bytes + 2 > recordRoom(inputs.bytes, budget) || numbersMayRunOut(inputs));
}

std::optional<ExternalPlan> planExternalRun(const InputMeasures& inputs, const ResultPlan& results,
                                            const MemoryBudget& memory) {
  if (!inputs.known) return std::nullopt;
  const std::uint64_t input = inputs.bytes;
  const std::uint64_t budget = budgetOfInput(memory);
  // The run stays in memory where it fits there: where the texts fit and
  // their records too, as many as the files have lines, counted only where
  // the files would not fit even as lines of one byte each, and where no
  // file has more records than a line table can number (a file larger than
  // that is counted too).
  std::uint64_t records = 0;
  bool fits = textsFit(input, budget);
  if (lineFeedsNeeded(inputs, memory)) {
    for (const std::optional<std::uint64_t>& lines : inputs.lineFeeds) {
      if (!fits) break;
      fits = lines.has_value() && *lines + 1 <= numberRoom(inputs);
      records += fits ? *lines + 1 : 0;
    }
    fits = fits && records <= recordRoom(input, budget);
  }
  if (fits) return std::nullopt;
  return cutPlan(input, records, input, kMaxPartitions, results, memory, kPieceBuffers, input);
}

ExternalPlan planOutgrownRun(const InputMeasures& inputs, const OutgrownStart& outgrown,
                             std::uint64_t freeSpillBytes, const ResultPlan& results,
                             const MemoryBudget& memory) {
  const auto add = [](std::uint64_t a, std::uint64_t b) {
    return b > ~std::uint64_t{0} - a ? ~std::uint64_t{0} : a + b;
  };
  const auto times = [](std::uint64_t a, std::uint64_t k) {
    return k != 0 && a > ~std::uint64_t{0} / k ? ~std::uint64_t{0} : a * k;
  };
  // An input of unknown size is planned as the one that outgrew: its bytes
  // grown, or the size of a file beside it where that is more, and at least
  // the budget it outgrew.
  std::uint64_t largestKnown = 0;
  for (const std::uint64_t size : inputs.sizes) largestKnown = std::max(largestKnown, size);
  const std::uint64_t unknown =
      std::min(freeSpillBytes, std::max({times(outgrown.readBytes, kUnknownGrowth), largestKnown,
                                         budgetOfInput(memory)}));
  std::uint64_t input = 0;
  std::uint64_t least = 0;
  std::uint64_t unknownCount = 0;
  for (const std::uint64_t size : inputs.sizes) {
    input = add(input, size != 0 ? size : unknown);
    least = add(least, size);
    unknownCount += size == 0 ? 1 : 0;
  }
  // What the inputs hold at least: the known sizes and the bytes read; an
  // unknown input not read yet counts as alike.
  least = add(least, times(std::max(outgrown.readBytes, largestKnown), unknownCount));
  least = std::min(least, input);
  // Records as long as the lines read, where they are counted: short lines
  // take more bookkeeping than their bytes.
  const std::uint64_t lineBytes =
      outgrown.readLineFeeds == 0
          ? 0
          : std::max<std::uint64_t>(outgrown.readBytes / outgrown.readLineFeeds, 1);
  const std::uint64_t records = lineBytes == 0 ? 0 : input / lineBytes;
  // An input of unknown size is read ahead into a piece of its own; a new
  // file read ahead while the reference file is spread, into a ring of
  // several, beside the reference file's.
  const std::uint64_t pieces = kPieceBuffers + 1;
  ExternalPlan plan =
      cutPlan(input, records, input, kMaxPartitions, results, memory, pieces, least);
  if (!outgrown.newAhead) return plan;
  // The ring takes at most half the room of the partitions kept in memory.
  const std::uint64_t ahead =
      std::min(kAheadPieces,
               plan.residentBytes / 2 / std::max<std::uint64_t>(plan.inputPieceBytes, 1));
  if (ahead == 0) return plan;
  plan = cutPlan(input, records, input, kMaxPartitions, results, memory, pieces + ahead, least);
  plan.aheadBytes = ahead * plan.inputPieceBytes;
  return plan;
}
