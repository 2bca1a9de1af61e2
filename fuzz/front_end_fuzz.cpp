// The streamed front end against the loaded one: one text goes through the
// text-mode rules, the filters of a file's role, the header search and the
// cut into records as the loaded mode takes it (the whole text in one piece,
// its table cut in order or in pieces on several workers) and as the
// streamed mode takes it (read in pieces of a chosen size). Layout:
//   byte 0      header and grouping: bit 0 "/HE", 1 "/HE:", 2 "/HEL:",
//               3 "/M", 4 "/M:", bits 5-7 the "/M#:" count (0 and 1 = off)
//   byte 1      filters: bit 0 "/KB:", 1 "/KE:", 2 "/KL:", 3 "/KR:", 4 "/DL",
//               5 "/DT", 6 "/DS"; bit 7 the new file's role (else the
//               reference file's)
//   byte 2      bits 0-5 the piece size: 1 to 48 bytes, or from 49 on larger
//               ones (up to about 1 KiB); bit 6 the text as it stands (else
//               every byte is mapped onto the bytes that need care, below);
//               bit 7 the loaded table cut on 3 workers in pieces, whatever
//               its size (only without grouping)
//   then        per key of "/KB:", "/KE:", "/KL:", "/KR:", "/HE:", "/HEL:" in
//               that order: a length byte (% 5) and that many bytes, each
//               mapped onto the bytes that need care
//   the rest    the text as read from the file (at least one byte)
// Both must give the same records (numbers and bytes), the same header (offset and bytes), the same heading text and the
// same zero-byte flag.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "input/file_loading.hpp"
#include "input/front_end.hpp"
#include "input/header_skip.hpp"
#include "input/line_table.hpp"
#include "input/streamed_input.hpp"
#include "input/text_filters.hpp"
#include "input/text_mode.hpp"
#include "platform/memory.hpp"
#include "platform/reading_file.hpp"

