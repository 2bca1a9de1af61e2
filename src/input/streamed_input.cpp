#include "input/streamed_input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "input/header_skip.hpp"
#include "input/line_feeds.hpp"
#include "input/line_table.hpp"
#include "input/record_cut.hpp"
#include "input/text_filters.hpp"
#include "input/text_mode.hpp"
#include "platform/file_system.hpp"
#include "platform/memory.hpp"
#include "platform/reading_file.hpp"
#include "platform/spill_file.hpp"
#include "settings/settings.hpp"

// The front end over a file in pieces. The file is read a piece at a time; a
// piece is passed on up to its last line feed, the rest waits for the next
// one. Every step then works on what reaches it and keeps back what it cannot
// decide yet (a key that may go on in the next piece, a line without its line
// feed, a record without its end), so that each step sees the text as the
// step over the whole loaded text would: the carriage return before a line
// feed, the Ctrl-Z, the filters in the role's order, the header, the cut
// into records. The steps themselves are those of the loaded front end; this
// file holds the pieces between them.
//
// A piece a step gets may be changed in place, and so may the byte right
// behind it and the byte right before it (for a moment): every piece begins
// at the start of a held buffer, which has a spare byte on either side.

namespace {

// Bytes held between pieces, with a spare byte before and behind them.
// Beyond `most` bytes, the text held is longer than any record may be. They
// lie in a bulk block, which grows in place or moves without its pages being
// copied (a long record is not held twice while it grows) and goes back to
// the system when it is released.
struct HeldBytes {
  char* block = nullptr;
  std::uint64_t capacity = 0;
  std::uint64_t size = 0;
  std::uint64_t most = kAnyRecordBytes;

  HeldBytes() = default;
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;
  ~HeldBytes() { release(); }

  char* data() const { return block + 1; }

  void reserve(std::uint64_t bytes) {
    if (bytes <= capacity) return;
    if (bytes > most) throw PieceBufferFailure{ENOMEM};
    std::uint64_t grown = capacity * 2 > bytes ? capacity * 2 : bytes;
    if (grown > most) grown = most;
    void* larger = growBulk(block, static_cast<std::size_t>(capacity == 0 ? 0 : capacity + 2),
                            static_cast<std::size_t>(grown + 2));
    if (larger == nullptr) throw PieceBufferFailure{ENOMEM};
    block = static_cast<char*>(larger);
    capacity = grown;
  }

  void append(const char* bytes, std::uint64_t count) {
    if (count == 0) return;
    reserve(size + count);
    std::memcpy(data() + size, bytes, static_cast<std::size_t>(count));
    size += count;
  }

  void dropFront(std::uint64_t count) {
    if (count == 0) return;
    std::memmove(data(), data() + count, static_cast<std::size_t>(size - count));
    size -= count;
  }

  void release() {
    if (block != nullptr) releaseBulk(block, static_cast<std::size_t>(capacity + 2));
    block = nullptr;
    capacity = 0;
    size = 0;
  }

  // Once a long text is handed on, a block far larger than `bytes` (and
  // than what it holds) is given back down to that.
  void shrinkBeyond(std::uint64_t bytes) {
    if (bytes < size) bytes = size;
    if (capacity / 4 <= bytes) return;
    void* smaller = growBulk(block, static_cast<std::size_t>(capacity + 2),
                             static_cast<std::size_t>(bytes + 2));
    if (smaller == nullptr) return;  // the larger block stays as it was
    block = static_cast<char*>(smaller);
    capacity = bytes;
  }

