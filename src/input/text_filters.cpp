/*
 * Removes or rewrites parts of a text in place: marked blocks, lines that begin with a key, line
 * tails from a key on, repeated line feeds, tabs and repeated blanks. The settings and the file's
 * role are first turned into an ordered list of steps, and each step then runs over the whole text
 * or over one piece of it. A step packs what it keeps at the front of the buffer and reports the
 * bytes kept and the bytes used; bytes not used have to come again at the front of the next piece.
 * What must be remembered between pieces, such as an open block or a run of blanks, lives in the
 * step, so pieces have to come in text order. The byte behind the text must be writable, and for
 * some later pieces the byte in front too.
 */
#include "input/text_filters.hpp"

#include <string.h>

#include <cstring>

#include "input/file_loading.hpp"
#include "input/line_feeds.hpp"

namespace {

// First occurrence of `key` wholly inside [from, end), or nullptr.
char* findKey(char* from, char* end, std::string_view key) {
  if (from >= end || static_cast<std::size_t>(end - from) < key.size()) return nullptr;
  return static_cast<char*>(
      memmem(from, static_cast<std::size_t>(end - from), key.data(), key.size()));
}

char* findLineFeed(char* from, char* end) {
  if (from >= end) return nullptr;
  return static_cast<char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
}

// Moves [from, to) down to `write` and returns the new write position.
char* keep(char* write, const char* from, const char* to) {
  // `write` never lies behind `from`, but the two stretches can overlap, which memmove allows and
  // memcpy does not.
  const std::size_t stretch = static_cast<std::size_t>(to - from);
  if (write != from) std::memmove(write, from, stretch);
  return write + stretch;
}

// The zero byte goes behind the kept text; where nothing was dropped that is text[count], so the
// buffer needs room for one byte more than the text.
std::uint64_t finish(char* text, char* write) {
  *write = '\0';
  return static_cast<std::uint64_t>(write - text);
}

}  // namespace

PieceStep dropBlocksInPiece(char* text, std::uint64_t count, std::string_view begin,
                            std::string_view end, bool& open, bool last) {
  char* const stop = text + count;
  char* read = text;
  char* write = text;
  // Bytes at the end that may be the start of a key whose rest follows.
  const auto held = [&](std::string_view key) {
    const std::size_t partial = key.size() - 1;
    return last || static_cast<std::size_t>(stop - read) <= partial ? read : stop - partial;
  };
  for (;;) {
    if (!open) {
      char* block = findKey(read, stop, begin);
      if (block == nullptr) {
        char* const to = last ? stop : held(begin);
        write = keep(write, read, to);
        read = to;
        break;
      }
      write = keep(write, read, block);
      read = block + begin.size();
      open = true;
    } else {
      char* close = findKey(read, stop, end);
      if (close == nullptr) {
        // An unclosed block runs to the end; what may start its end key stays.
        read = last ? stop : held(end);
        break;
      }
      read = close + end.size();
      open = false;
    }
  }
  return PieceStep{static_cast<std::uint64_t>(write - text),
                   static_cast<std::uint64_t>(read - text)};
}

// Drops each line, with its line feed, whose first byte above 0x20 starts the key; the first line
// always stays. With the key "#", "h\n  #x\ny\n" becomes "h\ny\n".
std::uint64_t dropKeyLines(char* text, std::uint64_t count, std::string_view key) {
  if (key.empty() || count == 0) return count;
  char* const stop = text + count;
  char* lineFeed = findLineFeed(text, stop);
  if (lineFeed == nullptr) return count;  // only the first line, which stays
  char* write = lineFeed + 1;
  char* line = lineFeed + 1;
  while (line < stop) {
    char* next = findLineFeed(line, stop);
    char* lineEnd = next == nullptr ? stop : next + 1;  // with its line feed
    char* visible = line;
    while (visible < stop && static_cast<unsigned char>(*visible) <= 0x20 && *visible != '\n') {
      ++visible;
    }
    // The comparison is bounded by the end of the text, not of the line, so a key holding a line
    // feed can match across lines; even then only the line it starts in is dropped.
    const bool matches = static_cast<std::size_t>(stop - visible) >= key.size() &&
                         std::memcmp(visible, key.data(), key.size()) == 0;
    if (!matches) write = keep(write, line, lineEnd);
    line = lineEnd;
  }
  return finish(text, write);
}

