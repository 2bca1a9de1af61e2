#include "input/text_filters.hpp"

#include <string.h>

#include <cstring>

#include "input/file_loading.hpp"

namespace {

// First occurrence of `key` wholly inside [from, end), or nullptr.
char* findKey(char* from, char* end, std::string_view key) {
  if (from >= end || static_cast<std::size_t>(end - from) < key.size()) return nullptr;
  return static_cast<char*>(memmem(from, static_cast<std::size_t>(end - from), key.data(), key.size()));
}

char* findLineFeed(char* from, char* end) {
  if (from >= end) return nullptr;
  return static_cast<char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
}

// Moves [from, to) down to `write` and returns the new write position.
char* keep(char* write, const char* from, const char* to) {
  const std::size_t stretch = static_cast<std::size_t>(to - from);
  if (write != from) std::memmove(write, from, stretch);
  return write + stretch;
}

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
  return PieceStep{static_cast<std::uint64_t>(write - text), static_cast<std::uint64_t>(read - text)};
}

std::uint64_t dropBlocks(char* text, std::uint64_t count, std::string_view begin,
                         std::string_view end) {
  if (begin.empty() || end.empty()) return count;
  bool open = false;
  const PieceStep step = dropBlocksInPiece(text, count, begin, end, open, true);
  return finish(text, text + step.kept);
}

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
    const bool matches = static_cast<std::size_t>(stop - visible) >= key.size() &&
                         std::memcmp(visible, key.data(), key.size()) == 0;
    if (!matches) write = keep(write, line, lineEnd);
    line = lineEnd;
  }
  return finish(text, write);
}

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
  for (char* tab = text; (tab = static_cast<char*>(std::memchr(tab, '\t', static_cast<std::size_t>(stop - tab)))) != nullptr;) {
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
    char* run = static_cast<char*>(memmem(read, static_cast<std::size_t>(stop - read), "  ", 2));
    if (run == nullptr) {
      write = keep(write, read, stop);
      break;
    }
    write = keep(write, read, run + 1);  // keeps one blank
    read = run + 1;
    while (read < stop && *read == ' ') ++read;
  }
  return finish(text, write);
}

std::array<TextFilter, 6> filterOrder(InputRole role) {
  using enum TextFilter;
  if (role == InputRole::reference) return {blocks, keyLines, lineTails, emptyLines, tabs, blanks};
  return {emptyLines, tabs, blanks, blocks, keyLines, lineTails};
}

FilterSetting filterSetting(const TextFilterSettings& filters, TextFilter filter) {
  switch (filter) {
    case TextFilter::blocks:
      return {filters.blocks, filters.blockBegin, filters.blockEnd};
    case TextFilter::keyLines:
      return {filters.keyLines, filters.lineKey, {}};
    case TextFilter::lineTails:
      return {filters.lineTails, filters.tailKey, {}};
    case TextFilter::emptyLines:
      return {filters.emptyLines, {}, {}};
    case TextFilter::tabs:
      return {filters.tabs, {}, {}};
    case TextFilter::blanks:
      return {filters.blanks, {}, {}};
  }
  return {};
}

void applyTextFilters(const TextFilterSettings& filters, InputText& text, InputRole role) {
  for (const TextFilter filter : filterOrder(role)) {
    const FilterSetting setting = filterSetting(filters, filter);
    if (!setting.on) continue;
    char* const bytes = text.bytes;
    const std::uint64_t count = text.byteCount;
    switch (filter) {
      case TextFilter::blocks:
        text.byteCount = dropBlocks(bytes, count, setting.key, setting.endKey);
        break;
      case TextFilter::keyLines:
        text.byteCount = dropKeyLines(bytes, count, setting.key);
        break;
      case TextFilter::lineTails:
        text.byteCount = cutAtKey(bytes, count, setting.key);
        break;
      case TextFilter::emptyLines:
        text.byteCount = dropEmptyLines(bytes, count);
        break;
      case TextFilter::tabs:
        text.byteCount = tabsToBlanks(bytes, count);
        break;
      case TextFilter::blanks:
        text.byteCount = squeezeBlanks(bytes, count);
        break;
    }
  }
}