  void limitTo(std::uint64_t bytes) { most = bytes; }
};

struct FilterPieces {
  FilterStep step;
  HeldBytes held;  // what the step keeps back for the next piece
};

struct HeaderPieces {
  HeaderSearch search;
  HeldBytes held;  // the text from its first byte while the header is not known
  // Beyond `holdLimit` held bytes, the text goes on into a spill file, and
  // the search reads it back a window at a time.
  std::uint64_t holdLimit = 0;
  bool spilling = false;
  SpillFile spill;
  std::uint64_t spilled = 0;
  HeldBytes window;
};

struct CutPieces {
  RecordCut cut;
  HeldBytes held;               // the body from the start of the record being cut
  std::uint64_t retryFrom = 0;  // the held bytes from which its end is looked for again
  std::uint64_t fed = 0;        // body bytes handed to the cut so far
  std::uint64_t heldAt = 0;     // where in the body the held bytes begin
  bool zeroByteSeen = false;
  // Whether any byte read so far may be a zero byte: where the reads tell
  // that none is, the text is not searched for one.
  bool zeroBytesRead = false;
  // What a heading shows of the first record (or of the body when it makes
  // none): its bytes up to the first zero byte, and none behind a header.
  HeldBytes first;
  const HeaderSearch* header = nullptr;  // known once records are cut
  RecordSink sink;
  std::uint64_t recordBytes = kAnyRecordBytes;  // the most a record may take
  std::uint64_t pieceBytes = 0;
};

// What cutting a piece of a block on a worker gave.
struct PieceCut {
  const char* text = nullptr;
  std::uint64_t length = 0;
  std::uint64_t records = 0;
  bool zeroByte = false;
  bool tooLong = false;  // a record longer than a record may be
  std::exception_ptr failure;
};

struct Stream {
  std::uint64_t pieceBytes = 0;
  FilterPieces filters[6];
  int filterCount = 0;
  HeaderPieces header;
  CutPieces cut;
  HeldBytes headerBytes;
  HeaderSink headerSink;
  PieceSink pieceSink;
  std::vector<PieceCut> pieceCuts;
  std::vector<std::uint64_t> firstNumbers;
};

// What a heading shows of a text: up to its first zero byte. Behind a header
// it shows the header alone.
std::uint64_t shownBytes(const char* text, std::uint64_t length, std::uint64_t headerOffset) {
  if (headerOffset > 0) return 0;
  const void* zero = std::memchr(text, '\0', static_cast<std::size_t>(length));
  return zero == nullptr ? length
                         : static_cast<std::uint64_t>(static_cast<const char*>(zero) - text);
}

void keepFirst(CutPieces& cut, const char* text, std::uint64_t length) {
  cut.first.append(text, shownBytes(text, length, cut.header->offset));
}

void feedBody(CutPieces& cut, char* data, std::uint64_t count, bool last) {
  if (cut.cut.done) return;
  if (!cut.zeroByteSeen && cut.zeroBytesRead && count > 0 &&
      std::memchr(data, '\0', static_cast<std::size_t>(count)) != nullptr) {
    cut.zeroByteSeen = true;
  }
  const std::uint64_t dataAt = cut.fed;
  cut.fed += count;
  const bool own = cut.held.size > 0;
  char* text = data;
  std::uint64_t length = count;
  std::uint64_t base = dataAt;
  if (own) {
    base = cut.heldAt;
    cut.held.append(data, count);
    // A record longer than a piece is looked at again only when its text has
    // doubled, so that its bytes are searched a few times at most.
    if (!last && cut.held.size < cut.retryFrom) return;
    text = cut.held.data();
    length = cut.held.size;
  }
  LineFeedScanner scanner(text, length);
  auto firstLineFeed = [&scanner](std::uint64_t from) { return scanner.next(from); };
  const std::uint64_t used = cutRecords(
      cut.cut, text, length, base, last, firstLineFeed, [](std::uint64_t) { return true; },
      [&cut](std::uint64_t number, const char* record, std::uint64_t bytes) {
        if (bytes > cut.recordBytes) throw PieceBufferFailure{ENOMEM};
        if (number == cut.cut.firstNumber) keepFirst(cut, record, bytes);
        cut.sink.take(cut.sink.context, number, record, bytes);
      });
  if (cut.cut.done) {
    // A body of fewer than two bytes makes no record; the heading shows it.
    if (cut.cut.records == 0) keepFirst(cut, text, length);
    cut.held.release();
    return;
  }
  if (own) {
    cut.held.dropFront(used);
    cut.heldAt += used;
    cut.held.shrinkBeyond(2 * cut.pieceBytes);
  } else {
    cut.held.append(data + used, count - used);
    cut.heldAt = dataAt + used;
  }
  cut.retryFrom = 2 * cut.held.size;
}

void writeHeaderBytes(Stream& stream) {
  if (stream.headerSink.take == nullptr) return;
  stream.headerSink.take(stream.headerSink.context, stream.headerBytes.data(),
                         stream.header.search.offset);
}

void headerFound(Stream& stream, const char* text) {
  stream.headerBytes.reserve(1);
  stream.headerBytes.append(text, stream.header.search.offset);
  writeHeaderBytes(stream);
}

// A spill file that cannot be had, written or read back is memory that
// could not be had.
[[noreturn]] void spillFailed() { throw PieceBufferFailure{errno}; }

void readSpilled(Stream& stream, char* into, std::uint64_t count, std::uint64_t from) {
  if (count == 0) return;
  if (!readSpill(stream.header.spill, into, count, from)) spillFailed();
}

// Goes on with the header search over the spilled text; true when the
// header is known.
bool resolveSpilled(Stream& stream, bool last) {
  HeaderPieces& header = stream.header;
  HeaderSearch& search = header.search;
  std::uint64_t windowBytes = stream.pieceBytes;
  for (;;) {
    const std::uint64_t from = headerNeededFrom(search);
    if (from >= header.spilled && !last) return false;
    const std::uint64_t left = header.spilled - from;
    const std::uint64_t count = left < windowBytes ? left : windowBytes;
    header.window.reserve(count + 1);
    readSpilled(stream, header.window.data(), count, from);
    const std::uint64_t end = from + count;
    const int rule = search.rule;
    const bool searching = search.searching;
    const bool lineEnd = search.lineEnd;
    if (searchHeader(search, TextWindow{header.window.data(), from, end},
                     last && end == header.spilled)) {
      return true;
    }
    if (end == header.spilled && !last) return false;
    // A search that could not go on within the window needs a larger one.
    if (search.rule == rule && search.searching == searching && search.lineEnd == lineEnd &&
        headerNeededFrom(search) == from) {
      windowBytes *= 2;
    }
  }
}

// Hands the spilled text on once the header is known: the header to its
// file, the rest to the cut.
void replaySpilled(Stream& stream, bool last) {
  HeaderPieces& header = stream.header;
  const std::uint64_t offset = header.search.offset;
  stream.headerBytes.reserve(offset + 1);
  readSpilled(stream, stream.headerBytes.data(), offset, 0);
  stream.headerBytes.size = offset;
  writeHeaderBytes(stream);
  std::uint64_t at = offset;
  do {
    const std::uint64_t left = header.spilled - at;
    const std::uint64_t count = left < stream.pieceBytes ? left : stream.pieceBytes;
    header.window.reserve(count + 1);
    readSpilled(stream, header.window.data(), count, at);
    at += count;
    feedBody(stream.cut, header.window.data(), count, last && at == header.spilled);
  } while (at < header.spilled);
  header.window.release();
}

void feedHeader(Stream& stream, char* data, std::uint64_t count, bool last) {
  HeaderPieces& header = stream.header;
  HeaderSearch& search = header.search;
  if (search.known) {
    feedBody(stream.cut, data, count, last);
    return;
  }
  if (header.spilling) {
    if (!appendSpill(header.spill, data, count)) spillFailed();
    header.spilled += count;
    if (resolveSpilled(stream, last)) replaySpilled(stream, last);
    return;
  }
  if (header.held.size == 0 && searchHeader(search, TextWindow{data, 0, count}, last)) {
    headerFound(stream, data);
    feedBody(stream.cut, data + search.offset, count - search.offset, last);
    return;
  }
  header.held.append(data, count);
  if (header.held.size > count &&
      searchHeader(search, TextWindow{header.held.data(), 0, header.held.size}, last)) {
    char* text = header.held.data();
    headerFound(stream, text);
    feedBody(stream.cut, text + search.offset, header.held.size - search.offset, last);
    header.held.release();
    return;
  }
  if (header.held.size <= header.holdLimit) return;
  // Too much text waits for its header: it goes on in a spill file.
  if (!createSpillFile(header.spill, spillDirectory()) ||
      !appendSpill(header.spill, header.held.data(), header.held.size)) {
    spillFailed();
  }
  header.spilled = header.held.size;
  header.spilling = true;
  header.held.release();
}

void feedStep(Stream& stream, int index, char* data, std::uint64_t count, bool last) {
  if (index == stream.filterCount) {
    feedHeader(stream, data, count, last);
    return;
  }
  FilterPieces& filter = stream.filters[index];
  const bool own = filter.held.size > 0;
  char* text = data;
  std::uint64_t length = count;
  if (own) {
    filter.held.append(data, count);
    text = filter.held.data();
    length = filter.held.size;
  }
  const PieceStep done = filterPiece(filter.step, text, length, last);
  if (!own) {
    // Kept back before the later steps may overwrite the byte behind their piece.
    filter.held.append(text + done.used, length - done.used);
    if (done.kept > 0 || last) feedStep(stream, index + 1, text, done.kept, last);
    return;
  }
  const char behind = text[done.used];
  if (done.kept > 0 || last) feedStep(stream, index + 1, text, done.kept, last);
  text[done.used] = behind;
  filter.held.dropFront(done.used);
}

// Whether whole lines of `count` bytes from `text` on may be cut on the
// workers: the records are lines, no step before the cut keeps text back,
// the header is known (with no rule, it is known before any text) and no
// record waits for its end.
bool cutsOnWorkers(Stream& stream, const char* text, std::uint64_t count) {
  const CutPieces& cut = stream.cut;
  HeaderPieces& header = stream.header;
  if (stream.pieceSink.pieces == 0 || stream.filterCount > 0 || !cut.cut.plain || cut.cut.done ||
      cut.held.size > 0 || (cut.cut.records == 0 && count < 2)) {
    return false;
  }
  if (header.search.known) return true;
  if (header.search.ruleCount > 0 || header.held.size > 0 || header.spilling) return false;
  searchHeader(header.search, TextWindow{text, 0, 0}, false);
  headerFound(stream, text);
  return true;
}

// Cuts one piece of whole lines on a worker, handing its records on.
void cutPiece(const Stream& stream, std::uint64_t index) {
  PieceCut& piece = const_cast<PieceCut&>(stream.pieceCuts[index]);
  const PieceSink& sink = stream.pieceSink;
  try {
    const char* const text = piece.text;
    const std::uint64_t length = piece.length;
    piece.zeroByte = !stream.cut.zeroByteSeen && stream.cut.zeroBytesRead &&
                     std::memchr(text, '\0', static_cast<std::size_t>(length)) != nullptr;
    const std::uint64_t most = stream.cut.recordBytes;
    LineFeedScanner scanner(text, length);
    std::uint64_t records = 0;
    for (std::uint64_t start = 0; start < length;) {
      const std::uint64_t end = scanner.next(start);
      if (end - start > most) {
        piece.tooLong = true;
        break;
      }
      sink.take(sink.context, index, text + start, end - start);
      ++records;
      start = end + 1;
    }
    piece.records = records;
  } catch (...) {
    piece.failure = std::current_exception();
  }
}

// Cuts `count` bytes of whole lines from `text` on in pieces on the workers
// and hands their records to the piece sink, numbered on from the cut's.
void cutBlock(Stream& stream, const char* text, std::uint64_t count) {
  CutPieces& cut = stream.cut;
  const PieceSink& sink = stream.pieceSink;
  const std::uint64_t parts = std::min(sink.pieces, count);
  std::uint64_t pieces = 0;
  for (std::uint64_t from = 0, k = 1; from < count; ++k) {
    // A piece ends right behind the line feed at or after its share's end.
    const std::uint64_t share = k >= parts ? count : splitPoint(count, parts, k);
    if (share <= from) continue;
    const std::uint64_t to = lineFeedFrom(text, count, share - 1) + 1;
    PieceCut& piece = stream.pieceCuts[pieces++];
    piece = PieceCut{};
    piece.text = text + from;
    piece.length = to - from;
    from = to;
  }
  sink.begin(sink.context, text, count, pieces);
  runParts(
      sink.workers, pieces,
      [](const void* context, std::uint64_t index) {
        cutPiece(*static_cast<const Stream*>(context), index);
      },
      &stream);
  std::uint64_t number = cut.cut.firstNumber + cut.cut.records;
  for (std::uint64_t k = 0; k < pieces; ++k) {
    const PieceCut& piece = stream.pieceCuts[k];
    if (piece.failure != nullptr) std::rethrow_exception(piece.failure);
    if (piece.tooLong) throw PieceBufferFailure{ENOMEM};
    if (piece.zeroByte) cut.zeroByteSeen = true;
    stream.firstNumbers[k] = number;
    number += piece.records;
  }
  if (cut.cut.records == 0) keepFirst(cut, text, lineFeedFrom(text, count, 0));
  cut.cut.records = number - cut.cut.firstNumber;
  cut.fed += count;
  sink.end(sink.context, stream.firstNumbers.data(), pieces);
}

// Cuts whole lines on the workers, in blocks of the sink's size.
void cutOnWorkers(Stream& stream, const char* text, std::uint64_t count) {
  const std::uint64_t most = std::max<std::uint64_t>(stream.pieceSink.blockBytes, 1);
  for (std::uint64_t from = 0; from < count;) {
    const std::uint64_t to =
        count - from <= most ? count : lineFeedFrom(text, count, from + most - 1) + 1;
    cutBlock(stream, text + from, to - from);
    from = to;
  }
}

// Reads the source in pieces, in text mode, and hands on its whole lines,
// the rest of it with the last piece.
void readPieces(Stream& stream, ByteSource source, std::uint64_t most) {
  const std::uint64_t pieceBytes = stream.pieceBytes;
  HeldBytes text;
  text.limitTo(most);
  TextModeState textMode;
  for (;;) {
    text.reserve(text.size + 1 + pieceBytes);
    char* const at = text.data() + text.size;
    std::uint64_t raw = 0;
    if (textMode.carriageReturnHeld) at[raw++] = '\r';
    const bool carriageReturnHeld = raw > 0;
    const std::uint64_t count = source.read(source.context, at + raw, pieceBytes);
    raw += count;
    const bool ended = count < pieceBytes;
    // Bytes the read found none of are not searched for.
    const ByteFacts facts = source.facts != nullptr ? *source.facts : ByteFacts{};
    const std::uint64_t converted =
        textModePiece(textMode, at, raw, ended, facts.carriageReturn || carriageReturnHeld,
                      facts.ctrlZ);
    if (facts.zeroByte || textMode.ctrlZFound) stream.cut.zeroBytesRead = true;
    const std::uint64_t lines = wholeLines(at, converted);
    text.size += converted;
    if (ended) {
      text.size -= textMode.handedOn - textModeCount(textMode);
      // Its whole lines may be cut on the workers; the rest ends the text.
      const std::uint64_t whole = wholeLines(text.data(), text.size);
      if (whole > 0 && cutsOnWorkers(stream, text.data(), whole)) {
        cutOnWorkers(stream, text.data(), whole);
        text.dropFront(whole);
      }
      feedStep(stream, 0, text.data(), text.size, true);
      return;
    }
    if (lines == 0) continue;
    const std::uint64_t whole = static_cast<std::uint64_t>(at - text.data()) + lines;
    if (cutsOnWorkers(stream, text.data(), whole)) {
      cutOnWorkers(stream, text.data(), whole);
    } else {
      const char behind = text.data()[whole];
      feedStep(stream, 0, text.data(), whole, false);
      text.data()[whole] = behind;
    }
    text.dropFront(whole);
    text.shrinkBeyond(2 * (pieceBytes + 1));
  }
}

}  // namespace

