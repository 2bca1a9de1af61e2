#include "input/streamed_input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "input/header_skip.hpp"
#include "input/line_table.hpp"
#include "input/text_filters.hpp"
#include "platform/file_system.hpp"
#include "platform/memory.hpp"
#include "platform/text_file.hpp"
#include "run/message_catalogue.hpp"
#include "run/run_state.hpp"

// This form reads the whole file at once and cuts it with the loaded front
// end; it hands on the records as the piece-wise form does.

namespace {

[[noreturn]] void reportOpenFailure(RunState& run, int error) {
  printMessage(run, kMessageCannotOpen);
  consolePrintf(run.console, kTextErrorNumber, error);
  endRun(run, kStatusOpenFailed);
}

[[noreturn]] void reportNoMemory(RunState& run, int error, int status) {
  printMessage(run, kMessageNoMemory);
  consolePrintf(run.console, kTextErrorNumber, error);
  endRun(run, status);
}

[[noreturn]] void reportTextBufferFailure(RunState& run, int error) {
  printMessage(run, kMessageNoMemory);
  consolePrintf(run.console, kTextErrorNumberPlain, error);
  waitForKey(run.console);
  endRun(run, kStatusFailure);
}

// The whole file, as the loading step leaves it.
void readWhole(RunState& run, InputRole role, InputText& text, LineTable& table) {
  const char* name = argumentText(run.arguments, role == InputRole::fresh ? 2 : 1);
  const FileFacts facts = queryFile(name);
  if (!facts.found) reportOpenFailure(run, errno);
  ReadingFile file;
  if (!openForReading(file, name)) reportOpenFailure(run, errno);
  StreamContents contents;
  contents.capacity = std::max<std::uint64_t>(facts.size, 1) + 1;
  contents.bytes = static_cast<char*>(allocateBulk(contents.capacity));
  if (contents.bytes == nullptr) reportTextBufferFailure(run, errno);
  const std::int64_t got = readUpTo(file, contents.bytes, facts.size);
  if (got < 0) reportOpenFailure(run, errno);
  contents.size = static_cast<std::uint64_t>(got);
  if (readOnToEnd(file, contents, 0, ~std::uint64_t{0}) < 0) {
    if (errno == ENOMEM) reportTextBufferFailure(run, errno);
    reportOpenFailure(run, errno);
  }
  text.bytes = contents.bytes;
  text.allocated = contents.capacity;
  const std::uint64_t read = dropCarriageReturns(text.bytes, contents.size);
  text.bytes[read] = '\0';
  text.byteCount = read;
  text.mayHoldZeroBytes = true;
  text.readShortfall = std::max(facts.size, contents.size) + 1 - read;
  if (!allocateLineTable(table, text.readShortfall)) reportNoMemory(run, errno, kStatusFailure);
  text.byteCount = cutAtCtrlZ(text.bytes, text.byteCount);
}

}  // namespace

std::uint64_t streamInputRecords(RunState& run, InputRole role, std::uint64_t pieceBytes,
                                 RecordSink sink) {
  static_cast<void>(pieceBytes);
  const bool fresh = role == InputRole::fresh;
  InputText& text = fresh ? run.newText : run.referenceText;
  LineTable table;
  readWhole(run, role, text, table);
  applyTextFilters(run, text, role);
  skipHeader(run, text);
  const OptionSettings& o = run.options;
  if (!fresh) run.recordLines = recordLineCount(optionValue(run.arguments, o.mCountArg, "/M#:"));
  const std::int32_t headerFile = fresh ? o.hrf2Arg : o.hrf1Arg;
  if (headerFile != 0) writeHeaderFile(run, text, headerFile);
  Grouping grouping;
  grouping.paragraphs = o.mFlag != 0;
  grouping.doubleSpaced = o.mArg != 0;
  grouping.lineCount = run.recordLines;
  const std::uint64_t body = text.byteCount - std::min(text.headerOffset, text.byteCount);
  text.zeroBytesInside = (text.mayHoldZeroBytes &&
                          std::memchr(text.bytes + text.headerOffset, '\0', body) != nullptr) ||
                         groupingCutsInside(grouping);
  const GrowthFailure growth =
      buildLineTable(table, text.bytes, text.byteCount, text.headerOffset, grouping,
                     run.workers);
  if (growth.happened) reportNoMemory(run, growth.error, kStatusNoMemory);
  for (std::uint64_t k = 0; k < table.count; ++k) {
    const LineRecord& record = *table.records[k];
    sink.take(sink.context, record.number, record.text, record.length);
  }

  // The heading text: the header, then the first record and its zero byte.
  const std::uint64_t header = std::min(text.headerOffset, text.byteCount);
  const std::uint64_t first = table.count > 0 ? table.records[0]->length : 0;
  const std::uint64_t small = header + first + 1;
  char* heading = static_cast<char*>(allocateBulk(small + 1));
  if (heading == nullptr) reportNoMemory(run, errno, kStatusFailure);
  std::memcpy(heading, text.bytes, header);
  if (table.count > 0) std::memcpy(heading + header, table.records[0]->text, first);
  heading[header + first] = '\0';
  releaseTableArray(table);
  for (int b = 0; b < table.blockCount; ++b) {
    releaseBulk(table.blocks[b].records, table.blocks[b].capacity * sizeof(LineRecord));
  }
  releaseBulk(text.bytes, text.allocated);
  text.bytes = heading;
  text.allocated = small + 1;
  text.byteCount = header + first;
  text.headerOffset = header;
  return table.count;
}