// Cuts each line from the first occurrence of the key on but keeps its line feed, so the number of
// lines stays the same: with "//", "a//b\nc" becomes "a\nc".
std::uint64_t cutAtKey(char* text, std::uint64_t count, std::string_view key) {
  if (key.empty()) return count;
  char* const stop = text + count;
  char* line = text;
  char* write = text;
  while (line < stop) {
    char* next = findLineFeed(line, stop);
    char* lineEnd = next == nullptr ? stop : next;  // without its line feed
    char* found = findKey(line, lineEnd, key);
    write = keep(write, line, found == nullptr ? lineEnd : found);
    if (next == nullptr) break;
    *write++ = '\n';
    line = next + 1;
  }
  return finish(text, write);
}

// Keeps the first line feed of each run and skips the others, so "a\n\n\nb" becomes "a\nb". A run
// at the very start also leaves one line feed, which filterPiece relies on when it puts one in
// front of a piece.
std::uint64_t dropEmptyLines(char* text, std::uint64_t count) {
  char* const stop = text + count;
  char* read = text;
  char* write = text;
  while (read < stop) {
    char* lineFeed = findLineFeed(read, stop);
    if (lineFeed == nullptr) {
      write = keep(write, read, stop);
      break;
    }
    write = keep(write, read, lineFeed + 1);
    read = lineFeed + 1;
    while (read < stop && *read == '\n') ++read;
  }
  return finish(text, write);
}

std::uint64_t tabsToBlanks(char* text, std::uint64_t count) {
  char* const stop = text + count;
  for (char* tab = text;
       (tab = static_cast<char*>(std::memchr(tab, '\t', static_cast<std::size_t>(stop - tab)))) !=
       nullptr;) {
    *tab++ = ' ';
    if (tab >= stop) break;
  }
  text[count] = '\0';
  return count;
}

std::uint64_t squeezeBlanks(char* text, std::uint64_t count) {
  char* const stop = text + count;
  char* read = text;
  char* write = text;
  while (read < stop) {
    char* doubleBlank =
        static_cast<char*>(memmem(read, static_cast<std::size_t>(stop - read), "  ", 2));
    if (doubleBlank == nullptr) {
      write = keep(write, read, stop);
      break;
    }
    write = keep(write, read, doubleBlank + 1);  // keeps one blank
    read = doubleBlank + 1;
    while (read < stop && *read == ' ') ++read;
  }
  return finish(text, write);
}

// The order changes the result. With tails cut at "//" and empty lines dropped, "a\n//x\nb"
// becomes "a\nb" for the reference, but "a\n\nb" for the other role, where the line is emptied too
// late. Tabs come before blanks in both orders, so blanks made from tabs are squeezed as well.
std::array<TextFilter, 6> filterOrder(InputRole role) {
  using enum TextFilter;
  if (role == InputRole::reference) return {blocks, keyLines, lineTails, emptyLines, tabs, blanks};
  return {emptyLines, tabs, blanks, blocks, keyLines, lineTails};
}

FilterSteps filterSteps(const TextFilterSettings& filters, InputRole role) {
  FilterSteps steps;
  for (const TextFilter filter : filterOrder(role)) {
    std::string_view key;
    std::string_view endKey;
    switch (filter) {
      case TextFilter::blocks:
        if (!filters.blocks || filters.blockBegin.empty() || filters.blockEnd.empty()) continue;
        key = filters.blockBegin;
        endKey = filters.blockEnd;
        break;
      case TextFilter::keyLines:
        if (!filters.keyLines || filters.lineKey.empty()) continue;
        key = filters.lineKey;
        break;
      case TextFilter::lineTails:
        if (!filters.lineTails || filters.tailKey.empty()) continue;
        key = filters.tailKey;
        break;
      case TextFilter::emptyLines:
        if (!filters.emptyLines) continue;
        break;
      case TextFilter::tabs:
        if (!filters.tabs) continue;
        break;
      case TextFilter::blanks:
        if (!filters.blanks) continue;
        break;
    }
    FilterStep& step = steps.steps[static_cast<std::size_t>(steps.count++)];
    step.kind = filter;
    step.key = key;
    step.endKey = endKey;
    step.keyHoldsLineFeed = key.find('\n') != std::string_view::npos;
  }
  return steps;
}