StreamedInput streamFrontEnd(const FrontEndSettings& settings, InputRole role,
                             std::uint64_t pieceBytes, ByteSource source, HeaderSink header,
                             RecordSink records, std::uint64_t recordBytes,
                             const PieceSink& pieces) {
  auto stream = std::make_unique<Stream>();
  if (pieces.pieces > 0) {
    try {
      stream->pieceCuts.resize(pieces.pieces);
      stream->firstNumbers.resize(pieces.pieces);
    } catch (const std::bad_alloc&) {
      throw PieceBufferFailure{ENOMEM};
    }
    stream->pieceSink = pieces;
  }
  if (pieceBytes == 0) pieceBytes = 1;
  stream->pieceBytes = pieceBytes;
  // Every step holds at most a record and the piece that came with it (and
  // the spare bytes of a piece read).
  const std::uint64_t most = recordBytes > kAnyRecordBytes - 2 * pieceBytes - 2
                                 ? kAnyRecordBytes
                                 : recordBytes + pieceBytes + 2;
  for (FilterPieces& filter : stream->filters) filter.held.limitTo(most);
  stream->cut.held.limitTo(most);
  stream->cut.first.limitTo(most);
  stream->header.window.limitTo(most);
  const FilterSteps steps = filterSteps(settings.filters, role);
  for (int k = 0; k < steps.count; ++k) {
    stream->filters[k].step = steps.steps[static_cast<std::size_t>(k)];
  }
  stream->filterCount = steps.count;
  stream->header.search = startHeaderSearch(settings.header);
  // The text that waits for its header stays in memory up to a few pieces.
  stream->header.holdLimit = 4 * pieceBytes;
  stream->headerSink = header;
  CutPieces& cut = stream->cut;
  cut.cut = startRecordCut(settings.grouping);
  cut.sink = records;
  cut.header = &stream->header.search;
  cut.recordBytes = recordBytes;
  cut.pieceBytes = pieceBytes;
  readPieces(*stream, source, most == kAnyRecordBytes ? most : most + pieceBytes);

  StreamedInput streamed;
  InputText& text = streamed.text;
  const std::uint64_t headerOffset = stream->header.search.offset;
  const std::uint64_t size = headerOffset + cut.first.size;
  auto* bytes = static_cast<char*>(allocateBulk(static_cast<std::size_t>(size + 1)));
  if (bytes == nullptr) throw PieceBufferFailure{errno};
  if (headerOffset > 0)
    std::memcpy(bytes, stream->headerBytes.data(), static_cast<std::size_t>(headerOffset));
  if (cut.first.size > 0) {
    std::memcpy(bytes + headerOffset, cut.first.data(), static_cast<std::size_t>(cut.first.size));
  }
  text.bytes = bytes;
  text.allocated = size + 1;
  text.byteCount = size;
  text.headerOffset = headerOffset;
  text.zeroBytesInside = cut.zeroByteSeen || groupingCutsInside(settings.grouping);
  streamed.records = cut.cut.records;
  return streamed;
}

