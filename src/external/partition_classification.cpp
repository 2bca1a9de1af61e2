#include "external/partition_classification.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compare/alphabetic_sort.hpp"
#include "classification/classification.hpp"
#include "platform/memory.hpp"
#include "platform/progress_meter.hpp"
#include "platform/random_seed.hpp"
#include "platform/workers.hpp"

namespace {

// One partition's records of one file, loaded. They lie in file order, each
// numbered by its place in the partition (from 1), so that its table needs no
// pointers; their numbers in the file (64 bits) stand beside them.
// The bytes of a loaded side, in a bulk block that grows in place (or moves
// without its pages being copied), so that a long text is never held twice
// while it grows.
struct SideBytes {
  char* block = nullptr;
  std::uint64_t size = 0;
  std::uint64_t capacity = 0;
  SideBytes() = default;
  SideBytes(const SideBytes&) = delete;
  SideBytes& operator=(const SideBytes&) = delete;
  ~SideBytes() { release(); }
  char* data() const { return block; }
  void resize(std::uint64_t bytes) {
    if (bytes > capacity) {
      const std::uint64_t grown = std::max(bytes, capacity + capacity / 2);
      void* moved =
          growBulk(block, static_cast<std::size_t>(capacity), static_cast<std::size_t>(grown));
      if (moved == nullptr) throw std::bad_alloc();
      block = static_cast<char*>(moved);
      capacity = grown;
    }
    size = bytes;
  }
  void append(const char* bytes, std::uint64_t count) {
    const std::uint64_t at = size;
    resize(size + count);
    std::memcpy(block + at, bytes, static_cast<std::size_t>(count));
  }
  void release() {
    releaseBulk(block, static_cast<std::size_t>(capacity));
    block = nullptr;
    size = 0;
    capacity = 0;
  }
};

struct LoadedSide {
  SideBytes bytes;
  std::vector<LineRecord> records;
  std::vector<std::uint64_t> numbers;  // by place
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
  loaded.numbers.resize(side.records);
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
      const SpillFile& file = d.files[side.file];
      if (!readSpill(file, bytes, size, offset)) {
        errors[c] = errno;
        return;
      }
      if (d.releaseRead) releaseSpillRange(file, offset, size);
    }
    std::uint64_t at = 0;
    std::uint64_t number = 0;
    for (std::uint64_t k = starts[2 * c + 1]; k < starts[2 * c + 1] + count; ++k) {
      std::uint64_t step = 0;
      std::uint64_t length = 0;
      at += takeHead(bytes + at, step, length);
      number += step;
      loaded.records[k] = makeRecord(static_cast<std::uint32_t>(k + 1), length, bytes + at);
      loaded.numbers[k] = number;
      at += length + 1;
    }
  });
  for (const int error : errors) {
    if (error != 0) throw SpillFailure{error};
  }
  loaded.table.records = nullptr;
  loaded.table.inOrder = loaded.records.data();
  loaded.table.count = side.records;
}

// From this length on, a text that repeats is held once when a partition is
// loaded in parts: its records share it.
constexpr std::uint64_t kSharedTextBytes = 4096;

// Whether a chunk is one record longer than a buffer: it is spilled where
// it was cut, and its hash is known.
bool isLongChunk(const Distribution& d, std::uint64_t offset, std::uint64_t size,
                 std::uint64_t count) {
  return (offset & kHeldChunk) == 0 && count == 1 && size > d.plan.bufferBytes;
}

// A record in a spill file, not read yet: its text lies at `at` in `file`.
struct LongRecord {
  const SpillFile* file = nullptr;
  std::uint64_t number = 0;
  std::uint64_t length = 0;
  std::uint64_t hash = 0;
  std::uint64_t at = 0;
};

