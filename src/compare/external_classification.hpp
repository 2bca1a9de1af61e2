// The external classification, for inputs larger than the memory the run may
// use: the records of both files are spread by a hash of their text over
// partitions in a spill file, so that equal texts share a partition; each
// partition is then classified in memory on its own, and its new, deleted
// and same records are written back as sequences in number order (and, where a
// result wants them so, in alphabetic order).
// Takes the settings and the plan; gives the partitions' class sequences.
#ifndef COMPARE_EXTERNAL_CLASSIFICATION_HPP
#define COMPARE_EXTERNAL_CLASSIFICATION_HPP

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "classification/classification.hpp"
#include "compare/record_sequences.hpp"
#include "compare/result_plan.hpp"
#include "input/file_loading.hpp"
#include "input/streamed_input.hpp"
#include "platform/memory_budget.hpp"
#include "platform/spill_file.hpp"
#include "settings/settings.hpp"

struct Console;

// How an external run is cut, from the input sizes and the memory budget.
struct ExternalPlan {
  std::uint64_t partitions = 1;
  std::uint64_t inputPieceBytes = 0;  // pieces the inputs are read in
  std::uint64_t bufferBytes = 0;      // a partition's buffer, a sequence writer's
  std::uint64_t readerBytes = 0;      // a sequence reader's window
  // The partitions [0, residentPartitions) are kept in memory rather than
  // spilled, as long as their buffers take no more than `residentBytes`;
  // beyond that, one after another is spilled after all.
  std::uint64_t residentPartitions = 0;
  std::uint64_t residentBytes = 0;
  std::uint64_t inputBytes = 0;  // of both files
  // What one partition's records may take when it is classified: what the
  // machine allows, whatever TARVEX_MEMORY asked for.
  std::uint64_t machineBytes = 0;
  // The lists some planned result reads in number order, and in
  // alphabetic order, by EntryClass; the others are not written back.
  bool byNumber[3] = {false, false, false};
  bool alphabetic[3] = {false, false, false};
};

// Counts the line feeds of an input (0 the reference file, 1 the new file)
// where the mode choice needs them; nothing when it cannot be read. Without
// `count`, each file is read through once for its count alone.
struct LineFeedCounter {
  std::optional<std::uint64_t> (*count)(void* context, int file, const char* name,
                                        Workers workers) = nullptr;
  void* context = nullptr;
};

// The plan when the run needs more memory than its budget; nothing when it
// fits, or when an input is no regular file of known size (a pipe, a device,
// a file of /proc), which is then read into memory as ever.
std::optional<ExternalPlan> planExternalRun(const Settings& settings, const ResultPlan& results,
                                            const MemoryBudget& memory, Workers workers,
                                            LineFeedCounter counter = {});

// A chunk's offset with this bit set is the index of a buffer kept in memory.
inline constexpr std::uint64_t kHeldChunk = std::uint64_t{1} << 63;

// Where a partition's records of one file lie in the spill file, or in
// buffers kept in memory.
struct PartitionSide {
  std::vector<std::uint64_t> chunks;  // triples of offset, size and records
  std::uint64_t bytes = 0;
  std::uint64_t records = 0;
};

// Writes full partition buffers on a thread of its own while the front end
// goes on (see the source).
struct BackgroundWriter;
struct Scatterer;
struct ProgressMeter;

// The records of both files spread over the partitions.
struct Distribution {
  Console* console = nullptr;
  FailureSink failures;  // takes the failures after which the run goes on
  const Settings* settings = nullptr;
  Workers workers;
  ExternalPlan plan;
  SpillFile file;
  HashKeys keys;
  std::vector<std::vector<char>> buffers;  // by partition
  std::vector<std::uint64_t> buffered;     // records in a buffer, by partition
  std::vector<char> resident;              // by partition: its chunks stay in memory
  std::vector<std::vector<char>> held;     // the full buffers kept in memory
  std::uint64_t heldBytes = 0;             // what they take
  bool releaseRead = true;                 // give back the disk space of chunks read back
  std::vector<PartitionSide> sides[2];     // reference, new; by partition
  int side = 0;
  std::unique_ptr<BackgroundWriter> writer;  // none on one processor
  std::unique_ptr<Scatterer> scatterer;      // none on one processor
  std::vector<char> staged;                  // records cut and not yet handed to the scatterer
  // Counts the bytes taken and the partitions classified; none when nullptr.
  ProgressMeter* progress = nullptr;
  std::uint64_t untold = 0;  // bytes taken since the last count
  Distribution();
  Distribution(const Distribution&) = delete;
  Distribution& operator=(const Distribution&) = delete;
  ~Distribution();
};

// The outcome: every partition's class sequences.
struct PartitionSequences {
  RecordSequence byNumber[3];  // by EntryClass: new, deleted, same
  RecordSequence alphabetic[3];
};

struct ExternalClasses {
  SpillFile file;
  std::vector<PartitionSequences> partitions;
  std::uint64_t readerBytes = 0;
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
[[nodiscard]] Failure distributeInput(Distribution& distribution, InputRole role,
                                      StreamedInput& streamed);

// Takes the distribution; gives every partition's class sequences. The
// distribution is released. Gives the failure of a partition that does not
// fit into memory or a spill file that cannot be written.
[[nodiscard]] Failure classifyPartitions(Distribution& distribution, ExternalClasses& classes);

// The failure of a spill file that could not be made, written or read,
// reported like a result file that could not be written, under the spill
// directory's name; it ends the run.
Failure spillFailure(int error);

#endif  // COMPARE_EXTERNAL_CLASSIFICATION_HPP
