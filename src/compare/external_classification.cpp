#include "compare/external_classification.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>

#include "compare/alphabetic_sort.hpp"
#include "input/streamed_input.hpp"
#include "platform/background_thread.hpp"
#include "platform/file_system.hpp"
#include "platform/memory.hpp"
#include "platform/progress_meter.hpp"
#include "platform/random_seed.hpp"
#include "platform/reading_file.hpp"

namespace {

// A run in memory takes the bytes of its files, their records' bookkeeping
// (kBytesPerRecord below: the record, its pointers in the table, a class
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
// What is left of the budget beside the partitions kept in memory: a
// sixteenth, for what the plan does not count.
constexpr std::uint64_t kResidentMargin = 16;
// The disk has room to spare where it could take the inputs this many times.
constexpr std::uint64_t kSpillRoomFactor = 4;
// A loaded partition's bookkeeping per record: the record, its pointers in
// the table and a class list, and a share of the hash slots.
constexpr std::uint64_t kBytesPerRecord = sizeof(LineRecord) + 3 * sizeof(LineRecord*);

std::uint64_t clampPiece(std::uint64_t bytes, std::uint64_t largest) {
  return std::clamp(bytes, kSmallestPiece, largest);
}

}  // namespace

// A thread that writes full buffers at the places set aside for them in the
// spill file, so that the front end goes on cutting records meanwhile. A few
// spare buffers take turns with the partitions' own.
struct BackgroundWriter {
  struct Job {
    std::vector<char> buffer;
    std::uint64_t offset = 0;
  };
  const SpillFile* file = nullptr;
  // The jobs, spares and error under control.lock; on the stop the jobs
  // handed over are written first.
  ThreadControl control;
  std::deque<Job> jobs;
  std::vector<std::vector<char>> spares;
  int error = 0;
  bool writing = false;
  BackgroundThread thread;

  void work() {
    std::unique_lock<std::mutex> hold(control.lock);
    for (;;) {
      control.changed.wait(hold, [&] { return control.stopping || !jobs.empty(); });
      if (jobs.empty()) return;
      Job job = std::move(jobs.front());
      jobs.pop_front();
      writing = true;
      hold.unlock();
      const bool written =
          error == 0 && writeSpill(*file, job.buffer.data(), job.buffer.size(), job.offset);
      const int failure = written ? 0 : errno;
      job.buffer.clear();
      hold.lock();
      if (!written && error == 0) error = failure;
      writing = false;
      spares.push_back(std::move(job.buffer));
      control.changed.notify_all();
    }
  }
};

Distribution::Distribution() = default;
Distribution::~Distribution() = default;

