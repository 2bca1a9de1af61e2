// Helpers shared by the fuzz targets: a check that stops the run with a
// readable reason, a reader for the bytes of one input, and the release of
// line tables and class lists, whose memory the program itself keeps until
// the process ends.
#ifndef FUZZ_FUZZ_SUPPORT_HPP
#define FUZZ_FUZZ_SUPPORT_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compare/classification.hpp"
#include "input/line_table.hpp"
#include "platform/memory.hpp"

namespace fuzz {

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

// Takes bytes from the front of the fuzz input; past its end every byte is 0.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t word() {
    const auto low = byte();
    const auto high = byte();
    return static_cast<std::uint16_t>(low | (high << 8));
  }
  std::size_t left() const { return size_ - at_; }
  const std::uint8_t* rest() const { return data_ + at_; }
  void skip(std::size_t count) { at_ += count < left() ? count : left(); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A heap copy of `size` bytes with `extra` zero bytes behind them, exactly as
// large as that, so that the address sanitizer sees any access past it.
inline std::unique_ptr<char[]> copyWithZeros(const std::uint8_t* data, std::size_t size,
                                             std::size_t extra = 1) {
  std::unique_ptr<char[]> copy(new char[size + extra]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  std::memset(copy.get() + size, 0, extra);
  return copy;
}

inline void releaseLineTable(LineTable& table) {
  for (int i = 0; i < table.blockCount; ++i) {
    releaseBulk(table.blocks[i].records, table.blocks[i].capacity * sizeof(LineRecord));
    table.blocks[i] = RecordBlock{};
  }
  table.blockCount = 0;
  if (table.records != nullptr) releaseTableArray(table);
  table.count = 0;
}

// The grouping options chosen by one input byte: bit 0 "/M", bit 1 "/M:",
// the rest a "/M#:" count of 0 to 4.
inline Grouping groupingFrom(std::uint8_t choice) {
  Grouping grouping;
  grouping.paragraphs = (choice & 1) != 0;
  grouping.doubleSpaced = (choice & 2) != 0;
  grouping.lineCount = static_cast<std::uint64_t>((choice >> 2) % 5);
  return grouping;
}

// A text of up to `limit` - 1 bytes taken from `reader`, its length first.
inline std::string valueText(ByteReader& reader, std::size_t limit) {
  std::size_t length = reader.byte() % limit;
  std::string text;
  while (length-- > 0 && reader.left() > 0) text += static_cast<char>(reader.byte());
  return text;
}

// Appends the options that take a value and are quoted with a blank behind
// their colon ("/HE: " value ...), each whose bit of `valued` is set (bits 0
// to 5), with a value of up to three bytes taken from `reader`.
inline void appendValuedOptions(ByteReader& reader, unsigned valued,
                                std::vector<std::string>& arguments) {
  static constexpr const char* kValued[] = {"/HE: ", "/HEL: ", "/KB: ", "/KE: ", "/KL: ", "/KR: "};
  for (int k = 0; k < 6; ++k) {
    if ((valued & (1u << k)) == 0) continue;
    arguments.push_back(kValued[k]);
    arguments.push_back(valueText(reader, 4).c_str());  // an argument ends at a zero byte
  }
}

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::fail(#condition, __FILE__, __LINE__))

#endif  // FUZZ_FUZZ_SUPPORT_HPP