namespace {

// A failure of the file under the stream: it ends the stream where it
// happens and is given back by streamInputRecords.
struct SourceFailure {
  Failure failure;
};

// The file, behind the bytes an outgrown input read before (none when
// `early` is empty).
struct FileSource {
  ReadingFile& file;
  const FileFacts& facts;
  InputRole role;
  const char* name;
  std::uint64_t delivered = 0;
  OutgrownInput* early = nullptr;
  // A regular file is read from `offset` on in pieces on the workers, which
  // scan its bytes as they come (`onWorkers`).
  bool onWorkers = false;
  Workers workers = {};
  std::uint64_t offset = 0;
  // Any other file (a pipe, a device) is read ahead on a thread of its own
  // while the pieces read before are cut (`readingAhead`), and its bytes are
  // scanned on the workers as they are taken.
  bool readingAhead = false;
  StreamReadAhead ahead{};
  ByteFacts lastFacts = {};  // of the last read
};

// Hands on the early bytes first; the pages of those handed on go back to
// the system. Where the file is read on the workers, they copy the bytes and
// scan them; `facts` tells what the bytes may hold.
std::uint64_t takeEarly(FileSource& source, char* into, std::uint64_t count, ByteFacts& facts) {
  OutgrownInput& outgrown = *source.early;
  StreamContents& early = outgrown.contents;
  const std::uint64_t left = early.size - outgrown.given;
  const std::uint64_t taken = count < left ? count : left;
  if (source.onWorkers || source.readingAhead) {
    facts = copyAndScan(into, early.bytes + outgrown.given, taken, source.workers);
  } else {
    std::memcpy(into, early.bytes + outgrown.given, static_cast<std::size_t>(taken));
    facts = ByteFacts{};
  }
  releaseBulkFront(early.bytes, static_cast<std::size_t>(outgrown.given),
                   static_cast<std::size_t>(taken));
  outgrown.given += taken;
  source.delivered += taken;
  const bool all = outgrown.given == early.size;
  if (all) {
    releaseBulkRest(early.bytes, early.capacity, outgrown.given);
    early = StreamContents{};
    source.early = nullptr;
  }
  if (outgrown.later != nullptr && (all || outgrown.given >= outgrown.laterBytes)) {
    // The ring takes the room of the bytes handed on; where it cannot be
    // had, the other input is read as it comes.
    OutgrownInput& later = *outgrown.later;
    outgrown.later = nullptr;
    startReadAhead(later.ahead, later.file, outgrown.laterBytes);
  }
  return taken;
}

std::uint64_t readFile(void* context, char* into, std::uint64_t count) {
  auto& source = *static_cast<FileSource*>(context);
  source.lastFacts = ByteFacts{};
  ByteFacts earlyFacts{false, false, false};
  std::uint64_t early = 0;
  if (source.early != nullptr) {
    early = takeEarly(source, into, count, earlyFacts);
    source.lastFacts = earlyFacts;
    if (early == count) return count;
  }
  into += early;
  count -= early;
  const FileFacts& facts = source.facts;
  std::int64_t got = 0;
  if (source.onWorkers) {
    ByteFacts read;
    got = readAndScanAt(source.file, source.offset, into, count, source.workers, read);
    if (got > 0) source.offset += static_cast<std::uint64_t>(got);
    addByteFacts(read, earlyFacts);
    source.lastFacts = read;
  } else if (source.readingAhead) {
    ByteFacts read;
    got = takeReadAhead(source.ahead, into, count, source.workers, read);
    addByteFacts(read, earlyFacts);
    source.lastFacts = read;
  } else {
    got = readUpTo(source.file, into, count);
    source.lastFacts = ByteFacts{};
  }
  if (got < 0) throw SourceFailure{Failure(FailureKind::inputReadFailed, errno)};
  const auto bytes = static_cast<std::uint64_t>(got);
  source.delivered += bytes;
  if (bytes < count && source.delivered == 0 && !(facts.regular && facts.size > 0)) {
    throw SourceFailure{emptyInput(source.role, source.name)};
  }
  return early + bytes;
}

struct HeaderFile {
  Console& console;
  const FailureSink& failures;
  const FileRequest* request;
};

void writeHeader(void* context, const char* bytes, std::uint64_t count) {
  auto& header = *static_cast<HeaderFile*>(context);
  InputText skipped;
  skipped.bytes = const_cast<char*>(bytes);
  skipped.byteCount = count;
  skipped.headerOffset = count;
  const Failure failure = writeHeaderFile(header.console, skipped, *header.request);
  if (failure) header.failures(failure);
}

}  // namespace