namespace {

// The bytes the rules treat apart, with letters that make keys match.
constexpr char kCareful[] = {'a',  'b',  '\n',   '\n', '\n', '\n', ' ', ' ',
                             '\t', '\r', '\x1a', '\0', '#',  '<',  '>', 'E'};

char careful(std::uint8_t byte) { return kCareful[byte % sizeof kCareful]; }

struct Record {
  std::uint64_t number = 0;
  std::string bytes;  // its `length` bytes
  bool operator==(const Record&) const = default;
};

// What the front end of the file leaves.
struct Front {
  std::vector<Record> records;
  std::uint64_t headerOffset = 0;
  std::string header;
  // What a result's heading shows: the header, or else the first record up
  // to its first zero byte.
  std::string heading;
  bool zeroBytesInside = false;
};

std::string shownOf(std::string text) {
  const std::size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

std::string headingOf(const InputText& text) {
  if (text.headerOffset > 0) return std::string(text.bytes, text.headerOffset);
  return shownOf(std::string(text.bytes, static_cast<std::size_t>(text.byteCount)));
}

// As the loaded mode does it: the file read whole into a zero-filled buffer
// of its size and one byte, the text-mode rules over what the read's scan
// found, the filters and the header search in place, then the table.
Front loaded(const FrontEndSettings& settings, InputRole role, const std::string& file,
             bool inPieces) {
  Front front;
  const std::uint64_t size = file.size();
  auto buffer = fuzz::copyWithZeros(reinterpret_cast<const std::uint8_t*>(file.data()), size);
  InputText text;
  text.bytes = buffer.get();
  const ByteFacts facts = scanBytes(text.bytes, size);
  TextModeState textMode;
  const std::uint64_t read =
      textModePiece(textMode, text.bytes, size, true, facts.carriageReturn, facts.ctrlZ);
  text.bytes[read] = '\0';
  text.byteCount = textModeCount(textMode);
  text.mayHoldZeroBytes = facts.zeroByte || facts.ctrlZ;
  applyTextFilters(settings.filters, text, role);
  skipHeader(settings.header, text);
  FUZZ_CHECK(text.headerOffset <= text.byteCount);
  FUZZ_CHECK(text.bytes[text.byteCount] == '\0');
  front.headerOffset = text.headerOffset;
  front.header.assign(text.bytes, static_cast<std::size_t>(text.headerOffset));
  const std::uint64_t body = text.byteCount - text.headerOffset;
  front.zeroBytesInside =
      (text.mayHoldZeroBytes && std::memchr(text.bytes + text.headerOffset, '\0',
                                            static_cast<std::size_t>(body)) != nullptr) ||
      groupingCutsInside(settings.grouping);

  LineTable table;
  FUZZ_CHECK(allocateLineTable(table, 0));
  const GrowthFailure growth = inPieces ? buildLineTable(table, text.bytes, text.byteCount,
                                                         text.headerOffset, settings.grouping, 3, 0)
                                        : buildLineTable(table, text.bytes, text.byteCount,
                                                         text.headerOffset, settings.grouping);
  FUZZ_CHECK(!growth.happened);
  for (std::uint64_t k = 0; k < table.count; ++k) {
    const LineRecord* record = recordAt(table, k);
    front.records.push_back(
        Record{record->number,
               std::string(record->text(), static_cast<std::size_t>(record->length))});
  }
  // The heading as a result shows it: the header, or else the first record.
  front.heading = front.header;
  if (front.header.empty() && table.count > 0) {
    const LineRecord* first = recordAt(table, 0);
    front.heading = shownOf(std::string(first->text(), static_cast<std::size_t>(first->length)));
  } else if (front.header.empty()) {
    front.heading =
        shownOf(std::string(text.bytes + text.headerOffset, static_cast<std::size_t>(body)));
  }
  fuzz::releaseLineTable(table);
  return front;
}

struct MemorySource {
  const std::string& file;
  std::uint64_t at = 0;
  std::uint64_t biggest = 0;  // the largest piece asked for
};

std::uint64_t readMemory(void* context, char* into, std::uint64_t count) {
  auto& source = *static_cast<MemorySource*>(context);
  if (count > source.biggest) source.biggest = count;
  const std::uint64_t left = source.file.size() - source.at;
  const std::uint64_t bytes = left < count ? left : count;
  std::memcpy(into, source.file.data() + source.at, static_cast<std::size_t>(bytes));
  source.at += bytes;
  return bytes;
}

void takeRecord(void* context, std::uint64_t number, const char* text, std::uint64_t length) {
  static_cast<Front*>(context)->records.push_back(
      Record{number, std::string(text, static_cast<std::size_t>(length))});
}

struct HeaderCapture {
  int calls = 0;
  std::string bytes;
};

void takeHeader(void* context, const char* bytes, std::uint64_t count) {
  auto& capture = *static_cast<HeaderCapture*>(context);
  ++capture.calls;
  capture.bytes.assign(bytes, static_cast<std::size_t>(count));
}

Front streamed(const FrontEndSettings& settings, InputRole role, const std::string& file,
               std::uint64_t pieceBytes) {
  Front front;
  MemorySource source{file};
  HeaderCapture header;
  const StreamedInput streamedInput =
      streamFrontEnd(settings, role, pieceBytes, ByteSource{readMemory, &source},
                     HeaderSink{takeHeader, &header}, RecordSink{takeRecord, &front});
  const InputText& heading = streamedInput.text;
  FUZZ_CHECK(streamedInput.records == front.records.size());
  FUZZ_CHECK(source.at == file.size());
  FUZZ_CHECK(source.biggest == pieceBytes);  // the pieces are as large as asked
  FUZZ_CHECK(header.calls == 1);
  front.header = header.bytes;
  front.headerOffset = heading.headerOffset;
  FUZZ_CHECK(heading.bytes[heading.byteCount] == '\0');
  front.heading = headingOf(heading);
  front.zeroBytesInside = heading.zeroBytesInside;
  releaseBulk(heading.bytes, heading.allocated);
  return front;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader reader(data, size);
  const std::uint8_t rules = reader.byte();
  const std::uint8_t filters = reader.byte();
  const std::uint8_t way = reader.byte();

  // The keys live here; the settings point into them.
  std::string keys[6];
  for (std::string& key : keys) {
    const std::uint8_t length = reader.byte() % 5;
    for (std::uint8_t k = 0; k < length; ++k) key += careful(reader.byte());
  }
  std::string file(reinterpret_cast<const char*>(reader.rest()), reader.left());
  if (file.empty()) return 0;  // an empty file ends the run in both modes alike
  if ((way & 0x40) == 0) {
    for (char& byte : file) byte = careful(static_cast<std::uint8_t>(byte));
  }
  // Keys come from arguments, which hold no zero byte.
  for (std::string& key : keys) {
    for (char& byte : key) {
      if (byte == '\0') byte = 'a';
    }
  }

  FrontEndSettings settings;
  // Blocks are dropped only when both of their keys are given.
  settings.filters.blocks = (filters & 0x03) == 0x03;
  settings.filters.blockBegin = keys[0];
  settings.filters.blockEnd = keys[1];
  settings.filters.keyLines = (filters & 0x04) != 0;
  settings.filters.lineKey = keys[2];
  settings.filters.lineTails = (filters & 0x08) != 0;
  settings.filters.tailKey = keys[3];
  settings.filters.emptyLines = (filters & 0x10) != 0;
  settings.filters.tabs = (filters & 0x20) != 0;
  settings.filters.blanks = (filters & 0x40) != 0;
  settings.header.emptyLine = (rules & 0x01) != 0;
  if ((rules & 0x02) != 0) settings.header.text = keys[4];
  if ((rules & 0x04) != 0) settings.header.lineStart = keys[5];
  settings.grouping.paragraphs = (rules & 0x08) != 0;
  settings.grouping.doubleSpaced = (rules & 0x10) != 0;
  const std::uint64_t lines = static_cast<std::uint64_t>(rules >> 5);
  settings.grouping.lineCount = lines < 2 ? 0 : lines;
  const InputRole role = (filters & 0x80) != 0 ? InputRole::newFile : InputRole::reference;
  const std::uint64_t choice = way & 0x3F;
  const std::uint64_t pieceBytes =
      choice <= 48 ? choice + 1 : 49 + (choice - 48) * (choice - 48) * 6;
  const bool inPieces = (way & 0x80) != 0;

  const Front whole = loaded(settings, role, file, inPieces);
  const Front pieces = streamed(settings, role, file, pieceBytes);
  FUZZ_CHECK(pieces.records.size() == whole.records.size());
  for (std::size_t k = 0; k < whole.records.size(); ++k) {
    FUZZ_CHECK(whole.records[k].number == k + 1);
    FUZZ_CHECK(pieces.records[k] == whole.records[k]);
  }
  FUZZ_CHECK(pieces.headerOffset == whole.headerOffset);
  FUZZ_CHECK(pieces.header == whole.header);
  FUZZ_CHECK(pieces.heading == whole.heading);
  FUZZ_CHECK(pieces.zeroBytesInside == whole.zeroBytesInside);
  return 0;
}
