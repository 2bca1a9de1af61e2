#include "input/streamed_input.hpp"

#include <string.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "cmdline/settings.hpp"
#include "input/header_skip.hpp"
#include "input/line_table.hpp"
#include "input/text_filters.hpp"
#include "platform/file_system.hpp"
#include "platform/memory.hpp"
#include "platform/spill_file.hpp"
#include "platform/text_file.hpp"
#include "report/report.hpp"

// The front end over a file in pieces. The file is read a piece at a time; a
// piece is passed on up to its last line feed, the rest waits for the next
// one. Every step then works on what reaches it and keeps back what it cannot
// decide yet (a key that may go on in the next piece, a line without its line
// feed, a record without its end), so that each step sees the text as the
// step over the whole loaded text would: the carriage return before a line
// feed, the Ctrl-Z, the filters in the role's order, the header, the cut
// into records.
//
// A piece a step gets may be changed in place, and so may the byte right
// behind it and the byte right before it (for a moment): every piece begins
// at the start of a held buffer, which has a spare byte on either side.

namespace {

// Thrown when a buffer for the pieces cannot be had.
struct PieceBufferFailure {};

// Bytes held between pieces, with a spare byte before and behind them.
struct HeldBytes {
  std::unique_ptr<char[]> block;
  std::uint64_t capacity = 0;
  std::uint64_t size = 0;

  char* data() const { return block.get() + 1; }

