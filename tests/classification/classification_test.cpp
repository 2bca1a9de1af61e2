#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "classification/classification.hpp"
#include "classification/one_table.hpp"
#include "classification/partitioned_pairing.hpp"
#include "support/input_cut_text.hpp"
#include "support/merge_classification.hpp"
#include "support/worker_pools.hpp"

namespace {

using namespace std::string_literals;

using Numbers = std::vector<std::uint32_t>;

struct Classes {
  Numbers newLines;      // new-file numbers
  Numbers deletedLines;  // reference numbers
  Numbers sameLines;     // reference numbers
};

std::vector<const LineRecord*> recordsOf(const LineTable& table) {
  std::vector<const LineRecord*> records;
  for (std::uint64_t k = 0; k < table.count; ++k) records.push_back(recordAt(table, k));
  return records;
}

std::vector<const LineRecord*> inFileOrder(const LineTable& table) {
  std::vector<const LineRecord*> records = recordsOf(table);
  std::sort(records.begin(), records.end(),
            [](const LineRecord* a, const LineRecord* b) { return a->number < b->number; });
  return records;
}

// The obvious pairing: the k-th occurrence of a text in the reference file
// with its k-th occurrence in the new file.
Classes modelClasses(const LineTable& reference, const LineTable& newTable) {
  std::map<std::string, std::deque<std::uint32_t>> unpaired;
  for (const LineRecord* r : inFileOrder(reference)) {
    unpaired[std::string(r->text(), r->length)].push_back(r->number);
  }
  Classes classes;
  for (const LineRecord* r : inFileOrder(newTable)) {
    std::deque<std::uint32_t>& open = unpaired[std::string(r->text(), r->length)];
    if (open.empty()) {
      classes.newLines.push_back(r->number);
    } else {
      classes.sameLines.push_back(open.front());
      open.pop_front();
    }
  }
  for (const auto& [text, numbers] : unpaired) {
    classes.deletedLines.insert(classes.deletedLines.end(), numbers.begin(), numbers.end());
  }
  std::sort(classes.sameLines.begin(), classes.sameLines.end());
  std::sort(classes.deletedLines.begin(), classes.deletedLines.end());
  return classes;
}

// The numbers of one list, after checking that it is ascending, that its
// records come from the right file and carry the list's mark.
Numbers listNumbers(const ClassList& list, const LineTable& owner, std::uint32_t mark) {
  const std::vector<const LineRecord*> records = recordsOf(owner);
  const std::set<const LineRecord*> ownRecords(records.begin(), records.end());
  Numbers numbers;
  for (std::uint64_t k = 0; k < list.count; ++k) {
    const LineRecord* record = list.entries[k];
    EXPECT_TRUE(ownRecords.count(record) == 1)
        << "record " << record->number << " from the wrong file";
    EXPECT_EQ(record->mark, mark) << "record " << record->number;
    numbers.push_back(record->number);
  }
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << "not in file order";
  return numbers;
}

Classes classesOf(const ClassLists& lists, const CutText& reference, const CutText& newText) {
  Classes classes;
  classes.newLines = listNumbers(lists.newList, newText.table, '+');
  classes.deletedLines = listNumbers(lists.deletedList, reference.table, '-');
  classes.sameLines = listNumbers(lists.sameList, reference.table, ' ');
  return classes;
}

void expectClasses(const Classes& actual, const Classes& expected) {
  EXPECT_EQ(actual.newLines, expected.newLines) << "new lines";
  EXPECT_EQ(actual.deletedLines, expected.deletedLines) << "deleted lines";
  EXPECT_EQ(actual.sameLines, expected.sameLines) << "same lines";
}

Classes classifyTexts(const std::string& reference, const std::string& newText, unsigned workers) {
  const CutText ref(reference);
  const CutText newCut(newText);
  ClassLists lists;
  EXPECT_TRUE(classify(ref.table, newCut.table, lists, pooledWorkers(workers)).ok);
  Classes classes = classesOf(lists, ref, newCut);
  releaseClassLists(lists);
  return classes;
}

// The partitioned pairing on `workers`, split as `shape` says. Where it
// finds two texts with one hash, the one-table form classifies them, as
// classify does; `collided` tells which it was.
Classes classifyInPartsWith(const CutText& ref, const CutText& newCut, unsigned workers,
                            const PairingShape& shape, std::uint64_t seed, bool& collided) {
  ClassLists lists;
  EXPECT_TRUE(classifyInParts(ref.table, newCut.table, lists, pooledWorkers(workers),
                              hashKeys(seed), shape, {}, &collided)
                  .ok);
  Classes classes = classesOf(lists, ref, newCut);
  releaseClassLists(lists);
  return classes;
}

// The ways the partitioned pairing is run in the checks: on one worker and
// on several, with the whole hash and with one bit of it (nearly all texts
// then share a hash and only the texts keep them apart), and with more parts
// than a record's 8-bit mark could name.
struct PartsRun {
  unsigned workers;
  PairingShape shape;
};
const PartsRun kPartsRuns[] = {
    {1, {64, 0}}, {4, {64, 0}}, {1, {1, 0}}, {4, {1, 0}}, {1, {64, 12}}, {3, {64, 10}},
};

std::string nameOf(const PartsRun& run) {
  return "in parts, workers " + std::to_string(run.workers) + ", hash bits " +
         std::to_string(run.shape.hashBits) + ", part bits " + std::to_string(run.shape.partBits);
}

struct NamedCase {
  const char* name;
  std::string reference;
  std::string newText;
  Classes expected;
};

TEST(Classification, LinesArePairedByContentOccurrenceByOccurrence) {
  const std::vector<NamedCase> cases = {
      {"a b d against b d e", "a\nb\nd\n", "b\nd\ne\n", {{3}, {1}, {2, 3}}},
      {"x against x x: the second new x is new", "x\n", "x\nx\n", {{2}, {}, {1}}},
      {"x x x against x: the first reference x is same", "x\nx\nx\n", "x\n", {{}, {2, 3}, {1}}},
      {"an empty reference table", "a", "p\nq\n", {{1, 2}, {}, {}}},
      {"an empty new table", "p\nq\n", "\n", {{}, {1, 2}, {}}},
      {"identical files", "c\na\nb\na\n", "c\na\nb\na\n", {{}, {}, {1, 2, 3, 4}}},
      {"identical files of twelve lines",
       "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\n",
       "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\n",
       {{}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}},
      {"one line moved in twelve",
       "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\n",
       "l\na\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nX\n",
       {{13}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}},
      {"two empty lines against one", "\n\nz\n", "\nz\n", {{}, {2}, {1, 3}}},
      {"trailing blanks and case make lines differ",
       "mu\nAlpha\n",
       "mu \nalpha\n",
       {{1, 2}, {1, 2}, {}}},
      {"lines are matched wherever they stand", "a\nb\nc\n", "c\nb\na\n", {{}, {}, {1, 2, 3}}},
      {"a line and its prefix differ", "abc\n", "ab\n", {{1}, {1}, {}}},
      {"zero bytes are compared too", "a\0b\n"s, "a\0c\na\n"s, {{1, 2}, {1}, {}}},
      {"a duplicate in both files pairs in file order",
       "q\nx\nr\nx\n",
       "x\ns\nx\nx\n",
       {{2, 4}, {1, 3}, {2, 4}}},
  };
  // One worker pairs in one table; several split the records into parts by
  // their hashes.
  for (const unsigned workers : {1u, 4u}) {
    for (const NamedCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", workers " + std::to_string(workers));
      expectClasses(classifyTexts(c.reference, c.newText, workers), c.expected);
    }
  }
  // In parts: two texts with one hash are found when the texts are checked.
  for (const PartsRun& run : kPartsRuns) {
    for (const NamedCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + nameOf(run));
      const CutText ref(c.reference);
      const CutText newCut(c.newText);
      bool collided = false;
      expectClasses(classifyInPartsWith(ref, newCut, run.workers, run.shape, 5, collided),
                    c.expected);
      if (run.shape.hashBits == 64) {
        EXPECT_FALSE(collided);
      }
    }
  }
}