// Calls `take(number, text, length)` for every record of a side, reading
// one chunk after another through `scratch`, and `takeLong(record)` for a
// record longer than a buffer, which is left in the spill file; with
// `release`, the chunks' disk space goes back once they are read.
template <typename Take, typename TakeLong>
void forEachRecord(Distribution& d, const PartitionSide& side, std::vector<char>& scratch,
                   bool release, Take take, TakeLong takeLong) {
  const SpillFile& file = d.files[side.file];
  std::size_t longs = 0;
  for (std::size_t c = 0; c < side.chunks.size(); c += 3) {
    const std::uint64_t offset = side.chunks[c];
    const std::uint64_t size = side.chunks[c + 1];
    const std::uint64_t count = side.chunks[c + 2];
    if (isLongChunk(d, offset, size, count)) {
      char head[kMostHeadBytes];
      const std::uint64_t headBytes = std::min<std::uint64_t>(size, kMostHeadBytes);
      if (!readSpill(file, head, headBytes, offset)) throw SpillFailure{errno};
      LongRecord record;
      record.file = &file;
      record.at = offset + takeHead(head, record.number, record.length);
      record.hash = side.longHashes[longs++];
      takeLong(record);
      if (d.releaseRead && release) releaseSpillRange(file, offset, size);
      continue;
    }
    const char* bytes = nullptr;
    if ((offset & kHeldChunk) != 0) {
      bytes = d.held[offset & ~kHeldChunk].data();
    } else {
      scratch.resize(size);
      if (!readSpill(file, scratch.data(), size, offset)) throw SpillFailure{errno};
      if (d.releaseRead && release) releaseSpillRange(file, offset, size);
      bytes = scratch.data();
    }
    std::uint64_t at = 0;
    std::uint64_t number = 0;
    for (std::uint64_t k = 0; k < count; ++k) {
      std::uint64_t step = 0;
      std::uint64_t length = 0;
      at += takeHead(bytes + at, step, length);
      number += step;
      take(number, bytes + at, length);
      at += length + 1;
    }
  }
}

// Whether the spilled text of a long record is that held at `held` (of its
// length), compared a window at a time through `scratch`.
bool sameSpilledText(Distribution& d, const LongRecord& record, const char* held,
                     std::vector<char>& scratch) {
  const std::uint64_t window = std::max<std::uint64_t>(d.plan.bufferBytes, 1);
  scratch.resize(static_cast<std::size_t>(std::min(window, record.length)));
  for (std::uint64_t from = 0; from < record.length; from += window) {
    const std::uint64_t count = std::min(window, record.length - from);
    if (!readSpill(*record.file, scratch.data(), count, record.at + from)) {
      throw SpillFailure{errno};
    }
    if (std::memcmp(scratch.data(), held + from, static_cast<std::size_t>(count)) != 0) {
      return false;
    }
  }
  return true;
}

// What a partition's records take when loaded with every long text that
// repeats held once (read through once; texts of one hash count as one).
std::uint64_t sharedNeed(Distribution& d, const PartitionSide& reference,
                         const PartitionSide& newSide, std::vector<char>& scratch) {
  std::unordered_set<std::uint64_t> longTexts;
  std::uint64_t need = 0;
  const auto count = [&](std::uint64_t length, std::uint64_t hash) {
    need += kPartitionRecordBytes;
    if (length < kSharedTextBytes || longTexts.insert(hash).second) need += length + 1;
  };
  const auto take = [&](std::uint64_t, const char* text, std::uint64_t length) {
    count(length, length < kSharedTextBytes ? 0 : hashLine(d.keys, text, length));
  };
  const auto takeLong = [&](const LongRecord& record) { count(record.length, record.hash); };
  forEachRecord(d, reference, scratch, false, take, takeLong);
  forEachRecord(d, newSide, scratch, false, take, takeLong);
  return need;
}

