#include "external/partition_classification.hpp"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "compare/alphabetic_sort.hpp"
#include "compare/classification.hpp"
#include "platform/progress_meter.hpp"
#include "platform/random_seed.hpp"
#include "platform/workers.hpp"

namespace {

// One partition's records of one file, loaded.
struct LoadedSide {
  std::vector<char> bytes;
  std::vector<LineRecord> records;
  std::vector<LineRecord*> pointers;
  LineTable table;
};

// Reads the chunks of a side and makes their records, a chunk a part: each
// chunk holds whole records, and where its records begin is known from the
// counts of the chunks before it. A chunk kept in memory is used where it is.
void loadSide(Distribution& d, const PartitionSide& side, Workers workers, LoadedSide& loaded) {
  const std::size_t chunks = side.chunks.size() / 3;
  std::vector<std::uint64_t> starts(2 * chunks);  // byte and record where a chunk begins
  std::uint64_t byte = 0;
  std::uint64_t record = 0;
  for (std::size_t c = 0; c < chunks; ++c) {
    starts[2 * c] = byte;
    starts[2 * c + 1] = record;
    if ((side.chunks[3 * c] & kHeldChunk) == 0) byte += side.chunks[3 * c + 1];
    record += side.chunks[3 * c + 2];
  }
  loaded.bytes.resize(byte);
  loaded.records.resize(side.records);
  loaded.pointers.resize(side.records);
  std::vector<int> errors(chunks, 0);
  runParts(workers, chunks, [&](std::uint64_t c) {
    const std::uint64_t offset = side.chunks[3 * c];
    const std::uint64_t size = side.chunks[3 * c + 1];
    const std::uint64_t count = side.chunks[3 * c + 2];
    char* bytes = nullptr;
    if ((offset & kHeldChunk) != 0) {
      bytes = d.held[offset & ~kHeldChunk].data();
    } else {
      bytes = loaded.bytes.data() + starts[2 * c];
      if (!readSpill(d.file, bytes, size, offset)) {
        errors[c] = errno;
        return;
      }
      if (d.releaseRead) releaseSpillRange(d.file, offset, size);
    }
    std::uint64_t at = 0;
    for (std::uint64_t k = starts[2 * c + 1]; k < starts[2 * c + 1] + count; ++k) {
      LineRecord& made = loaded.records[k];
      std::uint32_t number = 0;
      std::uint64_t length = 0;
      at += takeHead(bytes + at, number, length);
      made = makeRecord(number, length, bytes + at);
      at += length + 1;
      loaded.pointers[k] = &made;
    }
  });
  for (const int error : errors) {
    if (error != 0) throw SpillFailure{error};
  }
  loaded.table.records = loaded.pointers.data();
  loaded.table.count = side.records;
}

// Frees the buffers a partition kept in memory, once it is classified.
void releaseHeld(Distribution& d, std::uint64_t partition) {
  for (const auto& sides : d.sides) {
    const std::vector<std::uint64_t>& chunks = sides[partition].chunks;
    for (std::size_t c = 0; c < chunks.size(); c += 3) {
      if ((chunks[c] & kHeldChunk) != 0) d.held[chunks[c] & ~kHeldChunk] = std::vector<char>();
    }
  }
}

// Writes a list as a sequence and keeps its samples.
RecordSequence writeSequence(SpillFile& file, const ClassList& list, Workers workers,
                             std::uint64_t bufferBytes, std::uint64_t stride, bool withTexts,
                             SequenceSamples& samples) {
  std::vector<std::uint64_t> offsets;
  const RecordSequence sequence =
      writeRecordSequence(file, list.entries, list.count, workers, bufferBytes, {stride, &offsets});
  samples = takeSamples(list.entries, list.count, offsets, stride, withTexts);
  return sequence;
}

// The stride of the samples: their bookkeeping and texts take at most about
// a sixty-fourth of the budget, whatever the records.
std::uint64_t sampleStride(const Distribution& d, const ExternalPlan& plan) {
  std::uint64_t records = 0;
  for (const auto& sides : d.sides) {
    for (const PartitionSide& side : sides) records += side.records;
  }
  const std::uint64_t need = records * sizeof(SequenceSample) + plan.inputBytes;
  const std::uint64_t allowed = std::max<std::uint64_t>(plan.budgetBytes / 64, 1);
  std::uint64_t stride = 64;
  while (stride < (std::uint64_t{1} << 40) && need / stride > allowed) stride *= 2;
  return stride;
}

}  // namespace