namespace {

// The key-line step can decide on the whole lines of the piece, except where
// a key with a line feed in it might match across the end of the piece: such
// a line, and those behind it, wait.
std::uint64_t decidedKeyLines(const FilterStep& step, const char* text, std::uint64_t count) {
  std::uint64_t decided = wholeLines(text, count);
  if (!step.keyHoldsLineFeed) return decided;
  const std::uint64_t keySize = step.key.size();
  for (bool moved = true; moved && decided > 0;) {
    // Moving `decided` back can leave an earlier line's key reaching over the new end, so the
    // check repeats until nothing moves. With the key "ab\ncd", the text "x\nab\n" is decided only
    // up to byte 2, since "ab\n" may be the start of a match.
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
      // Only the bytes present are compared: a difference among them settles the line, while
      // agreement up to the end leaves it open.
      if (visible + keySize > decided &&
          std::memcmp(text + visible, step.key.data(),
                      static_cast<std::size_t>(decided - visible)) == 0) {
        decided = start;
        moved = true;
        break;
      }
      end = start;
    }
  }
  return decided;
}

}  // namespace

PieceStep filterPiece(FilterStep& step, char* text, std::uint64_t count, bool last) {
  switch (step.kind) {
    case TextFilter::blocks:
      return dropBlocksInPiece(text, count, step.key, step.endKey, step.blockOpen, last);
    case TextFilter::keyLines: {
      const std::uint64_t used = last ? count : decidedKeyLines(step, text, count);
      if (used == 0 && !last) return PieceStep{};
      // The filter ends its result with a zero byte, which falls on the first unused byte when
      // nothing is dropped, so that byte is saved and put back.
      const char behind = text[used];
      std::uint64_t kept = 0;
      if (step.firstLineDone) {
        // A line feed in front stands for the first line, so that every line
        // of the piece is tested.
        const char front = text[-1];
        text[-1] = '\n';
        // The line feed in front counts as one kept byte and is taken off again.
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
      // A line without its line feed waits, because its key may be split between pieces and a cut
      // must reach to the line's end.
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
      const bool marksGoOn = previous;
      // Noted before squeezing, which moves the bytes. With "a " followed by " b", the second
      // piece starts as a continued run and keeps only "b", giving "a b" in all.
      previous = text[count - 1] == mark;
      auto squeeze = [&](char* from, std::uint64_t bytes) {
        return lines ? dropEmptyLines(from, bytes) : squeezeBlanks(from, bytes);
      };
      const char behind = text[count];
      if (!marksGoOn) {
        const std::uint64_t kept = squeeze(text, count);
        text[count] = behind;
        return PieceStep{kept, count};
      }
      // The marks that the last piece ended in go on: the byte in front
      // stands for it.
      const char front = text[-1];
      text[-1] = mark;
      const std::uint64_t kept = squeeze(text - 1, count + 1) - 1;
      text[-1] = front;
      text[count] = behind;
      return PieceStep{kept, count};
    }
    case TextFilter::tabs: {
      const char behind = text[count];
      tabsToBlanks(text, count);
      text[count] = behind;
      return PieceStep{count, count};
    }
  }
  return PieceStep{count, count};
}

// Runs each step once over the whole text as its last piece, so no bytes are held back. The zero
// byte is set after each step because the block step writes none.
void applyTextFilters(const TextFilterSettings& filters, InputText& text, InputRole role) {
  FilterSteps steps = filterSteps(filters, role);
  for (int k = 0; k < steps.count; ++k) {
    const PieceStep done =
        filterPiece(steps.steps[static_cast<std::size_t>(k)], text.bytes, text.byteCount, true);
    text.byteCount = done.kept;
    text.bytes[text.byteCount] = '\0';
  }
}
