// Cuts arbitrary text into a line table under every grouping. Input layout:
//   byte 0      grouping: bit 0 "/M", bit 1 "/M:", (byte >> 2) % 5 the "/M#:" count
//   bytes 1, 2  header offset, little-endian, taken modulo (text size + 1)
//   the rest    the text, in a buffer with one zero byte behind it
// The records must lie inside the text, be numbered 1 to count and cover the
// text from the header offset on, in order; with one grouping or none, the
// cut leaves the text as it was.
// Without grouping, the cut in pieces on several threads must leave the same
// records and bytes as the cut on one thread, and a cut that leaves out the
// carriage returns before line feeds the records of a copy without them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.hpp"
#include "input/line_table.hpp"
#include "platform/reading_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader reader(data, size);
  const std::uint8_t choice = reader.byte();
  const std::uint16_t offsetChoice = reader.word();
  const Grouping grouping = fuzz::groupingFrom(choice);

  const std::uint8_t* original = reader.rest();
  const std::uint64_t L = reader.left();
  const std::uint64_t H = offsetChoice % (L + 1);
  auto buffer = fuzz::copyWithZeros(original, reader.left());
  char* const bytes = buffer.get();

  LineTable table;
  FUZZ_CHECK(allocateLineTable(table, 0));
  const GrowthFailure failure = buildLineTable(table, bytes, L, H, grouping);
  FUZZ_CHECK(!failure.happened);

  const bool counted = grouping.lineCount >= 2;
  const int groupings =
      (grouping.paragraphs ? 1 : 0) + (grouping.doubleSpaced ? 1 : 0) + (counted ? 1 : 0);
  const bool plain = !grouping.paragraphs && !grouping.doubleSpaced && !counted;

  if (H + 1 >= L) {
    FUZZ_CHECK(table.count == 0);  // fewer than two bytes after the header
  } else {
    FUZZ_CHECK(table.count >= 1);
  }
  FUZZ_CHECK(bytes[L] == '\0');

  std::uint64_t expectedStart = H;
  for (std::uint64_t i = 0; i < table.count; ++i) {
    const LineRecord* record = recordAt(table, i);
    FUZZ_CHECK(record != nullptr);
    FUZZ_CHECK(record->number == i + 1);
    FUZZ_CHECK(record->text() >= bytes && record->text() <= bytes + L);
    const std::uint64_t start = static_cast<std::uint64_t>(record->text() - bytes);
    FUZZ_CHECK(start == expectedStart);  // right behind the previous record's end
    FUZZ_CHECK(record->length <= L - start);
    const std::uint64_t end = start + record->length;  // the terminating byte

    const bool last = i + 1 == table.count;
    if (last) {
      // The last record reaches the end of the text, or the text's last byte
      // is its terminator.
      FUZZ_CHECK(end == L || end + 1 == L);
    } else {
      FUZZ_CHECK(end + 1 < L);
    }
    // Where a line feed ends the record (always, except behind "/M:", which
    // consumes the byte after a line), the terminator was a line feed.
    if (end < L && !grouping.doubleSpaced) FUZZ_CHECK(original[end] == '\n');
    // "/M" alone: the record ends with an empty line, unless it is the last.
    if (grouping.paragraphs && groupings == 1 && end < L) {
      FUZZ_CHECK(end > start && original[end - 1] == '\n');
    }
    // One grouping or none: the record's own bytes are left as they were.
    if (groupings <= 1 && record->length > 0) {
      FUZZ_CHECK(std::memcmp(record->text(), original + start,
                             static_cast<std::size_t>(record->length)) == 0);
    }
    // No grouping: a record is exactly one line.
    if (plain && record->length > 0) {
      FUZZ_CHECK(std::memchr(record->text(), '\n', static_cast<std::size_t>(record->length)) ==
                 nullptr);
    }
    expectedStart = end + 1;
  }

  if (groupings <= 1) FUZZ_CHECK(L == 0 || std::memcmp(bytes, original, L) == 0);

  if (plain) {
    for (const unsigned workers : {1u, 2u, 8u}) {
      auto piecesBuffer = fuzz::copyWithZeros(original, L);
      char* const piecesBytes = piecesBuffer.get();
      LineTable pieces;
      FUZZ_CHECK(allocateLineTable(pieces, 0));
      FUZZ_CHECK(!buildLineTable(pieces, piecesBytes, L, H, grouping, workers, 0).happened);
      FUZZ_CHECK(pieces.count == table.count);
      // "/M#:1" counts as plain here but is cut in order.
      FUZZ_CHECK(pieces.inOrder != nullptr || H + 1 >= L || grouping.lineCount != 0);
      for (std::uint64_t i = 0; i < table.count; ++i) {
        const LineRecord* a = recordAt(pieces, i);
        const LineRecord* b = recordAt(table, i);
        FUZZ_CHECK(a->number == b->number && a->mark == b->mark && a->length == b->length);
        FUZZ_CHECK(a->text() - piecesBytes == b->text() - bytes);
      }
      FUZZ_CHECK(std::memcmp(piecesBytes, bytes, L + 1) == 0);
      fuzz::releaseLineTable(pieces);
    }
  }

  // Without grouping, a cut that leaves out the carriage return before each
  // line feed (a mapped text) gives the records of the text with those
  // carriage returns dropped, as the text mode drops them from a copy.
  if (plain && grouping.lineCount == 0 && H == 0) {
    auto droppedBuffer = fuzz::copyWithZeros(original, L);
    char* const dropped = droppedBuffer.get();
    const std::uint64_t D = dropCarriageReturns(dropped, L);
    dropped[D] = '\0';
    if (D >= 2) {
      LineTable expected;
      FUZZ_CHECK(allocateLineTable(expected, 0));
      FUZZ_CHECK(!buildLineTable(expected, dropped, D, 0, grouping).happened);
      for (const unsigned workers : {0u, 1u, 2u, 8u}) {
        auto rawBuffer = fuzz::copyWithZeros(original, L);
        LineTable cut;
        FUZZ_CHECK(allocateLineTable(cut, 0));
        FUZZ_CHECK(!buildLineTable(cut, rawBuffer.get(), L, 0, grouping, workers == 0 ? 1 : workers,
                                   workers == 0 ? kParallelCutBytes : 0, lineFeedSearch(), nullptr,
                                   nullptr, true)
                        .happened);
        FUZZ_CHECK(cut.count == expected.count);
        for (std::uint64_t i = 0; i < cut.count; ++i) {
          const LineRecord* a = recordAt(cut, i);
          const LineRecord* b = recordAt(expected, i);
          FUZZ_CHECK(a->number == b->number && a->length == b->length);
          FUZZ_CHECK(a->length == 0 ||
                     std::memcmp(a->text(), b->text(), static_cast<std::size_t>(a->length)) == 0);
        }
        fuzz::releaseLineTable(cut);
      }
      fuzz::releaseLineTable(expected);
    }
  }

  fuzz::releaseLineTable(table);
  return 0;
}