std::string randomText(std::mt19937& random, std::size_t lines) {
  // Few distinct texts, so that most lines have duplicates; long texts too.
  static const std::vector<std::string> pool = {"",
                                                "",
                                                " ",
                                                "a",
                                                "b",
                                                "ab",
                                                "\tab",
                                                "a\0b"s,
                                                "\xE4",
                                                "\xFF",
                                                "line number seventeen",
                                                "line number seventeen!",
                                                "line number seventeeN"};
  std::string text;
  for (std::size_t k = 0; k < lines; ++k) {
    text += pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)] + "\n";
  }
  if (std::uniform_int_distribution<int>(0, 3)(random) == 0 && !text.empty()) text.pop_back();
  return text;
}

TEST(Classification, AgreesWithTheObviousPairingAndWithTheMergeOnRandomTexts) {
  const std::uint32_t baseSeed = 7331;
  for (std::uint32_t round = 0; round < 400; ++round) {
    const std::uint32_t seed = baseSeed + round;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::size_t most = round % 50 == 0 ? 3000 : 40;
    const std::string reference =
        randomText(random, std::uniform_int_distribution<std::size_t>(0, most)(random));
    const std::string newText =
        randomText(random, std::uniform_int_distribution<std::size_t>(0, most)(random));

    const CutText ref(reference);
    const CutText newCut(newText);
    const Classes expected = modelClasses(ref.table, newCut.table);
    for (const unsigned workers : {1u, 3u, 8u}) {
      SCOPED_TRACE("classify, workers " + std::to_string(workers));
      ClassLists lists;
      ASSERT_TRUE(classify(ref.table, newCut.table, lists, pooledWorkers(workers), random()).ok);
      expectClasses(classesOf(lists, ref, newCut), expected);
      releaseClassLists(lists);
    }
    // In parts, also with a hash of 2 and of 12 bits: the pairs by hash are
    // kept when every text of them agrees, else made again from the texts.
    for (const PartsRun& run : kPartsRuns) {
      for (const unsigned hashBits : {run.shape.hashBits, 2u, 12u}) {
        if (hashBits != run.shape.hashBits && run.shape.hashBits != 64) continue;
        const PairingShape shape{hashBits, run.shape.partBits};
        SCOPED_TRACE(nameOf({run.workers, shape}));
        bool collided = false;
        expectClasses(classifyInPartsWith(ref, newCut, run.workers, shape, random(), collided),
                      expected);
      }
    }
    {
      // Cut in pieces, the records lie in file order; the classification
      // reads them without the pointer arrays.
      SCOPED_TRACE("classify, records in order without pointer arrays");
      const CutWorkers pieces{4, 0};
      CutText refInOrder(reference, 0, {}, 1, std::nullopt, pieces);
      CutText newInOrder(newText, 0, {}, 1, std::nullopt, pieces);
      for (CutText* text : {&refInOrder, &newInOrder}) {
        if (text->table.inOrder != nullptr) releaseTableArray(text->table);
      }
      ClassLists lists;
      ASSERT_TRUE(
          classify(refInOrder.table, newInOrder.table, lists, pooledWorkers(3), random()).ok);
      expectClasses(classesOf(lists, refInOrder, newInOrder), expected);
      releaseClassLists(lists);
      ASSERT_TRUE(classifyInParts(refInOrder.table, newInOrder.table, lists, pooledWorkers(1),
                                  hashKeys(random()))
                      .ok);
      expectClasses(classesOf(lists, refInOrder, newInOrder), expected);
      releaseClassLists(lists);
    }
    {
      SCOPED_TRACE("classifyByMerge");
      CutText refForMerge(reference);
      CutText newForMerge(newText);
      ClassLists merged;
      ASSERT_TRUE(classifyByMerge(refForMerge.table, newForMerge.table, merged).ok);
      expectClasses(classesOf(merged, refForMerge, newForMerge), expected);
      releaseClassLists(merged);
    }
    if (HasFailure()) break;
  }
}

