/*
 * Runs readSmallFile on regular files, pipes, a directory, a missing name and a /proc entry, and
 * compares the outcome, the error and the bytes. Each table row makes one call with a fresh block.
 * After a successful read the text lies in that block behind the reserved bytes, with a zero byte
 * after it; after a failure the block holds nothing. The second test varies the limit, which binds
 * streams at all times but regular files only on request.
 */
#include "platform/small_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "platform/memory.hpp"
#include "support/scratch_directory.hpp"

namespace {

void writeFile(const std::string& path, const std::string& bytes) {
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before anyone reads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A pipe that holds `bytes` and whose writing end is closed, named as the
// shell names one it hands to a program ("/dev/fd/N").
struct FilledPipe {
  // -1 marks an end that is not open, so the destructor does not close it.
  int ends[2] = {-1, -1};
  explicit FilledPipe(const std::string& bytes) {
    if (pipe(ends) != 0) return;
    // Nobody reads yet, so the bytes must fit in the pipe's own buffer; a longer text would block
    // here for good.
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The reader meets the end of the stream only once no writing end is open.
    close(ends[1]);
    ends[1] = -1;
  }
  // A copy would close the same descriptor a second time.
  FilledPipe(const FilledPipe&) = delete;
  FilledPipe& operator=(const FilledPipe&) = delete;
  ~FilledPipe() {
    if (ends[0] >= 0) close(ends[0]);
  }
  // The name holds only while this object lives, because it refers to the open descriptor by
  // number.
  std::string name() const { return "/dev/fd/" + std::to_string(ends[0]); }
};

struct ReadCase {
  const char* what;
  std::string name;
  // Bytes kept free in front of the text, expected to be zero.
  std::uint64_t reserve;
  SmallFileRead outcome;
  // The errno value expected with a failure, 0 with a read.
  int error;
  std::string text;  // of a file read; "" = empty
  // Set where the contents cannot be known in full, so that only their start is compared.
  bool textIsPrefix;
};

}  // namespace

TEST(SmallFile, ReadsEveryKindOfFileWholeOrSaysWhyNot) {
  ScratchDirectory scratch;
  writeFile(scratch / "regular", "first\r\nsecond\n");
  writeFile(scratch / "empty", "");
  const FilledPipe piped("from a pipe\n");
  ASSERT_GE(piped.ends[0], 0);
  const std::vector<ReadCase> cases = {
      {"a regular file", scratch / "regular", 0, SmallFileRead::read, 0, "first\r\nsecond\n",
       false},
      {"a regular file behind a reserve", scratch / "regular", 1, SmallFileRead::read, 0,
       "first\r\nsecond\n", false},
      {"an empty file", scratch / "empty", 0, SmallFileRead::read, 0, "", false},
      {"a pipe", piped.name(), 1, SmallFileRead::read, 0, "from a pipe\n", false},
      {"a directory", scratch.path, 0, SmallFileRead::openFailed, EISDIR, "", false},
      {"a missing file", scratch / "missing", 0, SmallFileRead::openFailed, ENOENT, "", false},
      // Reports a size of 0 and has contents all the same.
      {"a file of /proc", "/proc/self/status", 0, SmallFileRead::read, 0, "Name:", true},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bulk block;
    SmallFileLimits limits;
    limits.reserve = c.reserve;
    const SmallFileOutcome outcome = readSmallFile(c.name.c_str(), block, limits);
    ASSERT_EQ(outcome.what, c.outcome);
    EXPECT_EQ(outcome.error, c.error);
    if (outcome.what != SmallFileRead::read) {
      // A failed read leaves no memory behind in the caller's block.
      EXPECT_EQ(block.block, nullptr);
      continue;
    }
    ASSERT_NE(block.block, nullptr);
    EXPECT_EQ(outcome.text, block.as<char>() + c.reserve);
    // The pipe's row needs 1 reserved byte, 12 of text and 1 zero byte, so at least 14.
    ASSERT_GE(block.bytes, c.reserve + outcome.size + 1) << "room for the zero byte behind";
    for (std::uint64_t i = 0; i < c.reserve; ++i) EXPECT_EQ(block.as<char>()[i], '\0');
    EXPECT_EQ(outcome.text[outcome.size], '\0');
    const std::string text(outcome.text, outcome.size);
    if (c.textIsPrefix) {
      EXPECT_EQ(text.substr(0, c.text.size()), c.text);
      // More than the prefix must arrive, which shows that the reported size of 0 did not end the
      // read.
      EXPECT_GT(text.size(), c.text.size());
    } else {
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST(SmallFile, TakesNoMoreThanItsLimitWhereAsked) {
  ScratchDirectory scratch;
  const std::string bytes(100, 'x');
  writeFile(scratch / "hundred", bytes);
  struct LimitCase {
    const char* what;
    bool pipe;
    std::uint64_t limit;
    bool sizeWithinLimit;
    SmallFileRead outcome;
  };
  // The zero byte behind the text counts against the limit: 100 bytes pass with a limit of 101 and
  // fail with 100. Without sizeWithinLimit a regular file is read even past a limit of 10, while a
  // pipe is refused at 50.
  const std::vector<LimitCase> cases = {
      {"a regular file of any size by default", false, 10, false, SmallFileRead::read},
      {"a regular file whose size must fit", false, 10, true, SmallFileRead::noBuffer},
      {"a regular file that fits with its zero byte", false, 101, true, SmallFileRead::read},
      {"a regular file without room for its zero byte", false, 100, true, SmallFileRead::noBuffer},
      {"a stream beyond the limit", true, 50, false, SmallFileRead::noBuffer},
      {"a stream within the limit", true, 101, false, SmallFileRead::read},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, since reading a pipe uses up its bytes.
    const FilledPipe piped(bytes);
    const std::string name = c.pipe ? piped.name() : scratch / "hundred";
    Bulk block;
    SmallFileLimits limits;
    limits.limit = c.limit;
    limits.sizeWithinLimit = c.sizeWithinLimit;
    const SmallFileOutcome outcome = readSmallFile(name.c_str(), block, limits);
    ASSERT_EQ(outcome.what, c.outcome);
    if (outcome.what == SmallFileRead::read) {
      EXPECT_EQ(std::string(outcome.text, outcome.size), bytes);
    } else {
      // A refused stream may already have been read in part, yet the block must come back empty.
      EXPECT_EQ(block.block, nullptr);
    }
  }
}
