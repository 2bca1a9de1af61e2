/*
 * Picks out sparse samples of a written sequence, then uses them to find where a key falls in it.
 * The samples narrow the search to one stretch, and a sequential read from there settles the exact
 * record. Both steps order records with compareWithKey, so the sequence must already be sorted in
 * that order.
 */
#include "external/sequence_samples.hpp"

#include <algorithm>
#include <cstring>

#include "compare/orderings.hpp"

SequenceSamples takeSamples(LineRecord* const* records, std::uint64_t count,
                            const std::uint64_t* numbers, const std::vector<std::uint64_t>& offsets,
                            std::uint64_t stride, bool withTexts) {
  SequenceSamples samples;
  samples.samples.reserve(offsets.size());
  for (std::uint64_t k = 0; k < offsets.size() && k * stride < count; ++k) {
    const LineRecord& record = *records[k * stride];
    SequenceSample sample;
    sample.offset = offsets[k];
    sample.ordinal = k * stride;
    sample.number = numbers != nullptr ? numbers[record.number - 1] : record.number;
    sample.length = record.length;
    if (withTexts) {
      // Leaving a sample out widens the gap to the next, so a sample's index does not give its
      // ordinal.
      if (record.length > kLongestSampleText) continue;
      // An offset stays valid when the growing vector moves its bytes; a pointer would not.
      sample.textAt = samples.texts.size();
      samples.texts.insert(samples.texts.end(), record.text(), record.text() + record.length);
      samples.texts.push_back('\0');
    }
    samples.samples.push_back(sample);
  }
  return samples;
}

MergeKey sampleKey(const SequenceSamples& samples, const SequenceSample& sample, int list) {
  static const char kNoText[1] = {'\0'};
  // Even an empty text adds its zero byte, so no bytes at all means samples without texts. Their
  // keys still carry the real length, and so suit comparison by number only.
  const char* text = samples.texts.empty() ? kNoText : samples.texts.data() + sample.textAt;
  return {makeRecord(0, sample.length, text), sample.number, list};
}

int compareWithKey(const LineRecord& record, std::uint64_t number, int list, const MergeKey& key,
                   bool alphabetic) {
  // Subtracting the numbers themselves could wrap, as they are unsigned.
  if (!alphabetic) return (number > key.number) - (number < key.number);
  const int order = compareAlphabeticNumbered(record, number, key.record, key.number);
  if (order != 0) return order;
  return (list > key.list) - (list < key.list);
}

SequencePoint pointOfKey(const SpillFile& file, const RecordSequence& sequence,
                         const SequenceSamples& samples, int list, const MergeKey& key,
                         bool alphabetic, std::uint64_t windowBytes) {
  // The last sample below the key; the records before it are all below.
  const std::vector<SequenceSample>& all = samples.samples;
  const auto above = std::partition_point(all.begin(), all.end(), [&](const SequenceSample& s) {
    const MergeKey at = sampleKey(samples, s, list);
    return compareWithKey(at.record, at.number, list, key, alphabetic) < 0;
  });
  SequencePoint point{sequence.begin, 0};
  // With samples at ordinals 0, 64 and 128 and a key belonging at 70, reading starts at 64 and
  // passes six records.
  if (above != all.begin()) point = {std::prev(above)->offset, std::prev(above)->ordinal};
  RecordSequence rest{point.offset, sequence.end, sequence.count - point.ordinal};
  SequenceReader reader;
  openSequenceReader(reader, file, rest, false, 0, windowBytes);
  for (;;) {
    if (!advanceSequence(reader)) return {sequence.end, sequence.count};
    if (compareWithKey(reader.current, reader.number, list, key, alphabetic) >= 0) return point;
    // The point moves on only past a record below the key, so it marks the start of the next one
    // to be read.
    point = {reader.position, point.ordinal + 1};
  }
}