// What the classification leaves: the entries of the three lists, record by
// record, and the mark of every record of both files.
struct Outcome {
  std::vector<const LineRecord*> entries[3];
  std::vector<std::uint32_t> marks;
  bool operator==(const Outcome&) const = default;
};

Outcome classifiedWith(const CutText& ref, const CutText& newCut, unsigned workers,
                       std::uint64_t hashSeed) {
  ClassLists lists;
  EXPECT_TRUE(classify(ref.table, newCut.table, lists, pooledWorkers(workers), hashSeed).ok);
  Outcome outcome;
  const ClassList* all[3] = {&lists.newList, &lists.deletedList, &lists.sameList};
  for (int k = 0; k < 3; ++k)
    outcome.entries[k].assign(all[k]->entries, all[k]->entries + all[k]->count);
  for (const CutText* text : {&ref, &newCut}) {
    for (std::uint64_t k = 0; k < text->table.count; ++k)
      outcome.marks.push_back(recordAt(text->table, k)->mark);
  }
  releaseClassLists(lists);
  return outcome;
}

// Lines that differ only in their first 16 bytes and share a block that
// begins with the key of the former fixed hash: under that hash every one
// of them had the same value, which put them all on one chain of slots.
std::vector<std::string> linesMadeToCollide(std::size_t count) {
  const std::uint64_t formerKey = 0xe7037ed1a0b428dbull;
  std::string block(8, '\0');
  for (int k = 0; k < 8; ++k)
    block[static_cast<std::size_t>(k)] = static_cast<char>(formerKey >> (8 * k));
  std::vector<std::string> lines;
  for (std::size_t k = 0; k < count; ++k) {
    std::string prefix = "line " + std::to_string(k);
    prefix.resize(16, '.');
    lines.push_back(prefix + block + "same tail of all the lines.");
  }
  return lines;
}

