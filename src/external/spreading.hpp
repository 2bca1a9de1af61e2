// The spreading of a run larger than memory: the records of both files
// are spread by a hash of their text over partitions in a spill file, so
// that equal texts share a partition; a thread cuts the records while
// another hashes them into the partitions' buffers and a third writes full
// buffers, and the first partitions of the plan stay in memory.
// Takes the settings and the plan; gives the distribution of both files.
#ifndef EXTERNAL_SPREADING_HPP
#define EXTERNAL_SPREADING_HPP

#include <cstdint>
#include <memory>
#include <vector>

#include "input/line_hash.hpp"
#include "compare/record_sequences.hpp"
#include "external/external_plan.hpp"
#include "input/file_loading.hpp"
#include "input/streamed_input.hpp"
#include "platform/memory_budget.hpp"
#include "platform/spill_file.hpp"
#include "platform/workers.hpp"
#include "report/failure.hpp"
#include "settings/settings.hpp"

struct Console;

// A chunk's offset with this bit set is the index of a buffer kept in memory.
inline constexpr std::uint64_t kHeldChunk = std::uint64_t{1} << 63;

// Where a partition's records of one file lie in the spill file, or in
// buffers kept in memory (its spill file: the partitions take the spill
// files in turn, `file` the index of its own). A chunk is records one behind the other, each a
// head (as in a record sequence, its number the step from the record before
// in the chunk, the first one's from 0) and its text with a zero byte behind
// it; in file order, so that the steps are small where the partitions are few.
struct PartitionSide {
  std::vector<std::uint64_t> chunks;  // triples of offset, size and records
  // A record longer than a buffer is a chunk of its own in the spill file
  // (one record, larger than a buffer): the hashes of these, in chunk order,
  // so that it is read back only where its text is needed.
  std::vector<std::uint64_t> longHashes;
  std::uint64_t bytes = 0;
  std::uint64_t records = 0;
  std::uint32_t file = 0;
};

// The spill files the partitions are spread over, each written by a thread
// of its own, so that the writes of one do not wait for another's.
inline constexpr std::uint32_t kSpillFiles = 2;

// Writes full partition buffers on threads of its own (one a spill file) while the front end
// goes on (see the source).
struct BackgroundWriter;
struct Scatterer;
struct PieceLists;
struct ProgressMeter;

// A partition's buffer being filled, on cache lines of its own: the
// partitions are filled on several workers at once.
struct alignas(64) PartitionBuffer {
  std::vector<char> bytes;
  std::uint64_t records = 0;     // records in it
  std::uint64_t lastNumber = 0;  // of its last record; 0: none
  std::uint64_t limit = 0;       // the bytes from which it is spilled
};

// The records of both files spread over the partitions.
struct Distribution {
  Console* console = nullptr;
  FailureSink failures;  // takes the failures after which the run goes on
  const Settings* settings = nullptr;
  Workers workers;
  ExternalPlan plan;
  SpillFile files[kSpillFiles];
  std::uint32_t fileCount = 1;  // of `files`, in use
  HashKeys keys;
  std::vector<PartitionBuffer> buffers;  // by partition
  std::vector<char> resident;            // by partition: its chunks stay in memory
  std::vector<std::vector<char>> held;   // the full buffers kept in memory
  std::uint64_t heldBytes = 0;           // what they take
  bool releaseRead = true;               // give back the disk space of chunks read back
  std::vector<PartitionSide> sides[2];   // reference, new; by partition
  int side = 0;
  std::unique_ptr<BackgroundWriter> writer;  // none on one processor
  std::unique_ptr<Scatterer> scatterer;      // none on one processor
  // The records of the pieces cut on the workers, by piece and partition;
  // none on one processor.
  std::unique_ptr<PieceLists> pieces;
  // What the front end writes for every record stands on cache lines of its
  // own: the scatterer thread reads the fields above for every record.
  alignas(64) std::vector<char> staged;  // records cut and not yet handed to the scatterer
  std::uint64_t stagedFirst = 0;         // the number of the first record staged
  // Counts the bytes taken and the partitions classified; none when nullptr.
  ProgressMeter* progress = nullptr;
  std::uint64_t untold = 0;  // bytes taken since the last count
  Distribution();
  Distribution(const Distribution&) = delete;
  Distribution& operator=(const Distribution&) = delete;
  ~Distribution();
};

// Takes the console and the sink of the header files, the settings, the
// workers and the plan; makes the spill file of the distribution, or gives
// the failure of one that cannot be made.
[[nodiscard]] Failure beginDistribution(Console& console, const FailureSink& failures,
                                        const Settings& settings, Workers workers,
                                        const ExternalPlan& plan, Distribution& distribution);

// Streams one input file through the front end into the partitions; gives
// the streamed input (its heading text and its number of records) in
// `streamed`, or the failure that ends the run.
// An input that began in memory is spread from where it stands (`start`:
// the bytes an outgrown load read and its open file, or a text loaded
// whole); every record is held to the plan's limit.
[[nodiscard]] Failure distributeInput(Distribution& distribution, InputRole role,
                                      StreamedInput& streamed, StreamStart start = {});

// Stops the spreading's threads and frees the partitions' buffers, once both
// files are spread; the chunks and the buffers kept in memory stay.
void endSpreading(Distribution& distribution);

// The failure of a spill file that could not be made, written or read,
// reported like a result file that could not be written, under the spill
// directory's name; it ends the run.
Failure spillFailure(int error);

#endif  // EXTERNAL_SPREADING_HPP
