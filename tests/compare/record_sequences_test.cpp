#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compare/record_sequences.hpp"
#include "platform/spill_file.hpp"

namespace {

// Records of varied lengths, some longer than the buffers and windows of the
// cases below, with zero bytes inside some texts.
std::vector<std::string> randomTexts(std::mt19937& random, std::size_t count) {
  std::vector<std::string> texts;
  for (std::size_t k = 0; k < count; ++k) {
    const auto choice = random() % 50;
    std::string text;
    if (choice == 0) {
      text.assign(2000 + random() % 3000, static_cast<char>('a' + random() % 26));
    } else if (choice == 1) {
      text = std::string("zero\0inside", 11);
    } else {
      text = "line " + std::to_string(random() % 100000) + std::string(random() % 40, 'x');
    }
    texts.push_back(text);
  }
  return texts;
}

struct Stored {
  std::vector<std::string> texts;
  std::vector<LineRecord> records;
  std::vector<LineRecord*> pointers;
  std::vector<std::uint64_t> numbers;  // the true numbers, where given beside the records
};

// Records numbered 1, 4, 7 ...; with `beside`, numbered by their places
// (1, 2, 3 ...) with true numbers from 2^32 - 3 on beside them, rising,
// past 2^32 and in steps of 2^40 every thousand records.
void fill(Stored& stored, std::vector<std::string> texts, bool beside = false) {
  stored.texts = std::move(texts);
  stored.records.resize(stored.texts.size());
  for (std::size_t k = 0; k < stored.texts.size(); ++k) {
    LineRecord& record = stored.records[k];
    // a zero byte behind, as in a buffer
    record = makeRecord(static_cast<std::uint32_t>(beside ? k + 1 : 3 * k + 1),
                        stored.texts[k].size(), stored.texts[k].data());
    stored.pointers.push_back(&record);
    if (beside) {
      stored.numbers.push_back((std::uint64_t{1} << 32) - 3 + k + (k / 1000 << 40));
    }
  }
}

std::uint64_t numberOf(const Stored& stored, std::size_t k) {
  return stored.numbers.empty() ? stored.records[k].number : stored.numbers[k];
}

// Every sequence, whichever way it is written and read, gives back its records in
// order, each valid until the step after the next.
TEST(RecordSequences, GiveBackTheirRecordsForwardAndBackward) {
  struct Case {
    const char* name;
    std::size_t records;
    unsigned workers;
    std::uint64_t bufferBytes;
    std::uint64_t windowBytes;
    bool numbersBeside = false;  // 64-bit numbers given beside the records
    bool throughWriter = false;  // both sequences by one writer with a thread of its own
  };
  const Case cases[] = {
      {"empty sequence", 0, 4, 4096, 256},
      {"one record", 1, 4, 4096, 256},
      {"one part, small buffer and window", 3000, 1, 256, 256},
      {"several parts, buffers smaller than the long records", 200000, 4, 1024, 512},
      {"several parts, large buffers", 150000, 8, 1 << 20, 1 << 16},
      {"numbers past 32 bits beside the records", 5000, 4, 1024, 256, true},
      {"a writer's thread, fewer buffers than parts", 200000, 4, 3 * 1024, 512, false, true},
      {"a writer's thread, large buffers", 150000, 8, 1 << 20, 1 << 16, true, true},
      {"a writer's thread, one part", 3000, 1, 256, 256, false, true},
  };
  std::mt19937 random(1222);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stored stored;
    fill(stored, randomTexts(random, c.records), c.numbersBeside);
    const std::uint64_t* numbers = c.numbersBeside ? stored.numbers.data() : nullptr;
    SpillFile file;
    ASSERT_TRUE(createSpillFile(file, spillDirectory()));
    // Something before the sequence, so that it does not begin at 0.
    ASSERT_TRUE(appendSpill(file, "prefix", 6));
    // And a sequence behind it, which must not overlap.
    RecordSequence sequence;
    RecordSequence after;
    const std::size_t afterCount = std::min<std::size_t>(2, stored.pointers.size());
    if (c.throughWriter) {
      SequenceWriter writer;
      startSequenceWriter(writer, file, c.bufferBytes, 3, true);
      sequence = writeRecordSequence(writer, stored.pointers.data(), stored.pointers.size(),
                                     Workers(c.workers), numbers);
      // More buffers while the first sequence's may still wait to be written.
      widenSequenceWriter(writer, 8);
      after = writeRecordSequence(writer, stored.pointers.data(), afterCount, Workers(1), numbers);
      finishSequenceWriter(writer);
    } else {
      sequence = writeRecordSequence(file, stored.pointers.data(), stored.pointers.size(),
                                     Workers(c.workers), c.bufferBytes, numbers);
      after = writeRecordSequence(file, stored.pointers.data(), afterCount, Workers(1),
                                  c.bufferBytes, numbers);
    }
    EXPECT_EQ(sequence.begin, 6u);
    EXPECT_EQ(sequence.count, c.records);
    EXPECT_EQ(after.begin, sequence.end);
    EXPECT_EQ(file.size, after.end);
    for (const bool backward : {false, true}) {
      SCOPED_TRACE(backward ? "backward" : "forward");
      SequenceReader reader;
      openSequenceReader(reader, file, sequence, backward, '+', c.windowBytes);
      std::size_t seen = 0;
      std::string before;
      const char* beforeText = nullptr;
      for (; advanceSequence(reader); ++seen) {
        const std::size_t k = backward ? c.records - 1 - seen : seen;
        ASSERT_LT(seen, c.records);
        const LineRecord& got = reader.current;
        ASSERT_EQ(reader.number, numberOf(stored, k));
        ASSERT_EQ(std::string(got.text(), got.length), stored.texts[k]);
        ASSERT_EQ(got.text()[got.length], '\0');
        EXPECT_EQ(got.mark, std::uint32_t{'+'});
        if (beforeText != nullptr) {
          ASSERT_EQ(std::string(beforeText, before.size()), before);
        }
        before = stored.texts[k];
        beforeText = got.text();
      }
      EXPECT_EQ(seen, c.records);
    }
  }
}

// A sequence that cannot be written ends in a SpillFailure with the error.
TEST(RecordSequences, AWriteThatFailsIsThrownWithItsError) {
  Stored stored;
  std::mt19937 random(7);
  fill(stored, randomTexts(random, 100000));
  SpillFile file;
  ASSERT_TRUE(createSpillFile(file, spillDirectory()));
  closeSpillFile(file);  // writes now fail with EBADF
  for (const unsigned workers : {1u, 4u}) {
    try {
      writeRecordSequence(file, stored.pointers.data(), stored.pointers.size(), Workers(workers),
                          4096);
      ADD_FAILURE() << "no failure with " << workers << " workers";
    } catch (const SpillFailure& failure) {
      EXPECT_EQ(failure.error, EBADF);
    }
    // Through a writer's thread (buffers that hold the longest records, so
    // that the thread writes every byte), the failure comes with a later
    // sequence or when the writer is finished.
    try {
      SequenceWriter writer;
      startSequenceWriter(writer, file, 2 * workers * 8192, 2 * workers, true);
      for (int k = 0; k < 3; ++k) {
        writeRecordSequence(writer, stored.pointers.data(), stored.pointers.size(),
                            Workers(workers));
      }
      finishSequenceWriter(writer);
      ADD_FAILURE() << "no failure through the writer with " << workers << " workers";
    } catch (const SpillFailure& failure) {
      EXPECT_EQ(failure.error, EBADF);
    }
  }
}

}  // namespace