TEST(Classification, TheOutcomeDoesNotDependOnTheHashSeed) {
  std::mt19937 random(4711);
  std::vector<std::string> lines = linesMadeToCollide(300);
  const std::string reference = randomText(random, 2000) + joinLines(lines);
  std::shuffle(lines.begin(), lines.end(), random);
  lines.resize(200);
  const std::string newText = joinLines(lines) + randomText(random, 2000);
  const CutText ref(reference);
  const CutText newCut(newText);
  for (const unsigned workers : {1u, 4u}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const Outcome first = classifiedWith(ref, newCut, workers, 0);
    for (const std::uint64_t seed :
         {std::uint64_t{1}, std::uint64_t{0x243f6a8885a308d3}, ~std::uint64_t{0}}) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      EXPECT_TRUE(classifiedWith(ref, newCut, workers, seed) == first);
    }
  }
}

TEST(Classification, TheCutsHashesPairAsTheTextsDoAndOnlyUnderTheirKeys) {
  // Tables cut in pieces with the hashes of their records, large enough for
  // the partitioned pairing on one worker too: under the keys the
  // classification takes, it pairs by them; the new file's hashes made under
  // others it does not take, but hashes the texts itself. Either way the
  // classes are those of tables without hashes.
  std::mt19937 random(2027);
  const std::string reference = randomText(random, 150000);
  const std::string newText = randomText(random, 140000);
  const Classes expected = classifyTexts(reference, newText, 1);
  const std::uint64_t seed = 0x243f6a8885a308d3;
  for (const unsigned workers : {1u, 4u}) {
    for (const std::uint64_t newSeed : {seed, seed + 1}) {
      SCOPED_TRACE("workers " + std::to_string(workers) +
                   (newSeed == seed ? ", the same keys" : ", other keys"));
      const HashKeys keys = hashKeys(seed);
      const HashKeys newKeys = hashKeys(newSeed);
      CutText ref(reference, 0, {}, 1, std::nullopt, CutWorkers{workers, 0, nullptr, &keys});
      CutText newCut(newText, 0, {}, 1, std::nullopt, CutWorkers{workers, 0, nullptr, &newKeys});
      ASSERT_NE(ref.table.hashes, nullptr);
      ASSERT_NE(newCut.table.hashes, nullptr);
      WorkerPool pool;
      pool.count = workers;
      ClassLists lists;
      const Failure failure = classifyLines(ref.table, newCut.table, pool, lists, seed);
      EXPECT_FALSE(static_cast<bool>(failure));
      expectClasses(classesOf(lists, ref, newCut), expected);
      EXPECT_EQ(ref.table.hashes, nullptr) << "the hashes went with the pointer array";
      releaseClassLists(lists);
    }
  }
}