  void reserve(std::uint64_t bytes) {
    if (bytes <= capacity) return;
    const std::uint64_t grown = capacity * 2 > bytes ? capacity * 2 : bytes;
    std::unique_ptr<char[]> fresh(new (std::nothrow) char[static_cast<std::size_t>(grown + 2)]);
    if (fresh == nullptr) throw PieceBufferFailure{};
    if (size > 0) std::memcpy(fresh.get() + 1, data(), static_cast<std::size_t>(size));
    block = std::move(fresh);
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
    block.reset();
    capacity = 0;
    size = 0;
  }
};

std::uint64_t lineFeedFrom(const char* text, std::uint64_t count, std::uint64_t from) {
  if (from >= count) return count;
  const void* found = std::memchr(text + from, '\n', static_cast<std::size_t>(count - from));
  return found == nullptr ? count
                          : static_cast<std::uint64_t>(static_cast<const char*>(found) - text);
}

// The bytes up to and with the last line feed; 0 when there is none.
std::uint64_t wholeLines(const char* text, std::uint64_t count) {
  if (count == 0) return 0;
  const void* found = memrchr(text, '\n', static_cast<std::size_t>(count));
  return found == nullptr
             ? 0
             : static_cast<std::uint64_t>(static_cast<const char*>(found) - text) + 1;
}


struct FilterStep {
  TextFilter kind = TextFilter::tabs;
  std::string_view key;
  std::string_view endKey;  // of a block
  bool keyHoldsLineFeed = false;
  HeldBytes held;                 // what the step keeps back for the next piece
  bool blockOpen = false;         // a begin key was found, its end key not yet
  bool firstLineDone = false;     // the text's first line, which always stays, has passed
  bool previousLineFeed = false;  // the last byte the step got was a line feed
  bool previousBlank = false;     // ... a blank
};

// The key-line step can decide on the whole lines of the piece, except where
// a key with a line feed in it might match across the end of the piece: such
// a line, and those behind it, wait.
std::uint64_t decidedKeyLines(const FilterStep& step, const char* text, std::uint64_t count) {
  std::uint64_t decided = wholeLines(text, count);
  if (!step.keyHoldsLineFeed) return decided;
  const std::uint64_t keySize = step.key.size();
  for (bool moved = true; moved && decided > 0;) {
    moved = false;
    // The lines from the back, as long as a comparison could reach behind `decided`.
    for (std::uint64_t end = decided; end > 0 && end - 1 + keySize > decided;) {
      const std::uint64_t start = end >= 2 ? wholeLines(text, end - 1) : 0;
      if (start == 0 && !step.firstLineDone) break;  // the first line is never tested
      std::uint64_t visible = start;
      while (visible < end && static_cast<unsigned char>(text[visible]) <= 0x20 &&
             text[visible] != '\n') {
        ++visible;
      }
      if (visible + keySize > decided &&
          std::memcmp(text + visible, step.key.data(), static_cast<std::size_t>(decided - visible)) == 0) {
        decided = start;
        moved = true;
        break;
      }
      end = start;
    }
  }
  return decided;
}

// Runs one filter over a piece; `last` tells that no more text follows.
PieceStep filterPiece(FilterStep& step, char* text, std::uint64_t count, bool last) {
  switch (step.kind) {
    case TextFilter::blocks:
      return dropBlocksInPiece(text, count, step.key, step.endKey, step.blockOpen, last);
    case TextFilter::keyLines: {
      const std::uint64_t used = last ? count : decidedKeyLines(step, text, count);
      if (used == 0 && !last) return PieceStep{};
      const char behind = text[used];
      std::uint64_t kept = 0;
      if (step.firstLineDone) {
        // A line feed in front stands for the first line, so that every line
        // of the piece is tested.
        const char front = text[-1];
        text[-1] = '\n';
        kept = dropKeyLines(text - 1, used + 1, step.key) - 1;
        text[-1] = front;
      } else {
        kept = dropKeyLines(text, used, step.key);
        step.firstLineDone = true;
      }
      text[used] = behind;
      return PieceStep{kept, used};
    }
    case TextFilter::lineTails: {
      const std::uint64_t used = last ? count : wholeLines(text, count);
      if (used == 0) return PieceStep{};
      const char behind = text[used];
      const std::uint64_t kept = cutAtKey(text, used, step.key);
      text[used] = behind;
      return PieceStep{kept, used};
    }
    case TextFilter::emptyLines:
    case TextFilter::blanks: {
      if (count == 0) return PieceStep{};
      const bool lines = step.kind == TextFilter::emptyLines;
      bool& previous = lines ? step.previousLineFeed : step.previousBlank;
      const char mark = lines ? '\n' : ' ';
      const bool runGoesOn = previous;
      previous = text[count - 1] == mark;
      auto squeeze = [&](char* from, std::uint64_t bytes) {
        return lines ? dropEmptyLines(from, bytes) : squeezeBlanks(from, bytes);
      };
      if (!runGoesOn) return PieceStep{squeeze(text, count), count};
      // The run that the last piece ended in goes on: the byte in front
      // stands for it.
      const char front = text[-1];
      text[-1] = mark;
      const std::uint64_t kept = squeeze(text - 1, count + 1) - 1;
      text[-1] = front;
      return PieceStep{kept, count};
    }
    case TextFilter::tabs:
      return PieceStep{tabsToBlanks(text, count), count};
  }
  return PieceStep{count, count};
}

// The empty-line rule is the line-start rule with a line feed for its text:
// the first line feed behind a line feed ends the header right behind it.
enum class HeaderRule { text, lineStart };

struct HeaderStep {
  HeaderRule rules[3] = {};
  std::string_view texts[3];
  int ruleCount = 0;
  const FileRequest* file = nullptr;  // the header file, nullptr = none

