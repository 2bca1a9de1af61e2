/*
 * Checks sortAlphabetic, which reorders an array of record pointers in place, against the order of
 * a stable sort by compareAlphabetic. One test spells out its expected order by hand; the others
 * generate lists from fixed seeds and pass them to expectSortedLikeAStableSort, which repeats the
 * sort with several worker counts and thresholds. Results are compared as pointers, not as texts,
 * so two records with equal text and number that trade places count as an error. The pointers lead
 * into a vector of records, which has to be complete before the first one is taken, since growing
 * it may move the records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compare/alphabetic_sort.hpp"
#include "compare/orderings.hpp"
#include "support/line_records.hpp"
#include "support/worker_pools.hpp"

namespace {

using namespace std::string_literals;

std::vector<std::uint32_t> numbersOf(const std::vector<LineRecord*>& records) {
  std::vector<std::uint32_t> numbers;
  for (const LineRecord* r : records) numbers.push_back(r->number);
  return numbers;
}

TEST(SortAlphabetic, RecordsInAlphabeticOrderAndTiesKeepTheirOrder) {
  // Equal text and equal number: a new and a same record from different files.
  const std::vector<std::string> texts = {"x", "ab", "", "x", "a", "", "abc", "\xE4", "x"};
  // Records 0 and 3 are both "x" with number 2, the one full tie here. Record 8, "x" with number
  // 1, and the two empty texts with numbers 5 and 3 show the number deciding between equal texts.
  const std::vector<std::uint32_t> numbers = {2, 1, 5, 2, 7, 3, 1, 1, 1};
  std::vector<LineRecord> records;
  for (std::size_t k = 0; k < texts.size(); ++k) records.push_back(recordOf(texts[k], numbers[k]));
  std::vector<LineRecord*> list;
  for (LineRecord& r : records) list.push_back(&r);

  sortAlphabetic(list.data(), list.size());

  // Record 0 stands before record 3 only because it came first in the input. "\xE4" goes last
  // because bytes compare unsigned; as a signed char it would sort before the letters.
  const std::vector<LineRecord*> expected = {&records[5], &records[2], &records[4],
                                             &records[1], &records[6], &records[8],
                                             &records[0], &records[3], &records[7]};
  // The vectors hold pointers, which would print as bare addresses, so the message adds the
  // numbers in the order found; the right order reads 3, 5, 7, 1, 1, 1, 2, 2, 1.
  EXPECT_EQ(list, expected) << ::testing::PrintToString(numbersOf(list));
}

// sortAlphabetic puts the records in the order a stable sort by
// compareAlphabetic gives, on one thread and on several (from any size on,
// so that small lists take the path of large ones).
void expectSortedLikeAStableSort(std::vector<LineRecord>& records) {
  std::vector<LineRecord*> unsorted;
  for (LineRecord& r : records) unsorted.push_back(&r);
  std::vector<LineRecord*> expected = unsorted;
  // Only a negative result counts as less, so records that compare as 0 are equivalent and
  // std::stable_sort leaves them in input order.
  std::stable_sort(expected.begin(), expected.end(), [](const LineRecord* a, const LineRecord* b) {
    return compareAlphabetic(*a, *b) < 0;
  });
  struct Run {
    const char* name;
    unsigned workers;
    std::uint64_t parallelFrom;
  };
  const Run runs[] = {{"one thread", 1, kParallelSortFrom},
                      {"three workers", 3, 0},
                      {"eight workers", 8, 0},
                      {"eight workers from the usual size on", 8, kParallelSortFrom}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    // Each run needs a fresh copy: the sort works in place, and a second run on the same list
    // would start from sorted input.
    std::vector<LineRecord*> list = unsorted;
    sortAlphabetic(list.data(), list.size(), pooledWorkers(run.workers), run.parallelFrom);
    // Stops at the first differing pointer. This form of std::mismatch has no end for the second
    // range, so expected must be at least as long as list; both are copies of unsorted.
    const auto difference = std::mismatch(list.begin(), list.end(), expected.begin());
    ASSERT_TRUE(difference.first == list.end())
        << "first wrong position " << difference.first - list.begin() << " of " << list.size();
  }
}

TEST(SortAlphabetic, AgreesWithAStableSortOnRandomLists) {
  // Long common prefixes, zero bytes, bytes above 0x7F and empty texts.
  const std::vector<std::string> pool = {"",
                                         " ",
                                         "a",
                                         "ab",
                                         "abc",
                                         "abcdef",
                                         "abcdef\0"s,
                                         "abcdef\0\0"s,
                                         "abcdefg",
                                         "abcde\xFF",
                                         "abcdef\xFF",
                                         "abcdefabcdef",
                                         "abcdefabcdefa",
                                         "abcdefgh",
                                         "abcdefghi",
                                         "abcdefghj",
                                         "abcdefgh\0x"s,
                                         "abcdefgh\0y"s,
                                         "abc\0defgh"s,
                                         "\0"s,
                                         "\0a"s,
                                         "\xE4rger",
                                         "\xFF",
                                         "\x7F",
                                         "\tx",
                                         "Z",
                                         "abcdefgh"
                                         "ijklmnop"
                                         "q",
                                         "abcdefgh"
                                         "ijklmnop"
                                         "r"};
  const std::uint32_t baseSeed = 20240611;
  for (std::uint32_t round = 0; round < 300; ++round) {
    // Every round seeds its own generator, so a failing round can be repeated from the seed in the
    // trace alone, without the rounds before it: round 5 uses 20240616.
    const std::uint32_t seed = baseSeed + round;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Both bounds are inclusive, so lists run from empty to 80 records.
    const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 80)(random);
    std::vector<LineRecord> records;
    records.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      const std::string& text =
          pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
      // Six numbers over 28 texts leave at most 168 different records, so longer lists are likely
      // to hold full ties.
      records.push_back(recordOf(text, std::uniform_int_distribution<std::uint32_t>(1, 6)(random)));
    }
    expectSortedLikeAStableSort(records);
    // A failed ASSERT in the helper returns only from the helper; without this check the remaining
    // rounds would still run.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(SortAlphabetic, AgreesWithAStableSortOnLargeListsWithLongSharedPrefixes) {
  // Thousands of texts that share prefixes of up to forty bytes (time stamps
  // of log lines), so that ranges are sorted in many passes, keys are read
  // anew behind every eighth byte and whole ranges share their key.
  const std::uint32_t baseSeed = 7;
  for (std::uint32_t round = 0; round < 6; ++round) {
    const std::uint32_t seed = baseSeed + round;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap around to the largest value.
    auto pick = [&](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const std::string stem = "2023-05-09 05:28:39.237 DEBUG [worker-2]";
    const std::size_t count = 2000 + pick(4000);
    std::vector<std::string> texts;
    texts.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      // The stem has 40 bytes, so the cut keeps 0 to 40 of them, both ends included.
      std::string text = stem.substr(0, pick(stem.size() + 1));
      const std::size_t tail = pick(4);
      // Index 2 picks the zero byte inside the literal. Appending a single char keeps it, where
      // appending a C string would stop there.
      for (std::size_t t = 0; t < tail; ++t) text += "ab\0c"[pick(4)];
      texts.push_back(text);
    }
    std::vector<LineRecord> records;
    records.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      records.push_back(recordOf(texts[k], static_cast<std::uint32_t>(1 + pick(count))));
    }
    expectSortedLikeAStableSort(records);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(SortAlphabetic, AgreesWithAStableSortOnSkewedLists) {
  // Shapes of real files that put a large share of the lines into one range:
  // the parallel sort cuts such a range over the workers instead of leaving
  // it to one of them. Numbers repeat, so that equal records show whether
  // ties keep their order.
  using Maker = std::string (*)(std::mt19937&);
  // A plain function pointer, to which only lambdas without captures convert. That is why pick and
  // tail below are static: the makers can use them without capturing them.
  struct SkewCase {
    const char* name;
    std::size_t count;
    Maker make;
  };
  static const auto pick = [](std::mt19937& random, std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  // Yields 0 to most bytes out of seven; index 7, the literal's closing zero, is never drawn, so
  // zero bytes enter only where a maker adds them.
  static const auto tail = [](std::mt19937& random, std::size_t most) {
    std::string text;
    const std::size_t length = pick(random, most + 1);
    for (std::size_t k = 0; k < length; ++k) text += "09az \t\xE4"[pick(random, 7)];
    return text;
  };
  const std::vector<SkewCase> cases = {
      {"most texts share a long prefix", 20000,
       [](std::mt19937& random) {
         if (pick(random, 5) == 0) return tail(random, 12);
         return "2024-01-01 00:00:00.000 INFO  [main] "s + tail(random, 12);
       }},
      {"many equal texts", 20000,
       [](std::mt19937& random) {
         // About two in five texts, some 8000 of 20000, are "}". Their numbers run only to 5000,
         // so many of these records tie completely.
         if (pick(random, 5) < 2) return "}"s;
         if (pick(random, 5) == 0) return "\tif (ready) {"s;
         return tail(random, 10);
       }},
      {"empty texts and zero bytes before the end", 20000,
       [](std::mt19937& random) {
         switch (pick(random, 6)) {
           case 0: return ""s;
           case 1: return "\0"s + tail(random, 3);
           case 2: return "ab\0"s + tail(random, 3);
           case 3: return "abcdefghij\0"s + tail(random, 3);
           default: return tail(random, 12);
         }
       }},
      {"ranges of a few hundred texts that differ behind the eighth byte", 20000,
       [](std::mt19937& random) {
         // Six letters and two digits fill exactly eight bytes, giving 100 prefixes with about 200
         // texts each.
         return "serial"s + "0123456789"[pick(random, 10)] + "0123456789"[pick(random, 10)] +
                tail(random, 12);
       }},
      {"texts that are prefixes of each other", 20000,
       [](std::mt19937& random) { return "abcdefghijklmnop"s.substr(0, pick(random, 14)); }},
      {"equal strings of different lengths around the sixth and twelfth byte", 20000,
       [](std::mt19937& random) {
         // Half the texts get a zero byte and up to three more bytes, so "abcde" also occurs with
         // lengths 6 to 9 while its text up to the zero byte stays equal.
         static const char* const stems[] = {"abcde", "abcdef", "abcdefabcdef"};
         std::string text = stems[pick(random, 3)];
         if (pick(random, 2) == 0) text += "\0"s + tail(random, 3);
         return text;
       }},
      {"every text the same, keys read anew", 9000, [](std::mt19937&) { return "abcdefghij"s; }},
      {"every text empty", 9000, [](std::mt19937&) { return ""s; }},
      {"above the usual size of a parallel sort", 120000,
       [](std::mt19937& random) {
         return "2024-0"s + "12"[pick(random, 2)] + "-0" + "1234"[pick(random, 4)] +
                tail(random, 20);
       }},
  };
  std::uint32_t seed = 31;
  for (const SkewCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The increment comes first, so the first case runs with seed 32. A case's seed depends on its
    // place in the table, so inserting one changes the lists of those behind it.
    std::mt19937 random(++seed);
    std::vector<std::string> texts;
    texts.reserve(c.count);
    for (std::size_t k = 0; k < c.count; ++k) texts.push_back(c.make(random));
    std::vector<LineRecord> records;
    records.reserve(c.count);
    for (const std::string& text : texts) {
      // A quarter as many numbers as records means four records per number on average: 9000 equal
      // texts share 2250 numbers. count must be at least 4, or pick would be given 0.
      records.push_back(recordOf(text, static_cast<std::uint32_t>(1 + pick(random, c.count / 4))));
    }
    expectSortedLikeAStableSort(records);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
