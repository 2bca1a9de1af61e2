#include "external/spreading.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "input/streamed_input.hpp"
#include "platform/background_thread.hpp"
#include "platform/progress_meter.hpp"
#include "platform/random_seed.hpp"

namespace {

// The disk has room to spare where it could take the inputs this many times.
constexpr std::uint64_t kSpillRoomFactor = 4;

}  // namespace

// Threads that write full buffers at the places set aside for them in the
// spill files, so that the front end goes on cutting records meanwhile: a
// thread for each spill file, so that no two write into one file at once. A
// few spare buffers take turns with the partitions' own.
struct BackgroundWriter {
  struct Job {
    std::vector<char> buffer;
    std::uint64_t offset = 0;
    std::uint32_t file = 0;
    // A buffer kept in memory whose partition was spilled after all: it is
    // freed once written, not kept as a spare.
    bool late = false;
  };
  const SpillFile* files = nullptr;
  // The jobs, spares and error under control.lock; on the stop the jobs
  // handed over are written first.
  ThreadControl control;
  std::deque<Job> jobs;
  std::vector<std::vector<char>> spares;
  // What the late buffers handed over and not yet written take: they count
  // with the buffers kept in memory until they are written.
  std::uint64_t lateBytes = 0;
  int error = 0;
  std::uint32_t writing = 0;              // jobs being written
  std::vector<char> busy;                 // by spill file: a thread writes into it
  std::vector<BackgroundThread> threads;  // a spill file each

  // The first job whose file no other thread writes into; jobs.end() where none.
  std::deque<Job>::iterator nextJob() {
    return std::find_if(jobs.begin(), jobs.end(),
                        [&](const Job& job) { return busy[job.file] == 0; });
  }

  void work() {
    std::unique_lock<std::mutex> hold(control.lock);
    for (;;) {
      control.changed.wait(hold, [&] {
        return (control.stopping && jobs.empty()) || nextJob() != jobs.end();
      });
      const auto next = nextJob();
      if (next == jobs.end()) return;
      Job job = std::move(*next);
      jobs.erase(next);
      ++writing;
      busy[job.file] = 1;
      const bool failed = error != 0;
      hold.unlock();
      const bool written =
          !failed && writeSpill(files[job.file], job.buffer.data(), job.buffer.size(), job.offset);
      const int failure = written ? 0 : errno;
      const std::uint64_t taken = job.buffer.capacity();
      if (job.late) {
        job.buffer = std::vector<char>();
      } else {
        job.buffer.clear();
      }
      hold.lock();
      if (!written && error == 0) error = failure;
      --writing;
      busy[job.file] = 0;
      if (job.late) {
        lateBytes -= taken;
      } else {
        spares.push_back(std::move(job.buffer));
      }
      control.changed.notify_all();
    }
  }
};

// The records of a block's pieces, cut on the workers: each piece's records
// by partition, in file order, to be put into the partitions' buffers on the
// workers, a partition on each. The full buffers are spilled under `lock`.
struct PieceLists {
  struct Record {
    const char* text;
    // Its length, or kLongLength for one of that many bytes or more, whose
    // end is its line feed, found again when it is placed.
    std::uint32_t length;
    std::uint32_t index;  // in its piece (a block holds fewer records than bytes)
  };
  static constexpr std::uint32_t kLongLength = 0xFFFFFFFFu;
  struct alignas(64) Piece {
    std::uint64_t records = 0;
    std::uint64_t bytes = 0;
  };
  std::vector<std::vector<Record>> lists;  // piece * partitions + partition
  std::vector<Piece> pieces;
  std::vector<std::exception_ptr> failures;  // by partition
  std::uint64_t count = 0;                   // pieces of the block
  const char* blockEnd = nullptr;
  const std::uint64_t* firstNumbers = nullptr;
  std::mutex lock;  // the spill file's size, the writer's jobs, the buffers kept in memory
};

Distribution::Distribution() = default;
Distribution::~Distribution() = default;