// Every form of the classification keeps parts of its bookkeeping in the
// records for a while; it leaves each record's number, text and length as
// it found them, and its outcome does not depend on the numbers: records
// numbered by position as in a whole file, numbered otherwise from one
// record in the middle on, and numbered otherwise throughout as in a
// partition of the larger-than-memory mode.
TEST(Classification, LeavesEveryRecordAsItWasButItsMark) {
  struct Form {
    const char* name;
    bool (*run)(const LineTable&, const LineTable&, ClassLists&);
  };
  const Form forms[] = {
      {"classify, one worker",
       [](const LineTable& r, const LineTable& n, ClassLists& l) {
         return classify(r, n, l, pooledWorkers(1), 5).ok;
       }},
      {"classify, three workers",
       [](const LineTable& r, const LineTable& n, ClassLists& l) {
         return classify(r, n, l, pooledWorkers(3), 5).ok;
       }},
      {"in parts, three workers, 12 hash bits, then the one-table form",
       [](const LineTable& r, const LineTable& n, ClassLists& l) {
         return classifyInParts(r, n, l, pooledWorkers(3), hashKeys(5), {12, 0}).ok;
       }},
      {"in parts, three workers, 2 hash bits: the texts differ in the first range",
       [](const LineTable& r, const LineTable& n, ClassLists& l) {
         bool collided = false;
         const bool ok =
             classifyInParts(r, n, l, pooledWorkers(3), hashKeys(5), {2, 0}, {}, &collided).ok;
         EXPECT_TRUE(collided);
         return ok;
       }},
      {"in parts, one worker, 4096 parts",
       [](const LineTable& r, const LineTable& n, ClassLists& l) {
         return classifyInParts(r, n, l, pooledWorkers(1), hashKeys(5), {64, 12}).ok;
       }},
      {"classifyInOneTable",
       [](const LineTable& r, const LineTable& n, ClassLists& l) {
         return classifyInOneTable(r, n, l, hashKeys(5)).ok;
       }},
  };
  struct Kept {
    std::uint32_t number;
    const char* text;
    std::uint64_t length;
    bool operator==(const Kept&) const = default;
  };
  std::mt19937 random(2718);
  const std::string reference = randomText(random, 3000);
  const std::string newText = randomText(random, 2500);
  const CutText ref(reference);
  const CutText newCut(newText);
  const LineTable* tables[2] = {&ref.table, &newCut.table};
  Outcome expected;
  for (const int numbering : {0, 1, 2}) {
    for (const LineTable* table : tables) {
      for (std::uint64_t k = 0; k < table->count; ++k) {
        const auto position = static_cast<std::uint32_t>(k + 1);
        const bool otherwise = numbering == 2 || (numbering == 1 && k >= table->count / 2);
        recordAt(*table, k)->number = otherwise ? 3 * position + 7 : position;
      }
    }
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(form.name) + ", numbering " + std::to_string(numbering));
      std::vector<Kept> before;
      for (const LineTable* table : tables) {
        for (std::uint64_t k = 0; k < table->count; ++k) {
          const LineRecord* record = recordAt(*table, k);
          before.push_back({record->number, record->text(), record->length});
        }
      }
      ClassLists lists;
      ASSERT_TRUE(form.run(ref.table, newCut.table, lists));
      Outcome outcome;
      const ClassList* all[3] = {&lists.newList, &lists.deletedList, &lists.sameList};
      for (int k = 0; k < 3; ++k)
        outcome.entries[k].assign(all[k]->entries, all[k]->entries + all[k]->count);
      std::vector<Kept> after;
      for (const LineTable* table : tables) {
        for (std::uint64_t k = 0; k < table->count; ++k) {
          const LineRecord* record = recordAt(*table, k);
          outcome.marks.push_back(record->mark);
          after.push_back({record->number, record->text(), record->length});
        }
      }
      releaseClassLists(lists);
      EXPECT_TRUE(after == before) << "a record changed";
      if (expected.marks.empty()) expected = outcome;
      EXPECT_TRUE(outcome == expected) << "another outcome";
    }
  }
}

TEST(LineHash, EverySeedGivesOtherValuesAndCraftedLinesHashApart) {
  const std::vector<std::string> texts = {"",
                                          "a",
                                          "abc",
                                          "abcdefgh",
                                          std::string(16, 'x'),
                                          std::string(17, 'x'),
                                          std::string(200, 'y')};
  const std::vector<std::uint64_t> seeds = {0, 1, 2, 0x243f6a8885a308d3};
  for (const std::string& text : texts) {
    std::set<std::uint64_t> values;
    for (const std::uint64_t seed : seeds)
      values.insert(hashLine(hashKeys(seed), text.data(), text.size()));
    EXPECT_EQ(values.size(), seeds.size()) << "a text of " << text.size() << " bytes";
  }
  const std::vector<std::string> crafted = linesMadeToCollide(1000);
  for (const std::uint64_t seed : seeds) {
    std::set<std::uint64_t> values;
    const HashKeys keys = hashKeys(seed);
    for (const std::string& line : crafted) values.insert(hashLine(keys, line.data(), line.size()));
    EXPECT_EQ(values.size(), crafted.size()) << "seed " << seed;
  }
}

}  // namespace