namespace {

constexpr std::size_t kSpareBuffers = 4;

// Starts the background writer; without it (one processor, no thread or no
// spare buffers to be had) buffers are written where they fill up.
void startWriter(Distribution& d) {
  if (d.workers.count <= 1) return;
  try {
    auto writer = std::make_unique<BackgroundWriter>();
    writer->file = &d.file;
    writer->spares.resize(kSpareBuffers);
    for (auto& spare : writer->spares) spare.reserve(d.plan.bufferBytes);
    if (writer->thread.start(writer->control, [w = writer.get()] { w->work(); }) != 0) return;
    d.writer = std::move(writer);
  } catch (const std::exception&) {
    d.writer.reset();
  }
}

// Waits until every buffer handed over is written; ends the run when one
// could not be.
void drainWriter(Distribution& d) {
  if (!d.writer) return;
  BackgroundWriter& w = *d.writer;
  std::unique_lock<std::mutex> hold(w.control.lock);
  w.control.changed.wait(hold, [&] { return w.jobs.empty() && !w.writing; });
  const int error = w.error;
  hold.unlock();
  if (error != 0) throw SpillFailure{error};
}

// Writes a resident partition's buffers kept in memory to the spill file
// after all (both files' buffers), and spills its later buffers too.
void spillResident(Distribution& d, std::uint64_t partition) {
  d.resident[partition] = 0;
  for (auto& sides : d.sides) {
    std::vector<std::uint64_t>& chunks = sides[partition].chunks;
    for (std::size_t c = 0; c < chunks.size(); c += 3) {
      if ((chunks[c] & kHeldChunk) == 0) continue;
      std::vector<char>& bytes = d.held[chunks[c] & ~kHeldChunk];
      chunks[c] = d.file.size;
      if (!appendSpill(d.file, bytes.data(), bytes.size())) throw SpillFailure{errno};
      d.heldBytes -= bytes.capacity();
      bytes = std::vector<char>();
    }
  }
}

// Keeps a resident partition's full buffer in memory as a chunk; where the
// buffers kept take more than the plan allows, this partition is spilled.
void holdBuffer(Distribution& d, std::uint64_t partition) {
  std::vector<char>& buffer = d.buffers[partition];
  PartitionSide& side = d.sides[d.side][partition];
  side.chunks.push_back(kHeldChunk | d.held.size());
  side.chunks.push_back(buffer.size());
  side.chunks.push_back(d.buffered[partition]);
  d.buffered[partition] = 0;
  d.heldBytes += buffer.capacity();
  d.held.push_back(std::move(buffer));
  buffer = std::vector<char>();
  if (d.heldBytes > d.plan.residentBytes) spillResident(d, partition);
}

void flushPartition(Distribution& d, std::uint64_t partition) {
  std::vector<char>& buffer = d.buffers[partition];
  if (buffer.empty()) return;
  if (d.resident[partition] != 0) {
    holdBuffer(d, partition);
    return;
  }
  PartitionSide& side = d.sides[d.side][partition];
  side.chunks.push_back(d.file.size);
  side.chunks.push_back(buffer.size());
  side.chunks.push_back(d.buffered[partition]);
  d.buffered[partition] = 0;
  if (!d.writer) {
    if (!appendSpill(d.file, buffer.data(), buffer.size())) throw SpillFailure{errno};
    buffer.clear();
    return;
  }
  BackgroundWriter& w = *d.writer;
  std::unique_lock<std::mutex> hold(w.control.lock);
  w.control.changed.wait(hold, [&] { return !w.spares.empty() || w.error != 0; });
  if (w.error != 0) throw SpillFailure{w.error};
  BackgroundWriter::Job job;
  job.offset = d.file.size;
  d.file.size += buffer.size();
  job.buffer = std::move(w.spares.back());
  w.spares.pop_back();
  std::swap(job.buffer, buffer);
  w.jobs.push_back(std::move(job));
  hold.unlock();
  w.control.changed.notify_all();
}

// A distributed record is its head (as in a record sequence) and its text
// with a zero byte behind it. Throws SpillFailure.
void scatterRecord(Distribution& d, std::uint32_t number, const char* text, std::uint64_t length) {
  const std::uint64_t hash = hashLine(d.keys, text, length);
  const std::uint64_t partition = ((hash >> 32) * d.plan.partitions) >> 32;
  std::vector<char>& buffer = d.buffers[partition];
  PartitionSide& side = d.sides[d.side][partition];
  char head[kMostHeadBytes];
  const std::uint64_t headSize = putHead(head, number, length);
  const std::uint64_t size = headSize + length + 1;
  if (buffer.size() + size > d.plan.bufferBytes) flushPartition(d, partition);
  // A buffer takes its whole size once, when its partition's first record comes.
  if (buffer.capacity() == 0) buffer.reserve(d.plan.bufferBytes);
  if (size > d.plan.bufferBytes) {
    // A record longer than a buffer is a chunk of its own.
    side.chunks.push_back(d.file.size);
    side.chunks.push_back(size);
    side.chunks.push_back(1);
    const char zero = '\0';
    if (!appendSpill(d.file, head, headSize) || !appendSpill(d.file, text, length) ||
        !appendSpill(d.file, &zero, 1)) {
      throw SpillFailure{errno};
    }
  } else {
    const std::size_t at = buffer.size();
    buffer.resize(at + size);
    char* to = buffer.data() + at;
    std::memcpy(to, head, headSize);
    std::memcpy(to + headSize, text, length);
    to[headSize + length] = '\0';
    ++d.buffered[partition];
  }
  side.bytes += size;
  ++side.records;
}

// Spreads the records of a staged block, as the front end gave them.
void scatterBlock(Distribution& d, const std::vector<char>& block) {
  for (std::size_t at = 0; at < block.size();) {
    std::uint32_t number = 0;
    std::uint64_t length = 0;
    at += takeHead(block.data() + at, number, length);
    scatterRecord(d, number, block.data() + at, length);
    at += length + 1;
  }
}

}  // namespace

