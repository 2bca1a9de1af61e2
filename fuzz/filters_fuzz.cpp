// Runs the text filters on arbitrary text with keys from the input. Layout:
//   byte 0      bits 0 to 5 switch dropBlocks, dropKeyLines, cutAtKey,
//               dropEmptyLines, tabsToBlanks, squeezeBlanks on; bit 6 picks the
//               new file's order of application instead of the reference file's
//   bytes 1-4   lengths of the begin, end, key-line and line-tail keys (% 8)
//   then        the four keys, one after another
//   the rest    the text, in a buffer with one zero byte behind it
// Every filter must return a count not above the one it got and leave a zero
// byte at the count it returns; the byte filters must leave no trace of what
// they remove.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_support.hpp"
#include "input/text_filters.hpp"
#include "support/block_filter.hpp"

namespace {

enum Filter { blocks, keyLines, tails, emptyLines, tabs, blanks };

constexpr Filter kReferenceOrder[] = {blocks, keyLines, tails, emptyLines, tabs, blanks};
constexpr Filter kNewOrder[] = {emptyLines, tabs, blanks, blocks, keyLines, tails};

bool contains(const char* text, std::uint64_t count, std::string_view what) {
  return what.size() <= count &&
         memmem(text, static_cast<std::size_t>(count), what.data(), what.size()) != nullptr;
}

std::uint64_t countLineFeeds(const char* text, std::uint64_t count) {
  std::uint64_t lineFeeds = 0;
  for (std::uint64_t i = 0; i < count; ++i) lineFeeds += text[i] == '\n' ? 1 : 0;
  return lineFeeds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader reader(data, size);
  const std::uint8_t choice = reader.byte();
  std::size_t keyLengths[4];
  for (auto& length : keyLengths) length = reader.byte() % 8u;
  std::string_view keys[4];
  for (int k = 0; k < 4; ++k) {
    const std::size_t length = keyLengths[k] < reader.left() ? keyLengths[k] : reader.left();
    keys[k] = std::string_view(reinterpret_cast<const char*>(reader.rest()), length);
    reader.skip(length);
  }
  const std::string_view& begin = keys[0];
  const std::string_view& end = keys[1];
  const std::string_view& lineKey = keys[2];
  const std::string_view& tailKey = keys[3];

  std::uint64_t count = reader.left();
  auto buffer = fuzz::copyWithZeros(reader.rest(), reader.left());
  char* const text = buffer.get();

  const Filter* order = (choice & 0x40) != 0 ? kNewOrder : kReferenceOrder;
  for (int step = 0; step < 6; ++step) {
    const Filter filter = order[step];
    if ((choice & (1u << filter)) == 0) continue;
    const std::uint64_t before = count;
    const std::uint64_t lineFeedsBefore = countLineFeeds(text, before);
    switch (filter) {
      case blocks: count = dropBlocks(text, count, begin, end); break;
      case keyLines: count = dropKeyLines(text, count, lineKey); break;
      case tails:
        count = cutAtKey(text, count, tailKey);
        // Lines are cut, never removed; a key without a line feed is gone.
        FUZZ_CHECK(countLineFeeds(text, count) == lineFeedsBefore);
        if (!tailKey.empty() && tailKey.find('\n') == std::string_view::npos) {
          FUZZ_CHECK(!contains(text, count, tailKey));
        }
        break;
      case emptyLines:
        count = dropEmptyLines(text, count);
        FUZZ_CHECK(!contains(text, count, "\n\n"));
        FUZZ_CHECK((countLineFeeds(text, count) == 0) == (lineFeedsBefore == 0));
        break;
      case tabs:
        count = tabsToBlanks(text, count);
        FUZZ_CHECK(count == before);
        FUZZ_CHECK(std::memchr(text, '\t', static_cast<std::size_t>(count)) == nullptr);
        break;
      case blanks:
        count = squeezeBlanks(text, count);
        FUZZ_CHECK(!contains(text, count, "  "));
        break;
    }
    FUZZ_CHECK(count <= before);
    FUZZ_CHECK(text[count] == '\0');
  }
  return 0;
}