StreamedInput streamLoadedRecords(const LoadedInput& loaded, RecordSink sink) {
  const InputText& loadedText = loaded.text;
  const LineTable& table = loaded.table;
  for (std::uint64_t k = 0; k < table.count; ++k) {
    const LineRecord* record = recordAt(table, k);
    sink.take(sink.context, record->number, record->text(), record->length);
  }
  // The heading's text, as the front end in pieces keeps it: the header,
  // or else what a heading shows of the first record (of the body when it
  // makes none).
  const std::uint64_t headerOffset = std::min(loadedText.headerOffset, loadedText.byteCount);
  const char* first = loadedText.bytes + headerOffset;
  std::uint64_t firstBytes = loadedText.byteCount - headerOffset;
  if (table.count > 0) {
    first = recordAt(table, 0)->text();
    firstBytes = recordAt(table, 0)->length;
  }
  firstBytes = shownBytes(first, firstBytes, headerOffset);
  const std::uint64_t size = headerOffset + firstBytes;
  auto* bytes = static_cast<char*>(allocateBulk(static_cast<std::size_t>(size + 1)));
  if (bytes == nullptr) throw PieceBufferFailure{errno};
  std::memcpy(bytes, loadedText.bytes, static_cast<std::size_t>(headerOffset));
  std::memcpy(bytes + headerOffset, first, static_cast<std::size_t>(firstBytes));
  StreamedInput streamed;
  InputText& text = streamed.text;
  text.bytes = bytes;
  text.allocated = size + 1;
  text.byteCount = size;
  text.headerOffset = headerOffset;
  text.zeroBytesInside = loadedText.zeroBytesInside;
  streamed.records = table.count;
  return streamed;
}