// A thread that spreads the records over the partitions (hashing them and
// filling the partitions' buffers) while the front end cuts the next ones:
// the front end stages its records in a block, and full blocks take turns.
struct Scatterer {
  ThreadControl control;     // what follows is under control.lock
  std::vector<char> handed;  // the block being spread
  bool full = false;         // `handed` waits or is being spread
  // What the first block that failed threw (a spill failure, no memory);
  // later blocks are dropped.
  std::exception_ptr failure;
  BackgroundThread thread;

  void work(Distribution& d) {
    std::unique_lock<std::mutex> hold(control.lock);
    for (;;) {
      control.changed.wait(hold, [&] { return control.stopping || full; });
      if (!full) return;
      const bool failed = failure != nullptr;
      hold.unlock();
      std::exception_ptr thrown;
      if (!failed) {
        try {
          scatterBlock(d, handed);
        } catch (...) {
          thrown = std::current_exception();
        }
      }
      handed.clear();
      hold.lock();
      if (thrown != nullptr) failure = thrown;
      full = false;
      control.changed.notify_all();
    }
  }
};

namespace {

// Fails as the scatterer's failure would have where it was cut.
void passOnFailure(Distribution&, const std::exception_ptr& failure) {
  if (failure == nullptr) return;
  std::rethrow_exception(failure);
}

// Waits until the scatterer is idle; ends the run when a block failed.
void waitScatterer(Distribution& d) {
  Scatterer& s = *d.scatterer;
  std::unique_lock<std::mutex> hold(s.control.lock);
  s.control.changed.wait(hold, [&] { return !s.full; });
  const std::exception_ptr failure = s.failure;
  hold.unlock();
  passOnFailure(d, failure);
}

// Hands the staged block to the scatterer once it is idle.
void handStaged(Distribution& d) {
  if (d.staged.empty()) return;
  Scatterer& s = *d.scatterer;
  std::unique_lock<std::mutex> hold(s.control.lock);
  s.control.changed.wait(hold, [&] { return !s.full; });
  const std::exception_ptr failure = s.failure;
  if (failure == nullptr) {
    std::swap(s.handed, d.staged);
    s.full = true;
  }
  hold.unlock();
  s.control.changed.notify_all();
  passOnFailure(d, failure);
}

// Starts the scatterer and its two blocks; without it (one processor, or no
// thread or blocks to be had) records are spread where they are cut.
void startScatterer(Distribution& d) {
  if (d.workers.count <= 1) return;
  try {
    auto scatterer = std::make_unique<Scatterer>();
    scatterer->handed.reserve(d.plan.bufferBytes);
    d.staged.reserve(d.plan.bufferBytes);
    if (scatterer->thread.start(scatterer->control, [s = scatterer.get(), &d] { s->work(d); }) ==
        0) {
      d.scatterer = std::move(scatterer);
      return;
    }
  } catch (const std::exception&) {
  }
  d.scatterer.reset();
  d.staged = {};
}

void takeRecord(void* context, std::uint32_t number, const char* text, std::uint64_t length) {
  Distribution& d = *static_cast<Distribution*>(context);
  // The input's bytes, told in steps of a megabyte.
  d.untold += length + 1;
  if (d.untold >= (1u << 20)) {
    progressAdvance(d.progress, d.untold);
    d.untold = 0;
  }
  if (d.scatterer) {
    const std::uint64_t size = headBytes(length) + length + 1;
    if (d.staged.size() + size > d.plan.bufferBytes) handStaged(d);
    if (size <= d.plan.bufferBytes) {
      const std::size_t at = d.staged.size();
      d.staged.resize(at + size);
      char* to = d.staged.data() + at;
      const std::uint64_t headSize = putHead(to, number, length);
      std::memcpy(to + headSize, text, length);
      to[headSize + length] = '\0';
      return;
    }
    // A record longer than a block is spread here, once the scatterer is idle.
    waitScatterer(d);
  }
  scatterRecord(d, number, text, length);
}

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

RecordSequence writeSequence(SpillFile& file, const ClassList& list, Workers workers,
                             std::uint64_t bufferBytes) {
  return writeRecordSequence(file, list.entries, list.count, workers, bufferBytes);
}

}  // namespace

