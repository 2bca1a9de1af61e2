#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cmdline/settings_resolution.hpp"
#include "input/line_table.hpp"
#include "platform/memory.hpp"
#include "platform/reading_file.hpp"
#include "support/input_cut_text.hpp"
#include "support/run_program.hpp"

namespace {

using namespace std::string_literals;

Grouping paragraphs() { return Grouping{true, false, 0}; }
Grouping doubleSpaced() { return Grouping{false, true, 0}; }
Grouping lines(std::uint64_t count) { return Grouping{false, false, count}; }

// The cut on one thread, the cut in pieces on three threads and on one (in
// one pass), whatever the size of the text.
const CutWorkers kCutWays[] = {CutWorkers{}, CutWorkers{3, 0}, CutWorkers{1, 0}};

std::string cutWayName(const CutWorkers& way) {
  if (way.parallelFrom == 0) return "in pieces, " + std::to_string(way.workers) + " workers";
  return "on one thread";
}

struct CutCase {
  const char* name;
  std::string text;
  std::uint64_t headerOffset;
  Grouping grouping;
  std::vector<std::string> records;  // each record's `length` bytes, in file order
  std::optional<std::uint64_t> byteCount = std::nullopt;
};

// Every record: its number and its bytes inside the text. Unless two or more
// grouping steps cut inside the records, the cut writes nothing into the
// text: `given` is the text as it was before.
void expectRecords(const CutText& cut, const std::vector<std::string>& expected,
                   const std::string* given = nullptr) {
  ASSERT_EQ(cut.table.count, expected.size());
  EXPECT_FALSE(cut.growth.happened);
  for (std::uint64_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE("record " + std::to_string(k + 1));
    const LineRecord& record = *recordAt(cut.table, k);
    EXPECT_EQ(record.number, k + 1);
    EXPECT_EQ(showBytes(cut.recordText(k)), showBytes(expected[k]));
    ASSERT_GE(record.text(), cut.bytes.get());
    ASSERT_LE(record.text() + record.length, cut.bytes.get() + cut.size);
  }
  if (given != nullptr) {
    EXPECT_EQ(showBytes(std::string(cut.bytes.get(), cut.size)), showBytes(*given))
        << "the cut wrote into the text";
  }
}

TEST(LineTable, TextsAreCutAtTheirLineFeeds) {
  const std::vector<CutCase> cases = {
      {"two lines with a final line feed make no empty third record",
       "abd\nefg\n",
       0,
       {},
       {"abd", "efg"}},
      {"a last line without line feed is a record", "abd\nefg", 0, {}, {"abd", "efg"}},
      {"a single line without line feed", "hello", 0, {}, {"hello"}},
      {"one letter gives no record", "a", 0, {}, {}},
      {"a lone line feed gives no record", "\n", 0, {}, {}},
      {"two bytes without line feed", "ab", 0, {}, {"ab"}},
      {"LF LF gives two empty records", "\n\n", 0, {}, {"", ""}},
      {"an empty line between two lines", "ab\n\nde\n", 0, {}, {"ab", "", "de"}},
      {"an empty first line then a letter", "\nx", 0, {}, {"", "x"}},
      {"a zero byte inside a line belongs to it", "a\0b\nc\n"s, 0, {}, {"a\0b"s, "c"}},
      {"a carriage return belongs to its line", "a\rb\n", 0, {}, {"a\rb"}},
      {"the records start after the header", "hdr\n\nabd\n", 5, {}, {"abd"}},
      {"one byte after the header gives no record", "hdr\n\nx", 5, {}, {}},
      {"a header over the whole text gives no record", "hdr\n\n", 5, {}, {}},
      {"the last record ends at the byte count", "a\nbc", 0, {}, {"a", "b"}, 3},
      {"the byte count cuts a text without line feed", "abcdef", 0, {}, {"abc"}, 3},
      {"a text of only line feeds", "\n\n\n\n\n", 0, {}, {"", "", "", "", ""}},
      {"a header in the middle of a line", "abc\ndef\n", 1, {}, {"bc", "def"}},
      {"a header offset on a line feed", "abc\ndef", 3, {}, {"", "def"}},
  };
  for (const CutWorkers& way : kCutWays) {
    SCOPED_TRACE(cutWayName(way));
    for (const CutCase& c : cases) {
      SCOPED_TRACE(c.name);
      const CutText cut(c.text, c.headerOffset, c.grouping, 1, c.byteCount, way);
      expectRecords(cut, c.records, &c.text);
    }
  }
}

TEST(LineTable, GroupingOptionsMakeRecordsOfSeveralLines) {
  const std::vector<CutCase> cases = {
      {"paragraphs end at an empty line and keep their line feeds",
       "a\nb\n\nd\ne\n\nf\n",
       0,
       paragraphs(),
       {"a\nb\n", "d\ne\n", "f\n"}},
      {"a paragraph without empty line behind it takes the rest",
       "a\nb",
       0,
       paragraphs(),
       {"a\nb"}},
      {"a paragraph ending in the last byte", "a\n\n", 0, paragraphs(), {"a\n"}},
      {"an empty first line ends a paragraph", "\n\nb\n", 0, paragraphs(), {"\n", "b\n"}},
      {"paragraphs after a header", "hdr\n\na\n\nb\n", 5, paragraphs(), {"a\n", "b\n"}},
      {"double-spaced lines", "a\n\nb\n\nd\n", 0, doubleSpaced(), {"a\n", "b\n", "d\n"}},
      {"two lines a record", "a\nb\nd\ne\nf\n", 0, lines(2), {"a\nb", "d\ne", "f"}},
      {"three lines a record", "a\nb\nd\ne\nf\n", 0, lines(3), {"a\nb\nd", "e\nf"}},
      {"a record runs to the end when line feeds run out", "a\nb\nc", 0, lines(3), {"a\nb\nc"}},
      {"two lines a record without final line feed", "a\nb\nc", 0, lines(2), {"a\nb", "c"}},
      {"the first record counts its line ends from its second byte",
       "\na\nb\nc\n",
       0,
       lines(2),
       {"\na\nb", "c"}},
      {"two lines a record after a header", "hdr\n\na\nb\nc\n", 5, lines(2), {"a\nb", "c"}},
      // The paragraph step writes its own zero byte where it found the empty
      // line; the line count then decides the end.
      {"paragraphs together with two lines a record",
       "a\nb\n\nc\nd\n\n",
       0,
       Grouping{true, false, 2},
       {"a\nb", "\0c\nd"s, "\0"s}},
      // Records of two lines end before the empty line that the first
      // record's paragraph search used up; the next search goes on behind it.
      {"paragraphs longer than the records of two lines",
       "a\nb\nc\nd\ne\n\nf\n\ng\nh\n",
       0,
       Grouping{true, false, 2},
       {"a\nb", "c\nd", "e\n\0f"s, "\0g\nh"s}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CutText cut(c.text, c.headerOffset, c.grouping, 1, c.byteCount);
    expectRecords(cut, c.records, groupingCutsInside(c.grouping) ? nullptr : &c.text);
  }
}

struct GrowthCase {
  const char* name;
  std::uint64_t lines;
  std::uint64_t readShortfall;
  std::uint64_t capacity;        // afterwards, on one thread
  std::uint64_t piecesCapacity;  // afterwards, in pieces: the pointer array is not grown
};

TEST(LineTable, TheTableGrowsByDoublingAndKeepsEveryRecord) {
  const std::vector<GrowthCase> cases = {
      {"255 records fit the smallest table", 255, 1, 256, 256},
      {"the 256th record doubles it", 256, 1, 512, 256},
      {"a thousand records from the smallest table", 1000, 1, 1024, 256},
      {"a CR LF file of 300 lines needs no growth", 300, 301, 301, 301},
      {"one record short of the estimate", 300, 300, 600, 300},
  };
  for (const CutWorkers& way : kCutWays) {
    SCOPED_TRACE(cutWayName(way));
    for (const GrowthCase& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> texts;
      for (std::uint64_t k = 0; k < c.lines; ++k) texts.push_back("line " + std::to_string(k));
      const CutText cut(joinLines(texts), 0, {}, c.readShortfall, std::nullopt, way);
      EXPECT_EQ(cut.table.capacity, way.parallelFrom != 0 ? c.capacity : c.piecesCapacity);
      expectRecords(cut, texts);
    }
  }
}

// The cut in pieces leaves the table and the bytes the cut in order leaves:
// numbers, marks, lengths, text positions, zero bytes and count.
// The cut in order takes `singleSearch` (nullptr: the chosen one).
void expectSameCut(const std::string& text, std::uint64_t headerOffset, const CutWorkers& way,
                   const LineFeedSearch* singleSearch = nullptr) {
  const CutText single(text, headerOffset, {}, 1, std::nullopt,
                       CutWorkers{1, ~std::uint64_t{0}, singleSearch});
  const CutText pieces(text, headerOffset, {}, 1, std::nullopt, way);
  EXPECT_FALSE(pieces.growth.happened);
  ASSERT_EQ(pieces.table.count, single.table.count);
  // In pieces the records lie in file order one behind the other and need
  // no pointer array; cut in order they do not.
  EXPECT_EQ(single.table.inOrder, nullptr);
  if (text.size() > headerOffset + 1) {
    ASSERT_NE(pieces.table.inOrder, nullptr);
  }
  for (std::uint64_t k = 0; k < single.table.count; ++k) {
    const LineRecord& a = *recordAt(pieces.table, k);
    const LineRecord& b = *recordAt(single.table, k);
    if (a.number != b.number || a.mark != b.mark || a.length != b.length ||
        a.text() - pieces.bytes.get() != b.text() - single.bytes.get()) {
      ADD_FAILURE() << "record " << k + 1 << " differs: number " << a.number << " / " << b.number
                    << ", length " << a.length << " / " << b.length << ", at "
                    << a.text() - pieces.bytes.get() << " / " << b.text() - single.bytes.get();
      return;
    }
  }
  EXPECT_EQ(std::memcmp(pieces.bytes.get(), single.bytes.get(), text.size() + 1), 0)
      << "the bytes differ";
}

// Lines of 0 to `longestLine` letters, each followed by up to `emptyRun`
// empty lines; the last byte is a line feed or a letter.
std::string randomText(std::mt19937_64& random, std::uint64_t size, std::uint64_t longestLine,
                       std::uint64_t emptyRun, bool finalLineFeed) {
  std::string text;
  while (text.size() < size) {
    text.append(random() % (longestLine + 1), 'a');
    text += '\n';
    text.append(random() % (emptyRun + 1), '\n');
  }
  text.resize(size);
  for (char& c : text) {
    if (c == 'a') c = static_cast<char>('a' + random() % 26);
  }
  if (!text.empty()) text.back() = finalLineFeed ? '\n' : 'z';
  return text;
}

struct TextShape {
  const char* name;
  std::uint64_t size;
  std::uint64_t longestLine;
  std::uint64_t emptyRun;
};

TEST(LineTable, TheCutInPiecesMakesTheTableOfTheCutOnOneThread) {
  // Pieces far shorter than a 64-byte block, pieces of many blocks, pieces
  // without any line feed, whole runs of them inside empty lines.
  const std::vector<TextShape> shapes = {
      {"short lines", 3000, 4, 0},       {"short lines, pieces of many blocks", 200000, 8, 0},
      {"long lines", 200000, 3000, 0},   {"lines longer than a piece", 40000, 20000, 0},
      {"a single line", 5000, 10000, 0}, {"runs of empty lines", 60000, 12, 60},
      {"only line feeds", 3000, 0, 0},
  };
  std::mt19937_64 random(20261222);
  for (const TextShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    for (const bool finalLineFeed : {true, false}) {
      SCOPED_TRACE(finalLineFeed ? "final line feed" : "no final line feed");
      const std::string text =
          randomText(random, shape.size, shape.longestLine, shape.emptyRun, finalLineFeed);
      for (const std::uint64_t headerOffset : {std::uint64_t{0}, std::uint64_t{37}}) {
        for (const unsigned workers : {1u, 2u, 3u, 8u}) {
          SCOPED_TRACE("header " + std::to_string(headerOffset) + ", " + std::to_string(workers) +
                       " workers");
          expectSameCut(text, headerOffset, CutWorkers{workers, 0});
        }
      }
    }
  }
}

TEST(LineTable, TheCutInPiecesMakesTheTableOfTheCutOnOneThreadForEverySmallText) {
  // Texts of up to 98 bytes behind headers of 0 to 2 bytes, split into up to
  // 32 pieces (of one byte each below 33 bytes): lines of at most one letter
  // and runs of empty lines, so that over all sizes line feeds fall on, before
  // and behind every piece boundary. Texts of fewer than two bytes behind the
  // header give no record.
  std::mt19937_64 random(7);
  for (std::uint64_t size = 0; size <= 98; ++size) {
    const bool finalLineFeed = size % 2 == 0;
    const std::string text = randomText(random, size, 1, 2, finalLineFeed);
    for (std::uint64_t headerOffset = 0; headerOffset <= 2 && headerOffset <= size;
         ++headerOffset) {
      for (const unsigned workers : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE("text \"" + showBytes(text) + "\", header " + std::to_string(headerOffset) +
                     ", " + std::to_string(workers) + " workers");
        expectSameCut(text, headerOffset, CutWorkers{workers, 0});
      }
    }
  }
}

TEST(LineTable, EveryLineFeedSearchMakesTheSameTable) {
  // Each kind this processor has, in pieces and in order, against the
  // portable loop in the other way.
  const LineFeedSearch* const portable = lineFeedSearchOf(SearchKind::portable);
  std::mt19937_64 random(29);
  for (const SearchKind kind : {SearchKind::portable, SearchKind::sse2, SearchKind::avx2}) {
    const LineFeedSearch* const search = lineFeedSearchOf(kind);
    if (search == nullptr) continue;
    SCOPED_TRACE("search kind " + std::to_string(static_cast<int>(kind)));
    for (const std::uint64_t longestLine : {0u, 5u, 63u, 64u, 200u}) {
      const std::string text = randomText(random, 20000, longestLine, 3, longestLine % 2 == 0);
      SCOPED_TRACE("lines of up to " + std::to_string(longestLine) + " bytes");
      expectSameCut(text, 0, CutWorkers{3, 0, search}, portable);
      expectSameCut(text, 5, CutWorkers{3, 0, portable}, search);
    }
  }
}

TEST(LineTable, ALargeTextIsCutInPiecesWithTheNormalCall) {
  std::mt19937_64 random(11);
  const std::string text = randomText(random, kParallelCutBytes + 4097, 140, 1, false);
  // On one worker as well: the pieces one after the other.
  for (const unsigned workers : {8u, 1u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    expectSameCut(text, 0, CutWorkers{workers, kParallelCutBytes});
    const CutText pieces(text, 0, {}, 1, std::nullopt, CutWorkers{workers, kParallelCutBytes});
    EXPECT_NE(pieces.table.inOrder, nullptr) << "not cut in pieces";
  }
}

TEST(LineTable, TheCutInPiecesHashesEveryRecordAsTheLineHashDoes) {
  // The classification pairs by the hashes the cut makes: each must be the
  // line hash of its record's text, over every length the hash treats
  // apart, zero bytes and all, and on any split into pieces.
  std::mt19937_64 random(31);
  struct HashCase {
    const char* name;
    std::string text;
    std::uint64_t headerOffset;
  };
  const HashCase cases[] = {
      {"empty lines", "\n\n\na\n\n\n", 0},
      {"no line feed at the end", "first\nsecond\nthe last line", 0},
      {"zero bytes inside", "a\0b\n\0\n\0\0\0\nzero\0 in the middle of a longer line\n"s, 0},
      {"a header", "header line\nbody\nbody\n", 12},
      {"lines of every length", randomText(random, 60000, 70, 2, false), 3},
      {"long lines", randomText(random, 60000, 3000, 0, true), 0},
  };
  const HashKeys keys = hashKeys(0x5eed);
  for (const HashCase& c : cases) {
    for (const unsigned workers : {1u, 3u, 8u}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(workers) + " workers");
      const CutText cut(c.text, c.headerOffset, {}, 1, std::nullopt,
                        CutWorkers{workers, 0, nullptr, &keys});
      ASSERT_NE(cut.table.inOrder, nullptr) << "not cut in pieces";
      ASSERT_NE(cut.table.hashes, nullptr);
      EXPECT_EQ(cut.table.hashKeys.k1, keys.k1);
      for (std::uint64_t k = 0; k < cut.table.count; ++k) {
        const LineRecord& record = *recordAt(cut.table, k);
        ASSERT_EQ(cut.table.hashes[k], hashLine(keys, record.text(), record.length))
            << "record " << k + 1;
      }
    }
  }
  // The cut in order hashes nothing; nor does a cut without keys.
  const std::string text = "a\n\nb\n\nc\n";
  const CutText grouped(text, 0, paragraphs(), 1, std::nullopt, CutWorkers{3, 0, nullptr, &keys});
  EXPECT_EQ(grouped.table.hashes, nullptr);
  const CutText unhashed(text, 0, {}, 1, std::nullopt, CutWorkers{3, 0});
  EXPECT_EQ(unhashed.table.hashes, nullptr);
}

TEST(LineTable, ACarriageReturnBeforeALineFeedIsLeftOutOfItsRecordAsTheTextModeDropsIt) {
  // A text mapped as it is gives the records (and the hashes) of its copy in
  // text mode: only a carriage return right before a line feed goes, one of
  // two, an empty line's too; lone ones and one at the very end stay.
  std::mt19937_64 random(43);
  std::string returns = randomText(random, 90000, 70, 2, true);
  for (std::size_t at = 7; at < returns.size(); at += 13) {
    if (returns[at] != '\n') returns[at] = '\r';
  }
  const std::string cases[] = {
      "plain\r\nlone\rreturn\r\n\r\ntwo\r\r\nlast\r",
      "\r\nan empty first line\r\n\r\r\r\n\r",
      "no returns at all\nbut a lone\r\n"s,
      "zero\0inside\r\n\r\0\r\n\0\r\n"s,
      returns,
  };
  const HashKeys keys = hashKeys(0x5eed);
  for (const std::string& text : cases) {
    std::string copy = text;
    copy.resize(dropCarriageReturns(copy.data(), copy.size()));
    const CutText expected(copy);
    for (const CutWorkers& way :
         {CutWorkers{1, kParallelCutBytes, nullptr, nullptr, true},
          CutWorkers{1, 0, nullptr, &keys, true}, CutWorkers{3, 0, nullptr, &keys, true}}) {
      SCOPED_TRACE(cutWayName(way) + ", " + std::to_string(text.size()) + " bytes");
      const CutText cut(text, 0, {}, 1, std::nullopt, way);
      ASSERT_FALSE(cut.growth.happened);
      ASSERT_EQ(cut.table.count, expected.table.count);
      for (std::uint64_t k = 0; k < cut.table.count; ++k) {
        ASSERT_EQ(cut.recordText(k), expected.recordText(k)) << "record " << k + 1;
        if (cut.table.hashes != nullptr) {
          ASSERT_EQ(cut.table.hashes[k],
                    hashLine(keys, expected.recordText(k).data(), expected.recordText(k).size()));
        }
      }
    }
  }
}

// The line feeds of `text` by the pieces of the cut on `workers`, as a scan
// before the cut counts them.
KnownLineFeeds lineFeedsByPiece(const std::string& text, unsigned workers) {
  KnownLineFeeds known;
  known.bytes = text.size();
  known.pieces = std::uint64_t{kPiecesPerWorker} * workers;
  for (std::uint64_t i = 0; i < known.pieces; ++i) {
    for (std::uint64_t at = splitPoint(text.size(), known.pieces, i);
         at < splitPoint(text.size(), known.pieces, i + 1); ++at) {
      if (text[at] != '\n') continue;
      ++known.lineFeeds[i];
      known.last[i] = at;
    }
  }
  return known;
}

TEST(LineTable, TheCutInPiecesTakesTheLineFeedsCountedBeforeAndStaysInItsRoom) {
  // Counted for the text as it is, they give the table of the cut in order.
  // Counted before the text changed (a mapped file written under the run,
  // which the run reports), they give no more records than were counted
  // (the sanitizers' builds see a store past the room).
  std::mt19937_64 random(41);
  const std::string text = randomText(random, 300000, 80, 3, true);
  std::string moreLines = text;
  std::string fewerLines = text;
  for (std::size_t at = 0; at < text.size(); at += 97) {
    moreLines[at] = '\n';
    if (fewerLines[at] == '\n') fewerLines[at] = 'x';
  }
  for (const unsigned workers : {2u, 8u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const CutText single(text);
    const KnownLineFeeds known = lineFeedsByPiece(text, workers);
    for (const std::string* now : {&text, &std::as_const(moreLines), &std::as_const(fewerLines)}) {
      std::string bytes = *now + '\0';
      LineTable table;
      ASSERT_TRUE(allocateLineTable(table, 1));
      const GrowthFailure growth =
          buildLineTable(table, bytes.data(), now->size(), 0, {}, Workers(workers), 0,
                         lineFeedSearch(), nullptr, &known);
      EXPECT_FALSE(growth.happened);
      // A text whose last line feed is gone ends in one more record.
      ASSERT_LE(table.count, single.table.count + 1);
      if (now == &text) {
        ASSERT_EQ(table.count, single.table.count);
        for (std::uint64_t k = 0; k < table.count; ++k) {
          const LineRecord& record = *recordAt(table, k);
          ASSERT_EQ(record.number, k + 1);
          ASSERT_EQ(std::string(record.text(), record.length), single.recordText(k));
        }
      }
      releaseLineTable(table);
    }
  }
}

// A table all of whose record block slots are taken, so that it cannot grow.
struct FullTable {
  std::string bytes;
  LineTable table;
  GrowthFailure growth;

  FullTable(const std::string& text, const CutWorkers& way) : bytes(text + '\0') {
    if (!allocateLineTable(table, 1)) throw std::runtime_error("no line table");
    table.blockCount = kMaxRecordBlocks;
    growth = buildLineTable(table, bytes.data(), text.size(), 0, {}, way.workers, way.parallelFrom);
  }
  FullTable(const FullTable&) = delete;
  FullTable& operator=(const FullTable&) = delete;
  ~FullTable() {
    releaseBulk(table.blocks[0].records, table.blocks[0].capacity * sizeof(LineRecord));
    releaseTableArray(table);
  }
};

TEST(LineTable, WithoutRoomForAllRecordsTheCutInPiecesFailsAsTheCutOnOneThread) {
  std::vector<std::string> texts;
  for (int k = 0; k < 1000; ++k) texts.push_back("line " + std::to_string(k));
  const std::string text = joinLines(texts);
  for (const CutWorkers& way : kCutWays) {
    SCOPED_TRACE(cutWayName(way));
    const FullTable cut(text, way);
    EXPECT_TRUE(cut.growth.happened);
    EXPECT_EQ(cut.growth.error, ENOMEM);
    EXPECT_EQ(cut.table.capacity, 256u);
    ASSERT_EQ(cut.table.count, 255u);
    for (std::uint64_t k = 0; k < cut.table.count; ++k) {
      const LineRecord& record = *recordAt(cut.table, k);
      ASSERT_EQ(record.number, k + 1);
      ASSERT_EQ(std::string(record.text(), record.length), texts[k]);
    }
    EXPECT_EQ(cut.bytes, text + '\0') << "the cut wrote into the text";
  }
}

// A text whose records would be numbered past what a record holds is not
// numbered wrongly: the cut stops at the last number it can give and tells
// so, on one thread and in pieces alike. The test builds start the count
// near that number (TARVEX_FIRST_NUMBER).
TEST(LineTable, ACutThatWouldNumberPast32BitsStopsAndTellsSo) {
#if !defined(TARVEX_FIRST_NUMBER_SWITCH)
  GTEST_SKIP() << "only the test builds can start the count elsewhere";
#else
  std::vector<std::string> texts;
  for (int k = 0; k < 10; ++k) texts.push_back("line " + std::to_string(k));
  const std::string text = joinLines(texts);
  struct Case {
    const char* first;
    bool stops;
  };
  // 4294967286 numbers the tenth line 4294967295; one more and it passes.
  const Case cases[] = {{"4294967286", false}, {"4294967287", true}, {"4294967296", true}};
  for (const Case& c : cases) {
    for (const CutWorkers& way : kCutWays) {
      SCOPED_TRACE(std::string(c.first) + ", " + cutWayName(way));
      ASSERT_EQ(setenv("TARVEX_FIRST_NUMBER", c.first, 1), 0);
      const CutText cut(text, 0, {}, 1, std::nullopt, way);
      unsetenv("TARVEX_FIRST_NUMBER");
      EXPECT_EQ(cut.growth.happened, c.stops);
      EXPECT_EQ(cut.growth.tooManyRecords, c.stops);
      const std::uint64_t first = std::stoull(c.first);
      const std::uint64_t numbered =
          c.stops ? kMostRecordNumber + 1 - std::min(first, kMostRecordNumber + 1) : 10;
      // In pieces nothing is cut when the last record cannot be numbered.
      ASSERT_EQ(cut.table.count, c.stops && way.parallelFrom == 0 ? 0 : numbered);
      for (std::uint64_t k = 0; k < cut.table.count; ++k) {
        EXPECT_EQ(recordAt(cut.table, k)->number, first + k);
        EXPECT_EQ(cut.recordText(k), texts[k]);
      }
    }
  }
#endif
}

TEST(LineTable, TheStartingCapacityIsTheReadShortfallButAtLeast256) {
  LineTable small;
  ASSERT_TRUE(allocateLineTable(small, 3));
  EXPECT_EQ(small.capacity, 256u);
  LineTable large;
  ASSERT_TRUE(allocateLineTable(large, 5000));
  EXPECT_EQ(large.capacity, 5000u);
}

struct LineCountCase {
  const char* name;
  std::optional<std::string> value;
  std::uint64_t expected;
};

TEST(RecordLineCount, TheValueIsReadAsADecimalNumberAndBelowTwoIsOff) {
  const std::vector<LineCountCase> cases = {
      {"option not given", std::nullopt, 0},
      {"2", "2", 2},
      {"3", "3", 3},
      {"12", "12", 12},
      {"1 is off", "1", 0},
      {"0 is off", "0", 0},
      {"a negative number is off", "-3", 0},
      {"no digits is off", "abc", 0},
      {"empty text is off", "", 0},
      {"leading blanks", "  4", 4},
      {"a plus sign", "+5", 5},
      {"reading stops at the first non-digit", "7x2", 7},
  };
  for (const LineCountCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string_view> value =
        c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
    EXPECT_EQ(recordLineCount(value), c.expected);
  }
}

}  // namespace