Failure streamInputRecords(Console& console, const FailureSink& failures, const Settings& settings,
                           InputRole role, std::uint64_t pieceBytes, RecordSink sink,
                           StreamedInput& streamed, const StreamStart& start) {
  if (start.loaded != nullptr) {
    // Its header file is written already, and its failures were met.
    try {
      streamed = streamLoadedRecords(*start.loaded, sink);
    } catch (const PieceBufferFailure& failure) {
      return Failure(FailureKind::textBuffer, failure.error);
    }
    return {};
  }
  if (Failure names = checkNamesBeforeReading(settings, role)) return names;
  const char* name = inputName(settings, role);

  OutgrownInput* const outgrown = start.outgrown;
  const bool opened = outgrown != nullptr && outgrown->file.fd >= 0;
  const FileFacts facts = opened ? FileFacts{} : queryFile(name);
  if (!opened && !facts.found) return Failure(FailureKind::inputOpenFailed, errno);
  ReadingFile ownFile;
  ReadingFile& file = opened ? outgrown->file : ownFile;
  // A file that does not open is reported so, whatever its size; it is
  // empty only once a read found nothing in it, as when it is read whole.
  if (!opened && !openForReading(file, name)) return Failure(FailureKind::inputOpenFailed, errno);

  FileSource source{file, facts, role, name};
  if (outgrown != nullptr && outgrown->contents.size > outgrown->given) source.early = outgrown;
  if (outgrown != nullptr && outgrown->ahead.state != nullptr) {
    // Read ahead already while the other input was spread.
    source.readingAhead = true;
    source.workers = start.pieces.workers;
    handOnReadAhead(source.ahead, outgrown->ahead);
  } else if (start.pieces.pieces > 0 && start.pieces.workers.count > 1) {
    const std::optional<std::uint64_t> position = regularFilePosition(file);
    source.onWorkers = position.has_value();
    source.workers = start.pieces.workers;
    source.offset = position.value_or(0);
    // The read-ahead holds a piece beside the front end's own.
    source.readingAhead =
        !source.onWorkers &&
        startReadAhead(source.ahead, file, std::max<std::uint64_t>(pieceBytes, 1));
  }
  const std::optional<FileRequest>& headerFile = headerFileOf(settings, role);
  HeaderFile headerWriter{console, failures, headerFile ? &*headerFile : nullptr};
  HeaderSink header;
  if (headerFile) header = HeaderSink{writeHeader, &headerWriter};
  try {
    streamed = streamFrontEnd(frontEndSettings(settings), role, pieceBytes,
                              ByteSource{readFile, &source, &source.lastFacts}, header, sink,
                              start.recordBytes, start.pieces);
  } catch (const PieceBufferFailure& failure) {
    return Failure(FailureKind::textBuffer, failure.error);
  } catch (SourceFailure& failure) {
    return std::move(failure.failure);
  }
  return {};
}