Failure classifyPartitions(Distribution& distribution, ExternalClasses& classes) {
  const ExternalPlan& plan = distribution.plan;
  endSpreading(distribution);
  if (!createSpillFile(classes.file, spillDirectory())) return spillFailure(errno);
  classes.partitions.resize(plan.partitions);
  classes.readerBytes = plan.readerBytes;
  classes.rangeTextBytes = plan.budgetBytes / 4;
  const std::uint64_t stride = sampleStride(distribution, plan);
  const std::uint64_t machine = plan.machineBytes;
  LoadedSide loaded[2];
  // The partitions kept in memory first, so that their memory is free for
  // the others'.
  std::vector<std::uint64_t> order;
  order.reserve(plan.partitions);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint64_t p = 0; p < plan.partitions; ++p) {
      if ((distribution.resident[p] != 0) == (pass == 0)) order.push_back(p);
    }
  }
  // The next partition is read ahead while one is classified.
  const auto readAhead = [&](std::uint64_t k) {
    if (k >= order.size()) return;
    for (const auto& sides : distribution.sides) {
      const std::vector<std::uint64_t>& chunks = sides[order[k]].chunks;
      for (std::size_t c = 0; c < chunks.size(); c += 3) {
        if ((chunks[c] & kHeldChunk) != 0) continue;
        adviseSpillRange(distribution.file, chunks[c], chunks[c + 1]);
      }
    }
  };
  readAhead(0);
  try {
    for (std::uint64_t k = 0; k < order.size(); ++k) {
      const std::uint64_t p = order[k];
      progressSet(distribution.progress, k);
      const PartitionSide& reference = distribution.sides[0][p];
      const PartitionSide& newSide = distribution.sides[1][p];
      // A partition that the machine cannot hold (one text repeated beyond
      // the memory) ends the run like a line table that cannot grow.
      const std::uint64_t records = reference.records + newSide.records;
      if (records == 0) {
        readAhead(k + 1);
        continue;
      }
      const std::uint64_t bytes = reference.bytes + newSide.bytes;
      if (bytes > machine || records > (machine - bytes) / kPartitionRecordBytes) {
        return Failure(FailureKind::comparisonMemory, ENOMEM);
      }
      const Workers workers = records >= kRecordsForWorkers ? distribution.workers : Workers(1);
      loadSide(distribution, reference, workers, loaded[0]);
      loadSide(distribution, newSide, workers, loaded[1]);
      readAhead(k + 1);
      ClassLists lists;
      const ClassifyOutcome outcome =
          classify(loaded[0].table, loaded[1].table, lists, workers, randomSeed());
      if (!outcome.ok) {
        releaseClassLists(lists);
        return Failure(FailureKind::comparisonMemory, outcome.error);
      }
      PartitionSequences& sequences = classes.partitions[p];
      ClassList* byList[3] = {&lists.newList, &lists.deletedList, &lists.sameList};
      for (int l = 0; l < 3; ++l) {
        if (plan.byNumber[l]) {
          sequences.byNumber[l] = writeSequence(classes.file, *byList[l], workers, plan.bufferBytes,
                                                stride, false, sequences.byNumberSamples[l]);
        }
        if (plan.alphabetic[l]) {
          sortAlphabetic(byList[l]->entries, byList[l]->count, workers);
          sequences.alphabetic[l] =
              writeSequence(classes.file, *byList[l], workers, plan.bufferBytes, stride, true,
                            sequences.alphabeticSamples[l]);
        }
      }
      releaseClassLists(lists);
      releaseHeld(distribution, p);
    }
  } catch (const SpillFailure& failure) {
    return spillFailure(failure.error);
  }
  for (auto& sides : distribution.sides) sides = {};
  distribution.held = {};
  closeSpillFileAside(distribution.file, classes.closer, classes.closing);
  return {};
}