  // The search, resumed with every piece.
  int rule = 0;
  bool running = false;      // the rule found room to run
  bool lineEnd = false;      // the rule found its mark; the end of its line is looked for
  std::uint64_t h = 0;       // the header found so far
  std::uint64_t resume = 0;  // where the search goes on
  bool known = false;
  std::uint64_t offset = 0;
  HeldBytes held;  // the text from its first byte while the header is not known
  // Beyond `holdLimit` held bytes, the text goes on into a spill file, and
  // the search reads it back a window at a time.
  std::uint64_t holdLimit = 0;
  bool spilling = false;
  SpillFile spill;
  std::uint64_t spilled = 0;
  HeldBytes window;
};

enum class Search { more, none, found };

// Part of the text: its bytes from the position `base` to `end`.
struct Window {
  const char* bytes = nullptr;
  std::uint64_t base = 0;
  std::uint64_t end = 0;
  char at(std::uint64_t p) const { return bytes[p - base]; }
  const char* from(std::uint64_t p) const { return bytes + (p - base); }
  std::uint64_t lineFeedFrom(std::uint64_t p) const {
    if (p >= end) return end;
    const void* found = std::memchr(from(p), '\n', static_cast<std::size_t>(end - p));
    return found == nullptr
               ? end
               : base + static_cast<std::uint64_t>(static_cast<const char*>(found) - bytes);
  }
};

// The end of the line that holds `at`, as far as the text goes.
Search lineEndFrom(HeaderStep& step, const Window& w, bool last, std::uint64_t& end) {
  const std::uint64_t count = w.end;
  const std::uint64_t lineFeed = w.lineFeedFrom(step.resume);
  if (lineFeed < count) {
    end = lineFeed + 1;
    return Search::found;
  }
  if (!last) {
    step.resume = count;
    return Search::more;
  }
  end = count;
  return Search::found;
}

// Goes on with the current rule over the text so far, exactly as the rule
// over the whole text searches, and tells when it needs more of the text.
Search searchRule(HeaderStep& step, const Window& w, bool last, std::uint64_t& end) {
  const std::uint64_t count = w.end;
  const std::string_view t = step.texts[step.rule];
  if (step.lineEnd) return lineEndFrom(step, w, last, end);
  switch (step.rules[step.rule]) {
    case HeaderRule::text: {
      if (count - step.h < t.size()) return last ? Search::none : Search::more;
      std::uint64_t at = step.h;
      if (!t.empty()) {
        const void* found =
            count - step.resume < t.size()
                ? nullptr
                : memmem(w.from(step.resume), static_cast<std::size_t>(count - step.resume),
                         t.data(), t.size());
        if (found == nullptr) {
          if (last) return Search::none;
          if (count - t.size() + 1 > step.resume) step.resume = count - t.size() + 1;
          return Search::more;
        }
        at = w.base + static_cast<std::uint64_t>(static_cast<const char*>(found) - w.bytes);
      }
      step.lineEnd = true;
      step.resume = at + t.size();
      return lineEndFrom(step, w, last, end);
    }
    case HeaderRule::lineStart:
      for (;;) {
        const std::uint64_t p = w.lineFeedFrom(step.resume);
        if (p == count) {
          if (!last) {
            step.resume = count;
            return Search::more;
          }
          return Search::none;
        }
        if (p + 1 + t.size() > count) {
          if (!last) {
            step.resume = p;
            return Search::more;
          }
        } else if (std::memcmp(w.from(p + 1), t.data(), t.size()) == 0) {
          step.lineEnd = true;
          step.resume = p + t.size();
          return lineEndFrom(step, w, last, end);
        }
        step.resume = p + 1;
      }
  }
  return Search::none;
}

// Where the text is needed from for the search to go on.
std::uint64_t neededFrom(const HeaderStep& step) { return step.running ? step.resume : step.h; }

// Runs the header rules over the window as far as it goes; true when the
// header is known. The window must begin at or before neededFrom(); a rule
// that starts before it waits for a window from there.
bool resolveHeader(HeaderStep& step, const Window& w, bool last) {
  const std::uint64_t count = w.end;
  while (step.rule < step.ruleCount) {
    if (!step.running) {
      // A rule runs only while at least two bytes follow the header so far.
      if (step.h + 1 >= count) {
        if (!last) return false;
        ++step.rule;
        continue;
      }
      step.running = true;
      step.lineEnd = false;
      step.resume = step.h;
    }
    if (step.resume < w.base) return false;
    std::uint64_t end = 0;
    const Search search = searchRule(step, w, last, end);
    if (search == Search::more) return false;
    step.h = search == Search::found ? end : 0;
    step.running = false;
    ++step.rule;
  }
  step.known = true;
  step.offset = step.h;
  return true;
}

struct CutStep {
  Grouping grouping;
  bool plain = true;
  HeldBytes held;  // the body from the start of the record being cut
  std::uint64_t retryFrom = 0;  // the held bytes from which its end is looked for again
  std::uint64_t fed = 0;       // body bytes handed to the cut so far
  std::uint64_t heldAt = 0;    // where in the body the held bytes begin
  // Where in the body the last empty line lies that a paragraph search used
  // up (its zero byte); every empty line before it is used up too.
  std::uint64_t paragraphEnd = 0;
  std::uint64_t records = 0;
  bool done = false;
  bool zeroByteSeen = false;
  HeldBytes first;  // the first record, or the body when it makes none
  RecordSink sink;
};

struct Stream {
  Stream(Report& into, const Settings& given) : report(into), settings(given) {}
  Report& report;
  const Settings& settings;
  std::uint64_t pieceBytes = 0;
  FilterStep filters[6];
  int filterCount = 0;
  HeaderStep header;
  CutStep cut;
  HeldBytes headerBytes;
};

// The bytes of the record being cut that the grouping steps overwrote, to be
// given back when the record's end is not in the text yet.
struct Overwritten {
  std::uint64_t at[2] = {};
  char byte[2] = {};
  int count = 0;
  void zero(char* text, std::uint64_t position) {
    at[count] = position;
    byte[count] = text[position];
    ++count;
    text[position] = '\0';
  }
  void giveBack(char* text) {
    while (count > 0) {
      --count;
      text[at[count]] = byte[count];
    }
  }
};

enum class RecordEnd { more, rest, at };

// Where the record that starts at `start` ends, as the cut over the whole text
// finds it; `more` when that depends on bytes not in the text yet.
// `base` is where `text` begins in the body; `paragraphAt` gets where the
// empty line lies that the paragraph step used up, if it used one.
RecordEnd findRecordEnd(const CutStep& cut, char* text, std::uint64_t count, std::uint64_t start,
                        std::uint64_t base, bool last, std::uint64_t& end,
                        std::uint64_t& paragraphAt) {
  const Grouping& g = cut.grouping;
  std::uint64_t e = lineFeedFrom(text, count, start);
  bool found = e < count;
  if (!found && !last) return RecordEnd::more;
  Overwritten overwritten;
  const auto more = [&] {
    overwritten.giveBack(text);
    return RecordEnd::more;
  };
  if (found && !cut.plain) {
    if (g.paragraphs) {
      // With "/M#:" a record may end before the empty line that the search
      // of an earlier record used up: the search goes on behind it.
      if (e + base < cut.paragraphEnd) {
        e = lineFeedFrom(text, count, cut.paragraphEnd - base + 1);
        if (e >= count) {
          if (!last) return more();
          found = false;
        }
      }
      while (found) {
        if (e + 1 < count) {
          if (text[e + 1] == '\n') {
            e += 1;
            overwritten.zero(text, e);
            paragraphAt = base + e;
            break;
          }
        } else if (!last) {
          return more();
        }
        e = lineFeedFrom(text, count, e + 1);
        if (e >= count) {
          if (!last) return more();
          found = false;
          break;
        }
      }
    }
    if (found && g.doubleSpaced) {
      e += 1;
      if (e >= count && !last) return more();
      overwritten.zero(text, e);
    }
    if (g.lineCount >= 2) {
      std::uint64_t from = cut.records == 0 ? 1 : start;
      found = false;
      for (std::uint64_t k = 0; k < g.lineCount; ++k) {
        const std::uint64_t lineFeed = lineFeedFrom(text, count, from);
        if (lineFeed >= count) {
          if (!last) return more();
          found = false;
          break;
        }
        e = lineFeed;
        found = true;
        if (lineFeed + 1 >= count) {
          if (!last && k + 1 < g.lineCount) return more();
          break;
        }
        from = lineFeed + 1;
      }
    }
  }
  if (!found) {
    if (!last) return more();
    return RecordEnd::rest;
  }
  end = e;
  return RecordEnd::at;
}

void takeRecord(CutStep& cut, const char* text, std::uint64_t length) {
  ++cut.records;
  if (cut.records == 1) cut.first.append(text, length);
  cut.sink.take(cut.sink.context, static_cast<std::uint32_t>(cut.records), text, length);
}

// Cuts the records of the body text as far as they end in it; returns where
// the record begins that is not whole yet.
std::uint64_t cutRecords(CutStep& cut, char* text, std::uint64_t count, std::uint64_t base,
                         bool last) {
  if (cut.records == 0 && count < 2) {
    // A body of fewer than two bytes makes no record.
    if (last) {
      cut.first.append(text, count);
      cut.done = true;
    }
    return 0;
  }
  std::uint64_t start = 0;
  for (;;) {
    if (start >= count) {
      if (last) cut.done = true;
      return count;
    }
    std::uint64_t end = 0;
    std::uint64_t paragraphAt = 0;
    const RecordEnd found = findRecordEnd(cut, text, count, start, base, last, end, paragraphAt);
    if (found == RecordEnd::more) return start;
    if (paragraphAt != 0) cut.paragraphEnd = paragraphAt;
    if (found == RecordEnd::rest) {
      text[count] = '\0';
      takeRecord(cut, text + start, count - start);
      cut.done = true;
      return count;
    }
    text[end] = '\0';
    takeRecord(cut, text + start, end - start);
    start = end + 1;
    if (start >= count) {
      if (last) cut.done = true;
      return start > count ? count : start;
    }
  }
}

void feedBody(CutStep& cut, char* data, std::uint64_t count, bool last) {
  if (cut.done) return;
  if (!cut.zeroByteSeen && count > 0 && std::memchr(data, '\0', static_cast<std::size_t>(count)) != nullptr) {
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
  const std::uint64_t used = cutRecords(cut, text, length, base, last);
  if (cut.done) {
    cut.held.release();
    return;
  }
  if (own) {
    cut.held.dropFront(used);
    cut.heldAt += used;
  } else {
    cut.held.append(data + used, count - used);
    cut.heldAt = dataAt + used;
  }
  cut.retryFrom = 2 * cut.held.size;
}

void writeHeaderBytes(Stream& stream) {
  const HeaderStep& header = stream.header;
  if (header.file == nullptr) return;
  InputText skipped;
  skipped.bytes = stream.headerBytes.data();
  skipped.byteCount = header.offset;
  skipped.headerOffset = header.offset;
  writeHeaderFile(stream.report, skipped, *header.file);
}

void headerFound(Stream& stream, const char* text) {
  stream.headerBytes.reserve(1);
  stream.headerBytes.append(text, stream.header.offset);
  writeHeaderBytes(stream);
}

// A spill file that cannot be had, written or read back is memory that
// could not be had.
[[noreturn]] void reportSpillFailure(Stream& stream) {
  reportTextBufferFailure(stream.report, errno);
}

void readSpilled(Stream& stream, char* into, std::uint64_t count, std::uint64_t from) {
  if (count == 0) return;
  if (!readSpill(stream.header.spill, into, count, from)) reportSpillFailure(stream);
}

// Goes on with the header search over the spilled text; true when the
// header is known.
bool resolveSpilled(Stream& stream, bool last) {
  HeaderStep& header = stream.header;
  std::uint64_t windowBytes = stream.pieceBytes;
  for (;;) {
    const std::uint64_t from = neededFrom(header);
    if (from >= header.spilled && !last) return false;
    const std::uint64_t left = header.spilled - from;
    const std::uint64_t count = left < windowBytes ? left : windowBytes;
    header.window.reserve(count + 1);
    readSpilled(stream, header.window.data(), count, from);
    const std::uint64_t end = from + count;
    const int rule = header.rule;
    const bool running = header.running;
    const bool lineEnd = header.lineEnd;
    if (resolveHeader(header, Window{header.window.data(), from, end}, last && end == header.spilled)) {
      return true;
    }
    if (end == header.spilled && !last) return false;
    // A search that could not go on within the window needs a larger one.
    if (header.rule == rule && header.running == running && header.lineEnd == lineEnd &&
        neededFrom(header) == from) {
      windowBytes *= 2;
    }
  }
}

// Hands the spilled text on once the header is known: the header to its
// file, the rest to the cut.
void replaySpilled(Stream& stream, bool last) {
  HeaderStep& header = stream.header;
  stream.headerBytes.reserve(header.offset + 1);
  readSpilled(stream, stream.headerBytes.data(), header.offset, 0);
  stream.headerBytes.size = header.offset;
  writeHeaderBytes(stream);
  std::uint64_t at = header.offset;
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
  HeaderStep& header = stream.header;
  if (header.known) {
    feedBody(stream.cut, data, count, last);
    return;
  }
  if (header.spilling) {
    if (!appendSpill(header.spill, data, count)) reportSpillFailure(stream);
    header.spilled += count;
    if (resolveSpilled(stream, last)) replaySpilled(stream, last);
    return;
  }
  if (header.held.size == 0 && resolveHeader(header, Window{data, 0, count}, last)) {
    headerFound(stream, data);
    feedBody(stream.cut, data + header.offset, count - header.offset, last);
    return;
  }
  header.held.append(data, count);
  if (header.held.size > count &&
      resolveHeader(header, Window{header.held.data(), 0, header.held.size}, last)) {
    char* text = header.held.data();
    headerFound(stream, text);
    feedBody(stream.cut, text + header.offset, header.held.size - header.offset, last);
    header.held.release();
    return;
  }
  if (header.held.size <= header.holdLimit) return;
  // Too much text waits for its header: it goes on in a spill file.
  if (!createSpillFile(header.spill, spillDirectory()) ||
      !appendSpill(header.spill, header.held.data(), header.held.size)) {
    reportSpillFailure(stream);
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
  FilterStep& step = stream.filters[index];
  const bool own = step.held.size > 0;
  char* text = data;
  std::uint64_t length = count;
  if (own) {
    step.held.append(data, count);
    text = step.held.data();
    length = step.held.size;
  }
  const PieceStep done = filterPiece(step, text, length, last);
  if (!own) {
    // Kept back before the later steps may overwrite the byte behind their piece.
    step.held.append(text + done.used, length - done.used);
    if (done.kept > 0 || last) feedStep(stream, index + 1, text, done.kept, last);
    return;
  }
  const char behind = text[done.used];
  if (done.kept > 0 || last) feedStep(stream, index + 1, text, done.kept, last);
  text[done.used] = behind;
  step.held.dropFront(done.used);
}

void addFilters(Stream& stream, InputRole role) {
  for (const TextFilter filter : filterOrder(role)) {
    const FilterSetting setting = filterSetting(stream.settings.filters, filter);
    // A filter that leaves the text as it is (a key filter with an empty
    // key) takes no step.
    if (!setting.on) continue;
    if (filter == TextFilter::blocks && (setting.key.empty() || setting.endKey.empty())) continue;
    if ((filter == TextFilter::keyLines || filter == TextFilter::lineTails) && setting.key.empty()) {
      continue;
    }
    FilterStep& step = stream.filters[stream.filterCount++];
    step.kind = filter;
    step.key = setting.key;
    step.endKey = setting.endKey;
    step.keyHoldsLineFeed = setting.key.find('\n') != std::string_view::npos;
  }
}

void setHeaderRules(Stream& stream, InputRole role) {
  const HeaderRules& rules = stream.settings.header;
  HeaderStep& header = stream.header;
  auto add = [&](HeaderRule rule, std::string_view text) {
    header.rules[header.ruleCount] = rule;
    header.texts[header.ruleCount] = text;
    ++header.ruleCount;
  };
  if (rules.emptyLine) add(HeaderRule::lineStart, "\n");
  if (rules.text) add(HeaderRule::text, *rules.text);
  if (rules.lineStart) add(HeaderRule::lineStart, *rules.lineStart);
  const Settings& settings = stream.settings;
  const std::optional<FileRequest>& file =
      role == InputRole::fresh ? settings.newHeaderFile : settings.referenceHeaderFile;
  header.file = file ? &*file : nullptr;
}

// Reads the file in pieces, in text mode, with its first Ctrl-Z made a zero
// byte, and hands on its whole lines, the rest of it with the last piece.
void readPieces(Stream& stream, ReadingFile& file, const FileFacts& facts, InputRole role,
                const char* name, std::uint64_t pieceBytes) {
  Report& report = stream.report;
  HeldBytes text;
  std::uint64_t passed = 0;  // bytes handed on before text[0]
  bool carriageReturnHeld = false;
  bool ctrlZFound = false;
  std::uint64_t ctrlZAt = 0;
  std::uint64_t delivered = 0;
  for (;;) {
    text.reserve(text.size + 1 + pieceBytes);
    char* const at = text.data() + text.size;
    std::uint64_t raw = 0;
    if (carriageReturnHeld) at[raw++] = '\r';
    const std::int64_t got = readUpTo(file, at + raw, pieceBytes);
    if (got < 0) reportReadFailure(report, errno);
    const auto count = static_cast<std::uint64_t>(got);
    delivered += count;
    raw += count;
    const bool ended = count < pieceBytes;
    if (ended && delivered == 0 && !(facts.regular && facts.size > 0)) {
      reportEmptyInput(report, role, name);
    }
    // A carriage return at the end may stand before a line feed of the next piece.
    carriageReturnHeld = !ended && raw > 0 && at[raw - 1] == '\r';
    const std::uint64_t converted = dropCarriageReturns(at, raw - (carriageReturnHeld ? 1 : 0));
    if (!ctrlZFound && converted > 0) {
      char* ctrlZ = static_cast<char*>(std::memchr(at, 0x1A, static_cast<std::size_t>(converted)));
      if (ctrlZ != nullptr) {
        *ctrlZ = '\0';
        ctrlZFound = true;
        ctrlZAt = passed + text.size + static_cast<std::uint64_t>(ctrlZ - at);
      }
    }
    const std::uint64_t lines = wholeLines(at, converted);
    text.size += converted;
    if (ended) {
      // Only a Ctrl-Z that ends the text ends it one byte early.
      if (ctrlZFound && ctrlZAt + 1 == passed + text.size) --text.size;
      feedStep(stream, 0, text.data(), text.size, true);
      return;
    }
    if (lines == 0) continue;
    const std::uint64_t whole = static_cast<std::uint64_t>(at - text.data()) + lines;
    const char behind = text.data()[whole];
    feedStep(stream, 0, text.data(), whole, false);
    text.data()[whole] = behind;
    text.dropFront(whole);
    passed += whole;
  }
}

}  // namespace

StreamedInput streamInputRecords(Report& report, const Settings& settings, InputRole role,
                                 std::uint64_t pieceBytes, RecordSink sink) {
  const bool fresh = role == InputRole::fresh;
  if (!fresh) checkInputNames(report, settings.referenceName, settings.newName);
  const char* name = fresh ? settings.newName : settings.referenceName;

  const FileFacts facts = queryFile(name);
  if (!facts.found) reportOpenFailure(report, errno);
  ReadingFile file;
  if (!openForReading(file, name)) {
    const int error = errno;
    if (facts.regular && facts.size == 0) reportEmptyInput(report, role, name);
    reportOpenFailure(report, error);
  }

  auto stream = std::make_unique<Stream>(report, settings);
  if (pieceBytes == 0) pieceBytes = 1;
  stream->pieceBytes = pieceBytes;
  addFilters(*stream, role);
  setHeaderRules(*stream, role);
  // The text that waits for its header stays in memory up to a few pieces.
  stream->header.holdLimit = 4 * pieceBytes;
  CutStep& cut = stream->cut;
  cut.grouping = settings.grouping;
  cut.plain = !cut.grouping.paragraphs && !cut.grouping.doubleSpaced && cut.grouping.lineCount == 0;
  cut.sink = sink;
  try {
    readPieces(*stream, file, facts, role, name, pieceBytes);
  } catch (const PieceBufferFailure&) {
    reportTextBufferFailure(report, ENOMEM);
  }

  StreamedInput streamed;
  InputText& text = streamed.text;
  const std::uint64_t headerOffset = stream->header.offset;
  const std::uint64_t size = headerOffset + cut.first.size;
  auto* bytes = static_cast<char*>(allocateBulk(static_cast<std::size_t>(size + 1)));
  if (bytes == nullptr) reportTextBufferFailure(report, errno);
  if (headerOffset > 0) std::memcpy(bytes, stream->headerBytes.data(), static_cast<std::size_t>(headerOffset));
  if (cut.first.size > 0) {
    std::memcpy(bytes + headerOffset, cut.first.data(), static_cast<std::size_t>(cut.first.size));
  }
  text.bytes = bytes;
  text.allocated = size + 1;
  text.byteCount = size;
  text.headerOffset = headerOffset;
  text.zeroBytesInside = cut.zeroByteSeen || groupingCutsInside(cut.grouping);
  streamed.records = cut.records;
  return streamed;
}
