#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/file_loading.hpp"
#include "platform/reading_file.hpp"

namespace {

struct CtrlZCase {
  const char* name;
  std::string bytes;
  std::uint64_t count;  // bytes searched
  std::uint64_t expectedCount;
  std::string expectedBytes;  // the buffer afterwards
};

TEST(CutAtCtrlZ, TheFirstCtrlZBecomesAZeroByteAndShortensTheCountOnlyAsTheLastByte) {
  const std::vector<CtrlZCase> cases = {
      {"no Ctrl-Z", "ab\ncd\n", 6, 6, "ab\ncd\n"},
      {"Ctrl-Z as the last byte", "ab\n\x1A", 4, 3, std::string("ab\n\0", 4)},
      {"Ctrl-Z in the middle keeps the bytes after it in the count",
       "ab\x1A"
       "cd\n",
       6, 6, std::string("ab\0cd\n", 6)},
      {"Ctrl-Z right before the last byte", "ab\x1A\n", 4, 4, std::string("ab\0\n", 4)},
      {"only the first of two, which is not the last byte",
       "a\x1A"
       "b\x1A",
       4, 4, std::string("a\0b\x1A", 4)},
      {"Ctrl-Z as the first byte",
       "\x1A"
       "ab",
       3, 3, std::string("\0ab", 3)},
      {"a Ctrl-Z behind the count is not looked at", "ab\x1A", 2, 2, "ab\x1A"},
      {"the last counted byte, with more bytes behind the count",
       "ab\x1A"
       "c",
       3, 2, std::string("ab\0c", 4)},
      {"count 0", "\x1A", 0, 0, "\x1A"},
      {"a lone Ctrl-Z", "\x1A", 1, 0, std::string("\0", 1)},
  };
  for (const CtrlZCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer = c.bytes;
    EXPECT_EQ(cutAtCtrlZ(buffer.data(), c.count), c.expectedCount);
    EXPECT_EQ(buffer, c.expectedBytes);
  }
}

struct CarriageReturnCase {
  const char* name;
  std::string bytes;
  std::string expected;
};

TEST(DropCarriageReturns, OnlyACarriageReturnRightBeforeALineFeedGoes) {
  const std::vector<CarriageReturnCase> cases = {
      {"empty text", "", ""},
      {"no carriage return", "ab\ncd", "ab\ncd"},
      {"CR LF line ends", "a\r\nb\r\n", "a\nb\n"},
      {"a lone carriage return stays", "a\rb\n", "a\rb\n"},
      {"a carriage return as the last byte stays", "ab\r", "ab\r"},
      {"two carriage returns before a line feed: one stays", "a\r\r\nb", "a\r\nb"},
      {"CR LF at the very start", "\r\nx", "\nx"},
      {"empty lines with CR LF", "\r\n\r\n\r\n", "\n\n\n"},
      {"line feed before carriage return is no pair", "a\n\rb", "a\n\rb"},
      {"mixed ends", "a\r\nb\nc\rd\r\n", "a\nb\nc\rd\n"},
  };
  for (const CarriageReturnCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buffer = c.bytes;
    const std::uint64_t count = dropCarriageReturns(buffer.data(), buffer.size());
    EXPECT_EQ(buffer.substr(0, count), c.expected);
  }
}

}  // namespace
