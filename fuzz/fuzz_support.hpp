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
#include <string_view>
#include <vector>

#include "classification/classification.hpp"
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

// The input of the targets that run the program on two texts with global
// options and switch groups, as their layouts give it:
//   byte 0      flags, each given as an option with a name of its own behind
//               it: bit 0 "/M", 1 "/DT", 2 "/DS", 3 "/DL", 4 "/HE", 5 "/HR1",
//               6 "/HR2", 7 "/M:" (with a value)
//   byte 1      options with a value of the input: bit 0 "/HE:", 1 "/HEL:",
//               2 "/KB:", 3 "/KE:", 4 "/KL:", 5 "/KR:", 6 "/i" with an insert
//               file, 7 "/HRF1" and "/HRF2" with header files
//   byte 2      bits 0-2 the "/M#:" count (0 = not given), bits 3-4 the number
//               of switch groups less one, bits 5-7 the target's own
//   then        the switch groups, in the target's own way
//   then        per value option in the order above: a length byte (% 4, for
//               the insert text % 8) and that many bytes
//   then        two bytes: the reference text's size, modulo (rest + 1)
//   the rest    the reference text, then the new text
struct RunChoices {
  std::uint8_t flags = 0;
  std::uint8_t valued = 0;
  std::uint8_t counts = 0;
  int groupCount() const { return 1 + ((counts >> 3) & 3); }
  unsigned own() const { return counts >> 5; }
  bool insertGiven() const { return (valued & 0x40) != 0; }
  bool headerFiles() const { return (valued & 0x80) != 0; }
};

inline RunChoices readRunChoices(ByteReader& reader) {
  RunChoices choices;
  choices.flags = reader.byte();
  choices.valued = reader.byte();
  choices.counts = reader.byte();
  return choices;
}

// The result-file names given with the flags and switch groups: r1, r2, ...
struct PairedNames {
  int count = 0;
  std::string next() { return name(++count); }
  // Appended rather than added: g++ 12 takes "r" + a string for an
  // overlapping copy (a false -Wrestrict).
  static std::string name(int k) {
    std::string text = "r";
    return text.append(std::to_string(k));
  }
};

// Appends the global options of the choices to "tarvex ref new" (a flag
// counts as a switch group too, so a name of its own keeps the pairing of
// the later groups), taking the values from `reader`; an insert text, when
// chosen, goes to `insertText` and its option names the file "ins", the
// header files are "h1" and "h2".
inline void appendGlobalOptions(ByteReader& reader, const RunChoices& choices, PairedNames& names,
                                std::vector<std::string>& arguments, std::string& insertText) {
  static constexpr const char* kFlags[] = {"/M", "/DT", "/DS", "/DL", "/HE", "/HR1", "/HR2"};
  for (int k = 0; k < 7; ++k) {
    if ((choices.flags & (1 << k)) == 0) continue;
    arguments.push_back(names.next());
    arguments.push_back(kFlags[k]);
  }
  if ((choices.flags & 0x80) != 0) arguments.insert(arguments.end(), {"/M: ", "x"});
  appendValuedOptions(reader, choices.valued, arguments);
  insertText.clear();
  if (choices.insertGiven()) {
    insertText = valueText(reader, 8);
    arguments.insert(arguments.end(), {"/i", "ins"});
  }
  if (choices.headerFiles()) arguments.insert(arguments.end(), {"/HRF1", "h1", "/HRF2", "h2"});
  if (const int lineCount = choices.counts & 7; lineCount != 0) {
    arguments.insert(arguments.end(), {"/M#: ", std::to_string(lineCount)});
  }
}

// The two texts at the end of the input.
struct TwoTexts {
  std::string_view reference;
  std::string_view newText;
};

inline TwoTexts readTwoTexts(ByteReader& reader) {
  const std::uint16_t split = reader.word();
  const std::size_t referenceSize = split % (reader.left() + 1);
  const std::string_view texts(reinterpret_cast<const char*>(reader.rest()), reader.left());
  return TwoTexts{texts.substr(0, referenceSize), texts.substr(referenceSize)};
}

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::fail(#condition, __FILE__, __LINE__))

#endif  // FUZZ_FUZZ_SUPPORT_HPP
