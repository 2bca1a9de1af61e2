#include "platform/reading_file.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/memory.hpp"
#include "support/scratch_directory.hpp"

namespace {

struct FactsCase {
  std::size_t length;
  std::size_t at;  // where the byte goes
};

std::string writeTemporary(const std::string& bytes) {
  const std::string path = makeScratchFile("tarvex-read");
  EXPECT_FALSE(path.empty());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  out.close();
  EXPECT_TRUE(out.good()) << path;
  return path;
}

}  // namespace

TEST(ByteScan, FindsEachKindWhereverItStands) {
  // Positions around the 16-byte lanes, the 64-byte blocks, the 4096-byte
  // stretches and the bytewise tail.
  const FactsCase cases[] = {{1, 0},       {15, 14},     {63, 62},     {64, 0},   {64, 63},
                             {65, 64},     {4095, 4094}, {4096, 4095}, {4096, 0}, {4160, 4100},
                             {9000, 8999}, {9000, 4096}, {12345, 8191}};
  for (const FactsCase& c : cases) {
    for (const char kind : {'\r', '\x1A', '\0'}) {
      std::string bytes(c.length, 'x');
      bytes[c.at] = kind;
      const ByteFacts facts = scanBytes(bytes.data(), bytes.size());
      EXPECT_EQ(facts.carriageReturn, kind == '\r') << c.length << " " << c.at;
      EXPECT_EQ(facts.ctrlZ, kind == '\x1A') << c.length << " " << c.at;
      EXPECT_EQ(facts.zeroByte, kind == '\0') << c.length << " " << c.at;
    }
  }
  const ByteFacts none = scanBytes("plain text\n", 11);
  EXPECT_FALSE(none.carriageReturn || none.ctrlZ || none.zeroByte);
  const ByteFacts empty = scanBytes("", 0);
  EXPECT_FALSE(empty.carriageReturn || empty.ctrlZ || empty.zeroByte);
}

TEST(ReadAndScan, PiecesOnSeveralWorkersGiveTheFileAndItsFacts) {
  std::mt19937 random(7);
  std::string bytes(300000, '\0');
  for (char& b : bytes) b = static_cast<char>('a' + random() % 26);
  bytes[250001] = '\r';
  const std::string path = writeTemporary(bytes);
  for (const unsigned workers : {1u, 4u}) {
    for (const std::uint64_t piece : {std::uint64_t{4096}, std::uint64_t{65536}, kReadPieceBytes}) {
      ReadingFile file;
      ASSERT_TRUE(openForReading(file, path.c_str()));
      std::vector<char> buffer(bytes.size() + 1, '\x7F');
      ByteFacts facts;
      const std::int64_t got =
          readAndScan(file, buffer.data(), bytes.size(), workers, facts, piece);
      ASSERT_EQ(got, static_cast<std::int64_t>(bytes.size())) << workers << " " << piece;
      EXPECT_EQ(std::string(buffer.data(), bytes.size()), bytes) << workers << " " << piece;
      EXPECT_TRUE(facts.carriageReturn);
      EXPECT_FALSE(facts.ctrlZ || facts.zeroByte);
    }
  }
  std::remove(path.c_str());
}

TEST(ReadAndScan, AFileShorterThanExpectedEndsAtItsEndWithZerosBehind) {
  // The file shrank after its size was taken: the text ends where the file
  // ends, and a later piece that read nothing leaves nothing behind.
  const std::string bytes(10000, 'q');
  const std::string path = writeTemporary(bytes);
  ReadingFile file;
  ASSERT_TRUE(openForReading(file, path.c_str()));
  std::vector<char> buffer(40000, '\x7F');
  ByteFacts facts;
  const std::int64_t got = readAndScan(file, buffer.data(), buffer.size(), 3, facts, 4096);
  ASSERT_EQ(got, 10000);
  EXPECT_EQ(std::string(buffer.data(), 10000), bytes);
  EXPECT_EQ(std::string(buffer.data() + 10000, 30000), std::string(30000, '\0'));
  EXPECT_FALSE(facts.carriageReturn || facts.ctrlZ || facts.zeroByte);
  std::remove(path.c_str());
}

