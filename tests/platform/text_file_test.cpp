#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text_file.hpp"
#include "support/scratch_directory.hpp"

namespace {

std::string readBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// `count` bytes of a pattern that changes with `seed`, without line feeds.
std::string pattern(std::size_t count, char seed) {
  std::string bytes(count, ' ');
  for (std::size_t k = 0; k < count; ++k)
    bytes[k] = static_cast<char>('a' + (static_cast<std::size_t>(seed) + k) % 26);
  return bytes;
}

// Texts formatted in memory and appended to a file land in their order,
// behind and before what the file's buffer holds: short ones through the
// buffer, long ones (also those that outgrew their own buffer) straight
// from where they lie.
TEST(TextFile, TextsInMemoryAppendInTheirOrder) {
  const std::vector<std::size_t> sizes = {
      0,
      10,
      kDirectWriteFrom - 1,
      kDirectWriteFrom,
      kTextFileBuffer - 3,
      kTextFileBuffer + kTextFileBuffer / 2,
      3 * kTextFileBuffer + 7,
  };
  const std::string path = makeScratchFile("tarvex-text-file");
  ASSERT_FALSE(path.empty());
  TextFile file;
  ASSERT_TRUE(createTextFile(file, path.c_str()));
  std::string expected;
  std::string spilled;
  TextFile text;
  openMemoryText(text, spilled);
  char seed = 0;
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    // Some bytes in the file's buffer before the text.
    const std::string before = pattern(5, seed++);
    writeRaw(file, before.data(), before.size());
    expected += before;
    clearMemoryText(text);
    const std::string body = pattern(size, seed++);
    writeRaw(text, body.data(), body.size());
    writeMemoryText(file, text);
    expected += body;
  }
  writeLineEnd(file);
  expected += "\r\n";
  ASSERT_TRUE(closeTextFile(file));
  EXPECT_TRUE(readBack(path) == expected);
  unlink(path.c_str());
}

// A text in memory appended to another keeps its bytes, also a long one.
TEST(TextFile, ATextInMemoryAppendsToAnother) {
  std::string outerSpilled;
  TextFile outer;
  openMemoryText(outer, outerSpilled);
  std::string innerSpilled;
  TextFile inner;
  openMemoryText(inner, innerSpilled);
  const std::string body = pattern(2 * kTextFileBuffer + 11, 3);
  writeRaw(inner, body.data(), body.size());
  writeRaw(outer, "x", 1);
  writeMemoryText(outer, inner);
  flushTextFile(outer);
  EXPECT_TRUE(outerSpilled == "x" + body);
}

}  // namespace