namespace {

// Starts the background writer, a thread for each spill file; without it
// (one processor, no thread or no spare buffers to be had) buffers are
// written where they fill up. Where fewer threads start than there are
// files, the files without one are written by the others.
void startWriter(Distribution& d) {
  if (d.workers.count <= 1) return;
  try {
    auto writer = std::make_unique<BackgroundWriter>();
    writer->files = d.files;
    writer->spares.resize(kSpareBuffers);
    for (auto& spare : writer->spares) spare.reserve(d.plan.bufferBytes);
    writer->busy.assign(d.fileCount, 0);
    writer->threads.reserve(d.fileCount);
    for (std::uint32_t f = 0; f < d.fileCount; ++f) {
      BackgroundThread& thread = writer->threads.emplace_back();
      if (thread.start(writer->control, [w = writer.get()] { w->work(); }) != 0) {
        writer->threads.pop_back();
        break;
      }
    }
    if (writer->threads.empty()) return;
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
  w.control.changed.wait(hold, [&] { return w.jobs.empty() && w.writing == 0; });
  const int error = w.error;
  hold.unlock();
  if (error != 0) throw SpillFailure{error};
}

// Writes a resident partition's buffers kept in memory to the spill file
// after all (both files' buffers), and spills its later buffers too: by the
// background writer where there is one, which frees them once written.
void spillResident(Distribution& d, std::uint64_t partition) {
  d.resident[partition] = 0;
  for (auto& sides : d.sides) {
    const std::uint32_t f = sides[partition].file;
    SpillFile& file = d.files[f];
    std::vector<std::uint64_t>& chunks = sides[partition].chunks;
    for (std::size_t c = 0; c < chunks.size(); c += 3) {
      if ((chunks[c] & kHeldChunk) == 0) continue;
      std::vector<char>& bytes = d.held[chunks[c] & ~kHeldChunk];
      chunks[c] = file.size;
      d.heldBytes -= bytes.capacity();
      if (!d.writer) {
        if (!appendSpill(file, bytes.data(), bytes.size())) throw SpillFailure{errno};
        bytes = std::vector<char>();
        continue;
      }
      BackgroundWriter& w = *d.writer;
      BackgroundWriter::Job job;
      job.offset = file.size;
      job.file = f;
      job.late = true;
      file.size += bytes.size();
      std::unique_lock<std::mutex> hold(w.control.lock);
      if (w.error != 0) throw SpillFailure{w.error};
      w.lateBytes += bytes.capacity();
      job.buffer = std::move(bytes);
      bytes = std::vector<char>();
      w.jobs.push_back(std::move(job));
      hold.unlock();
      w.control.changed.notify_all();
    }
  }
}

// Keeps a resident partition's full buffer in memory as a chunk; where the
// buffers kept (and those of partitions spilled after all, until they are
// written) take more than the plan allows, the late buffers are written
// first, and where that is not enough this partition is spilled.
void holdBuffer(Distribution& d, std::uint64_t partition) {
  std::vector<char>& buffer = d.buffers[partition].bytes;
  PartitionSide& side = d.sides[d.side][partition];
  side.chunks.push_back(kHeldChunk | d.held.size());
  side.chunks.push_back(buffer.size());
  side.chunks.push_back(d.buffers[partition].records);
  d.buffers[partition].records = 0;
  d.heldBytes += buffer.capacity();
  d.held.push_back(std::move(buffer));
  buffer = std::vector<char>();
  std::uint64_t late = 0;
  if (d.writer) {
    BackgroundWriter& w = *d.writer;
    std::unique_lock<std::mutex> hold(w.control.lock);
    w.control.changed.wait(hold, [&] {
      return w.lateBytes == 0 || d.heldBytes + w.lateBytes <= d.plan.residentBytes || w.error != 0;
    });
    if (w.error != 0) throw SpillFailure{w.error};
    late = w.lateBytes;
  }
  if (d.heldBytes + late > d.plan.residentBytes) spillResident(d, partition);
}

// Where the spill file and the buffers kept are shared by the workers, only
// one worker at a time spills.
std::unique_lock<std::mutex> spilling(Distribution& d) {
  return d.pieces ? std::unique_lock<std::mutex>(d.pieces->lock) : std::unique_lock<std::mutex>();
}

void flushPartition(Distribution& d, std::uint64_t partition) {
  std::vector<char>& buffer = d.buffers[partition].bytes;
  d.buffers[partition].limit = d.plan.bufferBytes;
  if (buffer.empty()) return;
  // The next chunk's first number is a step from 0.
  d.buffers[partition].lastNumber = 0;
  const std::unique_lock<std::mutex> spill = spilling(d);
  if (d.resident[partition] != 0) {
    holdBuffer(d, partition);
    return;
  }
  PartitionSide& side = d.sides[d.side][partition];
  SpillFile& file = d.files[side.file];
  side.chunks.push_back(file.size);
  side.chunks.push_back(buffer.size());
  side.chunks.push_back(d.buffers[partition].records);
  d.buffers[partition].records = 0;
  if (!d.writer) {
    if (!appendSpill(file, buffer.data(), buffer.size())) throw SpillFailure{errno};
    buffer.clear();
    return;
  }
  BackgroundWriter& w = *d.writer;
  std::unique_lock<std::mutex> hold(w.control.lock);
  w.control.changed.wait(hold, [&] { return !w.spares.empty() || w.error != 0; });
  if (w.error != 0) throw SpillFailure{w.error};
  BackgroundWriter::Job job;
  job.offset = file.size;
  job.file = side.file;
  file.size += buffer.size();
  job.buffer = std::move(w.spares.back());
  w.spares.pop_back();
  std::swap(job.buffer, buffer);
  w.jobs.push_back(std::move(job));
  hold.unlock();
  w.control.changed.notify_all();
}

// A distributed record is its head, its number a step from the record
// before in its chunk, and its text with a zero byte behind it. Throws
// SpillFailure.
std::uint64_t partitionOf(const Distribution& d, std::uint64_t hash) {
  return ((hash >> 32) * d.plan.partitions) >> 32;
}

// Puts a record into its partition's buffer (`hash`: of its text; only a
// record longer than a buffer needs it, and with `hashed` false it is
// taken where needed).
void placeRecord(Distribution& d, std::uint64_t partition, std::uint64_t hash, bool hashed,
                 std::uint64_t number, const char* text, std::uint64_t length) {
  PartitionBuffer& filling = d.buffers[partition];
  std::vector<char>& buffer = filling.bytes;
  PartitionSide& side = d.sides[d.side][partition];
  char head[kMostHeadBytes];
  std::uint64_t headSize = putHead(head, number - filling.lastNumber, length);
  if (buffer.size() + headSize + length + 1 > filling.limit) {
    flushPartition(d, partition);
    headSize = putHead(head, number, length);
  }
  const std::uint64_t size = headSize + length + 1;
  // A buffer takes its whole size once, when its partition's first record comes.
  if (buffer.capacity() == 0) buffer.reserve(d.plan.bufferBytes);
  if (size > d.plan.bufferBytes) {
    // A record longer than a buffer is a chunk of its own.
    if (!hashed) hash = hashLine(d.keys, text, length);
    const std::unique_lock<std::mutex> spill = spilling(d);
    SpillFile& file = d.files[side.file];
    side.chunks.push_back(file.size);
    side.chunks.push_back(size);
    side.chunks.push_back(1);
    side.longHashes.push_back(hash);
    const char zero = '\0';
    if (!appendSpill(file, head, headSize) || !appendSpill(file, text, length) ||
        !appendSpill(file, &zero, 1)) {
      throw SpillFailure{errno};
    }
  } else {
    const std::size_t at = buffer.size();
    buffer.resize(at + size);
    char* to = buffer.data() + at;
    std::memcpy(to, head, headSize);
    std::memcpy(to + headSize, text, length);
    to[headSize + length] = '\0';
    ++filling.records;
    filling.lastNumber = number;
  }
  side.bytes += size;
  ++side.records;
}

void scatterRecord(Distribution& d, std::uint64_t number, const char* text, std::uint64_t length) {
  const std::uint64_t hash = hashLine(d.keys, text, length);
  placeRecord(d, partitionOf(d, hash), hash, true, number, text, length);
}

// Spreads the records of a staged block, as the front end gave them: each
// its length (in groups of seven bits, as in a head) and its text with a
// zero byte behind it, numbered on from the block's first number.
void scatterBlock(Distribution& d, const std::vector<char>& block, std::uint64_t first) {
  std::uint64_t number = first;
  for (std::size_t at = 0; at < block.size(); ++number) {
    std::uint64_t length = 0;
    at += takeGroups(block.data() + at, length);
    scatterRecord(d, number, block.data() + at, length);
    at += length + 1;
  }
}

}  // namespace

// A thread that spreads the records over the partitions (hashing them and
// filling the partitions' buffers) while the front end cuts the next ones:
// the front end stages its records in a block, and full blocks take turns.
struct Scatterer {
  ThreadControl control;          // what follows is under control.lock
  std::vector<char> handed;       // the block being spread
  std::uint64_t handedFirst = 0;  // the number of its first record
  bool full = false;              // `handed` waits or is being spread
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
          scatterBlock(d, handed, handedFirst);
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
    s.handedFirst = d.stagedFirst;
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

void takeRecord(void* context, std::uint64_t number, const char* text, std::uint64_t length) {
  Distribution& d = *static_cast<Distribution*>(context);
  // The input's bytes, told in steps of a megabyte.
  d.untold += length + 1;
  if (d.untold >= (1u << 20)) {
    progressAdvance(d.progress, d.untold);
    d.untold = 0;
  }
  if (d.scatterer) {
    const std::uint64_t size = groupBytes(length) + length + 1;
    if (d.staged.size() + size > d.plan.bufferBytes) handStaged(d);
    if (size <= d.plan.bufferBytes) {
      // The records of a block are numbered on from its first.
      if (d.staged.empty()) d.stagedFirst = number;
      const std::size_t at = d.staged.size();
      d.staged.resize(at + size);
      char* to = d.staged.data() + at;
      const std::uint64_t headSize = putGroups(to, length);
      std::memcpy(to + headSize, text, length);
      to[headSize + length] = '\0';
      return;
    }
    // A record longer than a block is spread here, once the scatterer is idle.
    waitScatterer(d);
  }
  scatterRecord(d, number, text, length);
}

// The piece sink: the records of a piece go to its lists by partition.
void beginPieces(void* context, const char* text, std::uint64_t bytes, std::uint64_t count) {
  Distribution& d = *static_cast<Distribution*>(context);
  PieceLists& lists = *d.pieces;
  lists.count = count;
  lists.blockEnd = text + bytes;
  for (std::uint64_t k = 0; k < count; ++k) {
    lists.pieces[k] = PieceLists::Piece{};
    for (std::uint64_t p = 0; p < d.plan.partitions; ++p)
      lists.lists[k * d.plan.partitions + p].clear();
  }
}

void takePieceRecord(void* context, std::uint64_t piece, const char* text, std::uint64_t length) {
  Distribution& d = *static_cast<Distribution*>(context);
  PieceLists& lists = *d.pieces;
  PieceLists::Piece& counts = lists.pieces[piece];
  const std::uint64_t partition = partitionOf(d, hashLine(d.keys, text, length));
  const std::uint32_t listed = length < PieceLists::kLongLength ? static_cast<std::uint32_t>(length)
                                                                : PieceLists::kLongLength;
  lists.lists[piece * d.plan.partitions + partition].push_back(
      PieceLists::Record{text, listed, static_cast<std::uint32_t>(counts.records)});
  ++counts.records;
  counts.bytes += length + 1;
}

// Puts one partition's records of every piece into its buffer, in file order.
void fillPartition(Distribution& d, std::uint64_t partition) {
  PieceLists& lists = *d.pieces;
  try {
    for (std::uint64_t k = 0; k < lists.count; ++k) {
      const std::uint64_t first = lists.firstNumbers[k];
      for (const PieceLists::Record& record : lists.lists[k * d.plan.partitions + partition]) {
        std::uint64_t length = record.length;
        if (record.length == PieceLists::kLongLength) {
          const void* end = std::memchr(record.text, '\n',
                                        static_cast<std::size_t>(lists.blockEnd - record.text));
          length = static_cast<std::uint64_t>(static_cast<const char*>(end) - record.text);
        }
        placeRecord(d, partition, 0, false, first + record.index, record.text, length);
      }
    }
  } catch (...) {
    lists.failures[partition] = std::current_exception();
  }
}

void endPieces(void* context, const std::uint64_t* firstNumbers, std::uint64_t count) {
  Distribution& d = *static_cast<Distribution*>(context);
  PieceLists& lists = *d.pieces;
  // The records staged before the pieces come first.
  handStaged(d);
  waitScatterer(d);
  lists.firstNumbers = firstNumbers;
  for (std::uint64_t k = 0; k < count; ++k) d.untold += lists.pieces[k].bytes;
  if (d.untold >= (1u << 20)) {
    progressAdvance(d.progress, d.untold);
    d.untold = 0;
  }
  runParts(
      d.workers, d.plan.partitions,
      [](const void* spread, std::uint64_t partition) {
        fillPartition(*static_cast<Distribution*>(const_cast<void*>(spread)), partition);
      },
      &d);
  for (std::exception_ptr& failure : lists.failures) {
    if (failure == nullptr) continue;
    const std::exception_ptr thrown = failure;
    failure = nullptr;
    std::rethrow_exception(thrown);
  }
}

// Starts the lists of the pieces cut on the workers, with the scatterer:
// two pieces a worker, so that a slow one holds the others up less.
void startPieces(Distribution& d) {
  if (!d.scatterer) return;
  try {
    auto lists = std::make_unique<PieceLists>();
    const std::uint64_t pieces = 2 * std::uint64_t{d.workers.count};
    lists->lists.resize(pieces * d.plan.partitions);
    lists->pieces.resize(pieces);
    lists->failures.resize(d.plan.partitions);
    d.pieces = std::move(lists);
  } catch (const std::exception&) {
    d.pieces.reset();
  }
}

// The least block worth cutting on the workers: a smaller one costs more in
// handing it to them and back than the cut it shares out.
constexpr std::uint64_t kLeastWorkerBlock = std::uint64_t{64} << 10;

PieceSink pieceSink(Distribution& d) {
  PieceSink sink;
  if (!d.pieces) return sink;
  // A block's records take at most a piece's bytes in the lists (a record
  // of a byte at least).
  const std::uint64_t blockBytes = d.plan.inputPieceBytes / sizeof(PieceLists::Record);
  if (blockBytes < kLeastWorkerBlock) return sink;
  sink.workers = d.workers;
  sink.pieces = d.pieces->pieces.size();
  sink.blockBytes = blockBytes;
  sink.begin = beginPieces;
  sink.take = takePieceRecord;
  sink.end = endPieces;
  sink.context = &d;
  return sink;
}

}  // namespace

Failure spillFailure(int error) { return Failure(FailureKind::spillFile, error, spillDirectory()); }

Failure beginDistribution(Console& console, const FailureSink& failures, const Settings& settings,
                          Workers workers, const ExternalPlan& plan, Distribution& distribution) {
  distribution.console = &console;
  distribution.failures = failures;
  distribution.settings = &settings;
  distribution.workers = workers;
  distribution.plan = plan;
  // Several spill files where several threads write them.
  distribution.fileCount = workers.count > 1 ? kSpillFiles : 1;
  for (std::uint32_t f = 0; f < distribution.fileCount; ++f) {
    if (!createSpillFile(distribution.files[f], spillDirectory())) return spillFailure(errno);
  }
  distribution.keys = hashKeys(randomSeed());
  distribution.buffers.resize(plan.partitions);
  distribution.resident.assign(plan.partitions, 0);
  for (std::uint64_t p = 0; p < plan.residentPartitions; ++p) distribution.resident[p] = 1;
  // Where the disk has room to spare for everything the run spills, the
  // space of what was read back is left to the end of the run; a file
  // system in memory always gets it back at once.
  distribution.releaseRead =
      !spillRoomToSpare(distribution.files[0], kSpillRoomFactor * plan.inputBytes);
  for (auto& sides : distribution.sides) {
    sides.resize(plan.partitions);
    for (std::uint64_t p = 0; p < plan.partitions; ++p) {
      sides[p].file = static_cast<std::uint32_t>(p % distribution.fileCount);
    }
  }
  startWriter(distribution);
  startScatterer(distribution);
  startPieces(distribution);
  return {};
}

namespace {

// The partitions spilled fill their first buffers of a file up to sizes
// spread evenly up to a whole buffer, so that the buffers come full one
// after another rather than all at once (they fill at about the same rate),
// and the writer's spare buffers take them in turn.
void staggerLimits(Distribution& d) {
  std::uint64_t spilled = 0;
  for (std::uint64_t p = 0; p < d.plan.partitions; ++p)
    if (d.resident[p] == 0) ++spilled;
  std::uint64_t k = 0;
  for (std::uint64_t p = 0; p < d.plan.partitions; ++p) {
    PartitionBuffer& buffer = d.buffers[p];
    buffer.limit = d.plan.bufferBytes;
    if (d.resident[p] == 0)
      buffer.limit = std::max<std::uint64_t>(d.plan.bufferBytes / spilled * ++k, 1);
  }
}

}  // namespace

Failure distributeInput(Distribution& distribution, InputRole role, StreamedInput& streamed,
                        StreamStart start) {
  staggerLimits(distribution);
  start.recordBytes = distribution.plan.recordBytes;
  start.pieces = pieceSink(distribution);
  distribution.side = role == InputRole::newFile ? 1 : 0;
  RecordSink sink;
  sink.take = takeRecord;
  sink.context = &distribution;
  try {
    Failure failure =
        streamInputRecords(*distribution.console, distribution.failures, *distribution.settings,
                           role, distribution.plan.inputPieceBytes, sink, streamed, start);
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


void endSpreading(Distribution& distribution) {
  distribution.scatterer.reset();
  distribution.pieces.reset();
  distribution.staged = {};
  distribution.writer.reset();
  distribution.buffers = {};
}