TEST(ReadOnToEnd, ReadsWhatAFileHoldsBeyondTheSizeItWasTakenAt) {
  // The file grew after its size was taken: the bytes up to that size are
  // in the block, the rest is read on into it, growing it past the one zero
  // byte behind the old size. The reserved front bytes stay in front.
  struct Case {
    std::size_t fileBytes;
    std::size_t knownBytes;  // read before
    std::uint64_t reserve;
  };
  const Case cases[] = {{10, 10, 0}, {10, 4, 0}, {200000, 1000, 1}, {5, 0, 1}, {3 << 20, 100, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileBytes);
    std::string bytes(c.fileBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    const std::string path = writeTemporary(bytes);
    ReadingFile file;
    ASSERT_TRUE(openForReading(file, path.c_str()));
    StreamContents contents;
    contents.capacity = c.reserve + c.knownBytes + 1;
    contents.bytes = static_cast<char*>(allocateBulk(contents.capacity));
    ASSERT_NE(contents.bytes, nullptr);
    ASSERT_EQ(readUpTo(file, contents.bytes + c.reserve, c.knownBytes),
              static_cast<std::int64_t>(c.knownBytes));
    contents.size = c.knownBytes;
    const std::int64_t more = readOnToEnd(file, contents, c.reserve, std::uint64_t{1} << 30);
    ASSERT_EQ(more, static_cast<std::int64_t>(c.fileBytes - c.knownBytes));
    ASSERT_EQ(contents.size, c.fileBytes);
    ASSERT_GT(contents.capacity, c.reserve + c.fileBytes);
    EXPECT_EQ(std::string(contents.bytes + c.reserve, c.fileBytes), bytes);
    EXPECT_EQ(contents.bytes[c.reserve + c.fileBytes], '\0');
    if (c.reserve > 0) {
      EXPECT_EQ(contents.bytes[0], '\0');
    }
    releaseBulk(contents.bytes, contents.capacity);
    std::remove(path.c_str());
  }
}

TEST(ReadOnToEnd, AFileBeyondTheLimitFailsWithNoMemory) {
  const std::string path = writeTemporary(std::string(100000, 'z'));
  for (const std::uint64_t limit : {std::uint64_t{100000}, std::uint64_t{65536}}) {
    ReadingFile file;
    ASSERT_TRUE(openForReading(file, path.c_str()));
    errno = 0;
    const StreamContents contents = readStreamToEnd(file, 0, limit);
    EXPECT_FALSE(contents.ok) << limit;
    EXPECT_EQ(errno, ENOMEM) << limit;
    EXPECT_EQ(contents.bytes, nullptr);
  }
  // One byte more than the file is enough: the zero byte behind it.
  ReadingFile file;
  ASSERT_TRUE(openForReading(file, path.c_str()));
  StreamContents contents = readStreamToEnd(file, 0, 100001);
  ASSERT_TRUE(contents.ok);
  EXPECT_EQ(contents.size, 100000u);
  releaseBulk(contents.bytes, contents.capacity);
  std::remove(path.c_str());
}

// Kept when it outgrows: the block holds every byte read so far, and the
// file goes on right behind them.
TEST(ReadOnToEnd, AStreamBeyondTheLimitCanKeepWhatItRead) {
  std::string bytes(300000, 'z');
  for (std::size_t k = 0; k < bytes.size(); k += 7) bytes[k] = static_cast<char>('a' + k % 26);
  const std::string path = writeTemporary(bytes);
  for (const std::uint64_t limit : {std::uint64_t{100000}, std::uint64_t{65536}}) {
    ReadingFile file;
    ASSERT_TRUE(openForReading(file, path.c_str()));
    StreamContents contents = readStreamToEnd(file, 0, limit, true);
    EXPECT_FALSE(contents.ok) << limit;
    ASSERT_TRUE(contents.outgrown) << limit;
    EXPECT_EQ(contents.size, limit - 1);
    std::string all(contents.bytes, contents.size);
    std::string rest(bytes.size(), '\0');
    const std::int64_t more = readUpTo(file, rest.data(), rest.size());
    ASSERT_GE(more, 0);
    all.append(rest.data(), static_cast<std::size_t>(more));
    EXPECT_EQ(all, bytes) << limit;
    releaseBulk(contents.bytes, contents.capacity);
  }
  // A stream that ends before the block is full has not outgrown it.
  ReadingFile file;
  ASSERT_TRUE(openForReading(file, path.c_str()));
  StreamContents contents = readStreamToEnd(file, 0, bytes.size() + 2, true);
  EXPECT_TRUE(contents.ok);
  EXPECT_FALSE(contents.outgrown);
  releaseBulk(contents.bytes, contents.capacity);
  std::remove(path.c_str());
}

// The count that decides whether a run fits in memory, by a read of its own
// and by the read that loads the file: line feeds around the 16-byte lanes,
// the counters' 255 rounds, the 1 MiB reads, the 2 MiB and 16 MiB pieces of
// the workers, on one worker and on three.
TEST(CountLineFeeds, CountsEveryLineFeedOfTheFileInPiecesOrNot) {
  std::mt19937 random(7);
  const std::size_t lengths[] = {0,
                                 1,
                                 15,
                                 16,
                                 17,
                                 4080,
                                 4081,
                                 4097,
                                 1 << 20,
                                 (1 << 20) + 5,
                                 (std::size_t{16} << 20) + 33,
                                 (std::size_t{40} << 20) + 1};
  for (const std::size_t length : lengths) {
    std::string bytes(length, 'x');
    // Dense line feeds in some files (a counter fills up), sparse in others.
    const unsigned every = length % 2 == 0 ? 2 : 61;
    for (std::size_t i = 0; i < length; ++i) {
      if (random() % every == 0) bytes[i] = '\n';
    }
    if (length > 0) bytes[length - 1] = '\n';
    const std::uint64_t expected =
        static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    const std::string name = writeTemporary(bytes);
    for (const unsigned workers : {1u, 3u}) {
      SCOPED_TRACE(std::to_string(length) + " bytes on " + std::to_string(workers) + " workers");
      const std::optional<std::uint64_t> counted = countLineFeeds(name.c_str(), Workers(workers));
      ASSERT_TRUE(counted.has_value());
      EXPECT_EQ(*counted, expected);
      ReadingFile file;
      ASSERT_TRUE(openForReading(file, name.c_str()));
      std::vector<char> buffer(length + 1);
      ByteFacts facts;
      std::uint64_t whileRead = 0;
      ASSERT_EQ(readAndScan(file, buffer.data(), length, Workers(workers), facts, kReadPieceBytes,
                            &whileRead),
                static_cast<std::int64_t>(length));
      EXPECT_EQ(whileRead, expected) << "counted while read";
    }
    std::remove(name.c_str());
  }
  EXPECT_FALSE(countLineFeeds("/nonexistent/tarvex-count", Workers(2)).has_value());
}

// A pipe read ahead hands on its bytes as they come; a run that stops
// early, while the pipe's writer stays silent, is not held until it writes.
TEST(StreamReadAhead, HandsOnAPipesBytesAndStopsWhileThePipeIsSilent) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ReadingFile file;
  file.fd = ends[0];
  const std::string text = "one\r\ntwo\n";
  ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  auto ahead = std::make_unique<StreamReadAhead>();
  ASSERT_TRUE(startReadAhead(*ahead, file, 1 << 16));
  std::string got(text.size(), '\0');
  ByteFacts facts;
  ASSERT_EQ(takeReadAhead(*ahead, got.data(), got.size(), Workers(2), facts),
            static_cast<std::int64_t>(text.size()));
  EXPECT_EQ(got, text);
  EXPECT_TRUE(facts.carriageReturn);
  EXPECT_FALSE(facts.ctrlZ);
  EXPECT_FALSE(facts.zeroByte);

  // The writer stays open and writes nothing more.
  std::future<void> stopped = std::async(std::launch::async, [&ahead] { ahead.reset(); });
  const bool ended = stopped.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  close(ends[1]);  // lets a thread that still waits go on, so that the test ends
  stopped.wait();
  EXPECT_TRUE(ended) << "the read-ahead waited for the silent pipe";
}