std::optional<ExternalPlan> planExternalRun(const Settings& settings, const ResultPlan& results,
                                            const MemoryBudget& memory, Workers workers,
                                            LineFeedCounter counter) {
  if (settings.referenceName == nullptr || settings.newName == nullptr) return std::nullopt;
  std::uint64_t input = 0;
  for (const char* name : {settings.referenceName, settings.newName}) {
    const FileFacts facts = queryFile(name);
    if (!facts.found || !facts.regular || facts.size == 0) return std::nullopt;
    input += facts.size;
  }
  const std::uint64_t budget = std::max<std::uint64_t>(memory.input, 1);
  // The run stays in memory where it fits there: where the texts fit and
  // their records too, as many as the files have lines, counted only where
  // the files would not fit even as lines of one byte each.
  std::uint64_t records = 0;
  bool fits = input <= budget - std::min(budget, kNeedOfAnyRun);
  const std::uint64_t room = fits ? budget - kNeedOfAnyRun - input : 0;
  if (fits && input + 2 > room / kBytesPerRecord) {
    const char* names[2] = {settings.referenceName, settings.newName};
    for (int file = 0; file < 2; ++file) {
      if (!fits) break;
      const std::optional<std::uint64_t> lines =
          counter.count != nullptr ? counter.count(counter.context, file, names[file], workers)
                                   : countLineFeeds(names[file], workers);
      fits = lines.has_value();
      records += fits ? *lines + 1 : 0;
    }
    fits = fits && records <= room / kBytesPerRecord;
  }
  if (fits) return std::nullopt;
  // Partitions for about the bytes of the files again, or for the records
  // counted where they take more.
  const std::uint64_t bookkeeping =
      std::max(input * (kNeedPerInputByte - 1), records * kBytesPerRecord);
  const std::uint64_t need = input > (~std::uint64_t{0} - kNeedOfAnyRun) / kNeedPerInputByte
                                 ? ~std::uint64_t{0}
                                 : input + bookkeeping + kNeedOfAnyRun;
  ExternalPlan plan;
  const std::uint64_t share = std::max<std::uint64_t>(budget / kPartitionShare, 1);
  plan.partitions = std::clamp<std::uint64_t>(need / share + 1, 2, kMaxPartitions);
  plan.inputPieceBytes = clampPiece(budget / 8, kLargestPiece);
  plan.bufferBytes = clampPiece(budget / (4 * plan.partitions), kLargestBuffer);
  // Three lists a partition, two windows a reader.
  plan.readerBytes = clampPiece(budget / (4 * 3 * 2 * plan.partitions), kLargestWindow);
  // The partitions that fit stay in memory: while the records are spread,
  // beside the front end's pieces, the other partitions' buffers, the spare
  // ones and the two blocks of records staged; while they are classified,
  // beside one partition's records. The bytes of a partition kept are its
  // texts and their heads, and a last buffer partly full.
  const std::uint64_t spreading =
      2 * plan.inputPieceBytes + (plan.partitions + kSpareBuffers + 2) * plan.bufferBytes;
  const std::uint64_t taken = std::max(spreading, share) + budget / kResidentMargin;
  plan.residentBytes = budget > taken ? budget - taken : 0;
  const std::uint64_t perPartition = (input + input / 8) / plan.partitions + plan.bufferBytes;
  plan.residentPartitions = std::min(plan.partitions, plan.residentBytes / perPartition);
  plan.inputBytes = input;
  plan.machineBytes = memory.machine;
  for (int list = 0; list < 3; ++list) {
    const ListSet bit = listBit(static_cast<EntryClass>(list));
    plan.byNumber[list] = (results.byNumber & bit) != 0;
    plan.alphabetic[list] = (results.alphabetic & bit) != 0;
  }
  return plan;
}

