#include "external/sequence_samples.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compare/orderings.hpp"
#include "platform/spill_file.hpp"

namespace {

// A sequence of records in alphabetic order (with repeated texts, empty
// ones and a text longer than any sample keeps) or in number order, written
// with its samples. The records are numbered by their places, as in a
// partition, with their numbers in the file beside them: these run on past
// 2^32, so that a key that kept only 32 bits of them would fall out of order.
struct WrittenSequence {
  std::vector<std::string> texts;
  std::vector<LineRecord> records;
  std::vector<std::uint64_t> numbers;  // by place
  std::vector<LineRecord*> pointers;
  SpillFile file;
  RecordSequence sequence;
  SequenceSamples samples;
};

void writeSampled(WrittenSequence& w, bool alphabetic, std::uint64_t stride) {
  std::mt19937 random(7);
  for (int k = 0; k < 3000; ++k) {
    const auto choice = random() % 20;
    w.texts.push_back(choice == 0   ? std::string()
                      : choice == 1 ? std::string(kLongestSampleText + 10, 'q')
                                    : "t" + std::to_string(random() % 400));
  }
  w.records.resize(w.texts.size());
  for (std::size_t k = 0; k < w.texts.size(); ++k) {
    w.records[k] =
        makeRecord(static_cast<std::uint32_t>(k + 1), w.texts[k].size(), w.texts[k].data());
    w.numbers.push_back((std::uint64_t{1} << 32) - 2000 + 2 * k);
    w.pointers.push_back(&w.records[k]);
  }
  if (alphabetic) {
    std::sort(w.pointers.begin(), w.pointers.end(), [](const LineRecord* a, const LineRecord* b) {
      return compareAlphabetic(*a, *b) < 0;
    });
  }
  ASSERT_TRUE(createSpillFile(w.file, spillDirectory()));
  std::vector<std::uint64_t> offsets;
  w.sequence = writeRecordSequence(w.file, w.pointers.data(), w.pointers.size(), Workers(2), 4096,
                                   w.numbers.data(), {stride, &offsets});
  w.samples = takeSamples(w.pointers.data(), w.pointers.size(), w.numbers.data(), offsets, stride,
                          alphabetic);
}

std::uint64_t numberAt(const WrittenSequence& w, std::size_t k) {
  return w.numbers[w.pointers[k]->number - 1];
}

// Every key finds the first record not below it, wherever it falls: below
// all, on a record of the same list, of a list before or after it, between
// two records, above all; by number and alphabetically.
TEST(SequenceSamples, FindTheFirstRecordNotBelowAKey) {
  for (const bool alphabetic : {false, true}) {
    for (const std::uint64_t stride : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{4096}}) {
      SCOPED_TRACE(std::string(alphabetic ? "alphabetic" : "by number") + ", stride " +
                   std::to_string(stride));
      WrittenSequence w;
      writeSampled(w, alphabetic, stride);
      const int list = 1;
      std::vector<MergeKey> keys;
      const std::string below;  // empty and numbered 0: below every record
      keys.push_back({makeRecord(0, 0, below.c_str()), 0, 0});
      for (std::size_t k = 0; k < w.pointers.size(); k += 97) {
        for (const int keyList : {0, 1, 2})
          keys.push_back({*w.pointers[k], numberAt(w, k), keyList});
        keys.push_back({*w.pointers[k], numberAt(w, k) + 1, 1});
      }
      const std::string above(kLongestSampleText + 20, 'z');
      keys.push_back({makeRecord(0, above.size(), above.c_str()), ~std::uint64_t{0}, 2});
      for (const MergeKey& key : keys) {
        std::uint64_t expected = 0;
        while (expected < w.pointers.size() &&
               compareWithKey(*w.pointers[expected], numberAt(w, expected), list, key, alphabetic) <
                   0) {
          ++expected;
        }
        const SequencePoint point =
            pointOfKey(w.file, w.sequence, w.samples, list, key, alphabetic, 512);
        ASSERT_EQ(point.ordinal, expected);
        // The rest of the sequence from the point starts at that record.
        SequenceReader reader;
        openSequenceReader(reader, w.file, {point.offset, w.sequence.end, 0}, false, 0, 512);
        if (expected == w.pointers.size()) {
          EXPECT_EQ(point.offset, w.sequence.end);
          continue;
        }
        ASSERT_TRUE(advanceSequence(reader));
        EXPECT_EQ(reader.number, numberAt(w, expected));
      }
    }
  }
}

}  // namespace
