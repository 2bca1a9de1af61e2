// The classification of a run larger than memory: each partition of the
// distribution is loaded back and classified in memory on its own, and its
// new, deleted and same records are written to a second spill file as
// sequences in number order (and, where a result wants them so, in
// alphabetic order).
// Takes the distribution; gives the partitions' class sequences.
#ifndef EXTERNAL_PARTITION_CLASSIFICATION_HPP
#define EXTERNAL_PARTITION_CLASSIFICATION_HPP

#include <cstdint>
#include <vector>

#include "compare/record_sequences.hpp"
#include "external/sequence_samples.hpp"
#include "external/spreading.hpp"
#include "platform/background_thread.hpp"
#include "platform/spill_file.hpp"
#include "report/failure.hpp"

// The outcome: every partition's class sequences.
struct PartitionSequences {
  RecordSequence byNumber[3];  // by EntryClass: new, deleted, same
  RecordSequence alphabetic[3];
  // Their sparse indexes, by which a merge is cut into ranges.
  SequenceSamples byNumberSamples[3];
  SequenceSamples alphabeticSamples[3];
};

struct ExternalClasses {
  // Closes the distribution's spill file while the results are written.
  ThreadControl closing;
  BackgroundThread closer;
  SpillFile file;
  std::vector<PartitionSequences> partitions;
  std::uint64_t readerBytes = 0;
  // What the texts of the ranges that a merge formats at once may take.
  std::uint64_t rangeTextBytes = 0;
};

// Takes the distribution; gives every partition's class sequences. The
// distribution is released. Gives the failure of a partition that does not
// fit into memory or a spill file that cannot be written.
[[nodiscard]] Failure classifyPartitions(Distribution& distribution, ExternalClasses& classes);

#endif  // EXTERNAL_PARTITION_CLASSIFICATION_HPP