Failure spillFailure(int error) { return Failure(FailureKind::spillFile, error, spillDirectory()); }

Failure beginDistribution(Console& console, const FailureSink& failures, const Settings& settings,
                          Workers workers, const ExternalPlan& plan, Distribution& distribution) {
  distribution.console = &console;
  distribution.failures = failures;
  distribution.settings = &settings;
  distribution.workers = workers;
  distribution.plan = plan;
  if (!createSpillFile(distribution.file, spillDirectory())) return spillFailure(errno);
  distribution.keys = hashKeys(randomSeed());
  distribution.buffers.resize(plan.partitions);
  distribution.buffered.assign(plan.partitions, 0);
  distribution.resident.assign(plan.partitions, 0);
  for (std::uint64_t p = 0; p < plan.residentPartitions; ++p) distribution.resident[p] = 1;
  // Where the disk has room to spare for everything the run spills, the
  // space of what was read back is left to the end of the run; a file
  // system in memory always gets it back at once.
  distribution.releaseRead =
      !spillRoomToSpare(distribution.file, kSpillRoomFactor * plan.inputBytes);
  for (auto& sides : distribution.sides) sides.resize(plan.partitions);
  startWriter(distribution);
  startScatterer(distribution);
  return {};
}

Failure distributeInput(Distribution& distribution, InputRole role, StreamedInput& streamed) {
  distribution.side = role == InputRole::newFile ? 1 : 0;
  RecordSink sink;
  sink.take = takeRecord;
  sink.context = &distribution;
  try {
    Failure failure =
        streamInputRecords(*distribution.console, distribution.failures, *distribution.settings,
                           role, distribution.plan.inputPieceBytes, sink, streamed);
    if (failure) return failure;
    if (distribution.scatterer) {
      handStaged(distribution);
      waitScatterer(distribution);
    }
    for (std::uint64_t p = 0; p < distribution.plan.partitions; ++p) {
      flushPartition(distribution, p);
    }
    drainWriter(distribution);
  } catch (const SpillFailure& failure) {
    return spillFailure(failure.error);
  }
  return {};
}

Failure classifyPartitions(Distribution& distribution, ExternalClasses& classes) {
  const ExternalPlan& plan = distribution.plan;
  distribution.scatterer.reset();
  distribution.staged = {};
  distribution.writer.reset();
  distribution.buffers = {};
  if (!createSpillFile(classes.file, spillDirectory())) return spillFailure(errno);
  classes.partitions.resize(plan.partitions);
  classes.readerBytes = plan.readerBytes;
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
      if (bytes > machine || records > (machine - bytes) / kBytesPerRecord) {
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
          sequences.byNumber[l] =
              writeSequence(classes.file, *byList[l], workers, plan.bufferBytes);
        }
        if (plan.alphabetic[l]) {
          sortAlphabetic(byList[l]->entries, byList[l]->count, workers);
          sequences.alphabetic[l] =
              writeSequence(classes.file, *byList[l], workers, plan.bufferBytes);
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
  closeSpillFile(distribution.file);
  return {};
}
