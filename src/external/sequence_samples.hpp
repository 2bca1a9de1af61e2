// The sparse index of a record sequence: every stride-th record's place in
// the spill file and its key, kept while the sequence is written, so that a
// merge can be cut into ranges of keys (numbers, or texts and numbers) whose
// records are found in every sequence without reading it through.
// Takes a class list as it is written and where its sampled records went;
// gives the samples, and the place of a key in a sequence.
#ifndef EXTERNAL_SEQUENCE_SAMPLES_HPP
#define EXTERNAL_SEQUENCE_SAMPLES_HPP

#include <cstdint>
#include <vector>

#include "compare/record_sequences.hpp"
#include "input/line_table.hpp"
#include "platform/spill_file.hpp"

struct SequenceSample {
  std::uint64_t offset = 0;   // where the record starts in the spill file
  std::uint64_t ordinal = 0;  // its place in the sequence, from 0
  std::uint64_t number = 0;
  std::uint64_t length = 0;
  std::uint64_t textAt = 0;  // its text in `texts`, where the samples keep texts
};

struct SequenceSamples {
  std::vector<SequenceSample> samples;  // in the sequence's order
  std::vector<char> texts;              // the texts kept, each with a zero byte behind it
};

// Where a sampled text is no longer than this, it is kept; a longer one's
// sample is left out.
inline constexpr std::uint64_t kLongestSampleText = 4096;

// The samples of a sequence written from `records` (`count` of them), the
// offsets those written every `stride`-th record (writeRecordSequence);
// with their texts where `withTexts`. A record's number is
// numbers[its number - 1] where `numbers` is given, as it was written.
SequenceSamples takeSamples(LineRecord* const* records, std::uint64_t count,
                            const std::uint64_t* numbers, const std::vector<std::uint64_t>& offsets,
                            std::uint64_t stride, bool withTexts);

// A key of a merge: by number only, or alphabetically the record (its
// length and text), its number and the place of its list in the merge,
// which orders equal records.
struct MergeKey {
  LineRecord record;
  std::uint64_t number = 0;
  int list = 0;
};

// A sample's key as a record of the list at `list`: its number, length and
// text (where kept).
MergeKey sampleKey(const SequenceSamples& samples, const SequenceSample& sample, int list);

// Three-way comparison of a record (its number `number`) of the list at
// `list` with a key, in the order of the merge.
int compareWithKey(const LineRecord& record, std::uint64_t number, int list, const MergeKey& key,
                   bool alphabetic);

// A place in a sequence: the byte where a record starts and its ordinal.
struct SequencePoint {
  std::uint64_t offset = 0;
  std::uint64_t ordinal = 0;
};

// Where the first record of the sequence (of the list at `list`) that is not
// below `key` starts; the end where there is none. Reads at most the records
// between two samples, through windows of `windowBytes`; throws SpillFailure.
SequencePoint pointOfKey(const SpillFile& file, const RecordSequence& sequence,
                         const SequenceSamples& samples, int list, const MergeKey& key,
                         bool alphabetic, std::uint64_t windowBytes);

#endif  // EXTERNAL_SEQUENCE_SAMPLES_HPP