// Loads the records of a side whose texts fall into part `part` of `parts`,
// reading one chunk after another through `scratch`, so that only that
// part's records are held; a record longer than a buffer is read straight
// to its place, and only where its text is not held already. The disk space
// of the chunks goes back with the last part.
void loadSidePart(Distribution& d, const PartitionSide& side, std::uint64_t part,
                  std::uint64_t parts, std::vector<char>& scratch, LoadedSide& loaded) {
  struct Made {
    std::uint64_t number;
    std::uint64_t length;
    std::uint64_t at;
  };
  std::vector<Made> made;
  // hash -> where a long text is held (and its length)
  std::unordered_map<std::uint64_t, Made> longTexts;
  loaded.bytes.resize(0);
  const auto inPart = [&](std::uint64_t hash) {
    return ((hash & 0xffffffffu) * parts) >> 32 == part;
  };
  const auto take = [&](std::uint64_t number, const char* text, std::uint64_t length) {
    const std::uint64_t hash = hashLine(d.keys, text, length);
    if (!inPart(hash)) return;
    if (length >= kSharedTextBytes) {
      const auto held = longTexts.find(hash);
      if (held != longTexts.end() && held->second.length == length &&
          std::memcmp(loaded.bytes.data() + held->second.at, text, length) == 0) {
        made.push_back(Made{number, length, held->second.at});
        return;
      }
      longTexts[hash] = Made{number, length, loaded.bytes.size};
    }
    made.push_back(Made{number, length, loaded.bytes.size});
    loaded.bytes.append(text, length + 1);
  };
  const auto takeLong = [&](const LongRecord& record) {
    if (!inPart(record.hash)) return;
    const auto held = longTexts.find(record.hash);
    if (held != longTexts.end() && held->second.length == record.length &&
        sameSpilledText(d, record, loaded.bytes.data() + held->second.at, scratch)) {
      made.push_back(Made{record.number, record.length, held->second.at});
      return;
    }
    const std::uint64_t at = loaded.bytes.size;
    longTexts[record.hash] = Made{record.number, record.length, at};
    loaded.bytes.resize(at + record.length + 1);
    if (!readSpill(*record.file, loaded.bytes.data() + at, record.length + 1, record.at)) {
      throw SpillFailure{errno};
    }
    made.push_back(Made{record.number, record.length, at});
  };
  forEachRecord(d, side, scratch, part + 1 == parts, take, takeLong);
  loaded.records.resize(made.size());
  loaded.numbers.resize(made.size());
  for (std::size_t k = 0; k < made.size(); ++k) {
    loaded.records[k] = makeRecord(static_cast<std::uint32_t>(k + 1), made[k].length,
                                   loaded.bytes.data() + made[k].at);
    loaded.numbers[k] = made[k].number;
  }
  loaded.table.records = nullptr;
  loaded.table.inOrder = loaded.records.data();
  loaded.table.count = made.size();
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

// The list's records with their numbers in the file (a list holds the
// records of one side), and its samples.
RecordSequence writeSequence(SequenceWriter& writer, const ClassList& list, const LoadedSide& side,
                             Workers workers, std::uint64_t stride, bool withTexts,
                             SequenceSamples& samples) {
  std::vector<std::uint64_t> offsets;
  const RecordSequence sequence = writeRecordSequence(writer, list.entries, list.count, workers,
                                                      side.numbers.data(), {stride, &offsets});
  samples = takeSamples(list.entries, list.count, side.numbers.data(), offsets, stride, withTexts);
  return sequence;
}

// The stride of the samples: their bookkeeping and texts take at most about
// a sixty-fourth of the budget, whatever the records.
std::uint64_t sampleStride(const Distribution& d, const ExternalPlan& plan) {
  std::uint64_t records = 0;
  std::uint64_t bytes = 0;
  for (const auto& sides : d.sides) {
    for (const PartitionSide& side : sides) {
      records += side.records;
      bytes += side.bytes;
    }
  }
  const std::uint64_t need = records * sizeof(SequenceSample) + bytes;
  const std::uint64_t allowed = std::max<std::uint64_t>(plan.budgetBytes / 64, 1);
  std::uint64_t stride = 64;
  while (stride < (std::uint64_t{1} << 40) && need / stride > allowed) stride *= 2;
  return stride;
}

// What the sequence writer's buffers take: a writer's buffer, or a
// sixty-fourth of the budget where that is more (up to sixteen buffers), so
// that the writer goes on writing while the next lists are sorted and the
// next partition is classified.
std::uint64_t writerBytes(const ExternalPlan& plan) {
  return std::clamp(plan.budgetBytes / 64, plan.bufferBytes, 16 * plan.bufferBytes);
}

// Once the partitions kept in memory are classified, the writer has the
// room they were planned for, up to sixteen of a writer's buffers in all.
std::uint64_t widerWriterBytes(const ExternalPlan& plan) {
  return std::max(writerBytes(plan), std::min(plan.residentBytes, 16 * plan.bufferBytes));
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
  // One thread writes the sequences while the workers fill its buffers
  // and go on to the next partition.
  SequenceWriter writer;
  startSequenceWriter(writer, classes.file, writerBytes(plan), 2 * distribution.workers.count,
                      distribution.workers.count > 1);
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
      const SpillFile& file = distribution.files[sides[order[k]].file];
      for (std::size_t c = 0; c < chunks.size(); c += 3) {
        if ((chunks[c] & kHeldChunk) != 0) continue;
        adviseSpillRange(file, chunks[c], chunks[c + 1]);
      }
    }
  };
  readAhead(0);
  std::vector<PartitionSequences> moreParts;  // of partitions classified in parts
  try {
    for (std::uint64_t k = 0; k < order.size(); ++k) {
      const std::uint64_t p = order[k];
      progressSet(distribution.progress, k);
      if (distribution.resident[p] == 0 && (k == 0 || distribution.resident[order[k - 1]] != 0)) {
        widenSequenceWriter(writer, widerWriterBytes(plan) / writer.bufferBytes);
      }
      const PartitionSide& reference = distribution.sides[0][p];
      const PartitionSide& newSide = distribution.sides[1][p];
      // A partition that the machine cannot hold (one text repeated beyond
      // the memory) ends the run like a line table that cannot grow.
      const std::uint64_t records = reference.records + newSide.records;
      if (records == 0) {
        readAhead(k + 1);
        continue;
      }
      // So does a side of more records than its places can number.
      const std::uint64_t bytes = reference.bytes + newSide.bytes;
      const Workers workers = records >= kRecordsForWorkers ? distribution.workers : Workers(1);
      // Classifies what is loaded and writes its sequences.
      const auto classifyLoaded = [&](PartitionSequences& sequences) -> Failure {
        ClassLists lists;
        const ClassifyOutcome outcome =
            classify(loaded[0].table, loaded[1].table, lists, workers, randomSeed());
        if (!outcome.ok) {
          releaseClassLists(lists);
          return Failure(FailureKind::comparisonMemory, outcome.error);
        }
        ClassList* byList[3] = {&lists.newList, &lists.deletedList, &lists.sameList};
        // New records are the new file's, deleted and same ones the reference file's.
        const LoadedSide* sideOf[3] = {&loaded[1], &loaded[0], &loaded[0]};
        for (int l = 0; l < 3; ++l) {
          if (plan.byNumber[l]) {
            sequences.byNumber[l] = writeSequence(writer, *byList[l], *sideOf[l], workers, stride,
                                                  false, sequences.byNumberSamples[l]);
          }
          if (plan.alphabetic[l]) {
            // By places, in the order of the numbers in the file.
            sortAlphabetic(byList[l]->entries, byList[l]->count, workers);
            sequences.alphabetic[l] = writeSequence(writer, *byList[l], *sideOf[l], workers, stride,
                                                    true, sequences.alphabeticSamples[l]);
          }
        }
        releaseClassLists(lists);
        // A side grown beyond what a partition is planned for (a long
        // text) is not kept for the next one.
        for (LoadedSide& side : loaded) {
          if (side.bytes.capacity > plan.partitionBytes) side.bytes.release();
        }
        return {};
      };
      // A partition larger than the plan allows (an input of unknown size
      // larger than it was planned for) is classified in parts, each by a
      // read of its chunks that keeps only the part's records.
      const std::uint64_t need = bytes > ~std::uint64_t{0} / 2 - records * kPartitionRecordBytes
                                     ? ~std::uint64_t{0} / 2
                                     : bytes + records * kPartitionRecordBytes;
      std::uint64_t parts = 1;
      std::vector<char> scratch;
      if (need > plan.partitionBytes) {
        const std::uint64_t shared = sharedNeed(distribution, reference, newSide, scratch);
        parts =
            std::max<std::uint64_t>((shared + plan.partitionBytes - 1) / plan.partitionBytes, 1);
      }
      if (need > plan.partitionBytes) {
        for (std::uint64_t part = 0; part < parts; ++part) {
          loadSidePart(distribution, reference, part, parts, scratch, loaded[0]);
          loadSidePart(distribution, newSide, part, parts, scratch, loaded[1]);
          if (loaded[0].table.count > kMostRecordNumber ||
              loaded[1].table.count > kMostRecordNumber) {
            return Failure(FailureKind::comparisonMemory, ENOMEM);
          }
          if (part + 1 == parts) readAhead(k + 1);
          PartitionSequences sequences;
          if (Failure failure = classifyLoaded(sequences)) return failure;
          if (part == 0) {
            classes.partitions[p] = std::move(sequences);
          } else {
            moreParts.push_back(std::move(sequences));
          }
        }
        releaseHeld(distribution, p);
        continue;
      }
      if (bytes > machine || records > (machine - bytes) / kPartitionRecordBytes ||
          reference.records > kMostRecordNumber || newSide.records > kMostRecordNumber) {
        return Failure(FailureKind::comparisonMemory, ENOMEM);
      }
      loadSide(distribution, reference, workers, loaded[0]);
      loadSide(distribution, newSide, workers, loaded[1]);
      readAhead(k + 1);
      if (Failure failure = classifyLoaded(classes.partitions[p])) return failure;
      releaseHeld(distribution, p);
    }
    finishSequenceWriter(writer);
  } catch (const SpillFailure& failure) {
    return spillFailure(failure.error);
  }
  for (PartitionSequences& sequences : moreParts) {
    classes.partitions.push_back(std::move(sequences));
  }
  for (auto& sides : distribution.sides) sides = {};
  distribution.held = {};
  closeSpillFilesAside(distribution.files, distribution.fileCount, classes.closer, classes.closing);
  return {};
}
