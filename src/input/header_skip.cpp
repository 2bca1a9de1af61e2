#include "input/header_skip.hpp"

#include <string.h>

#include <cerrno>
#include <cstring>

#include "input/file_loading.hpp"
#include "input/line_feeds.hpp"
#include "platform/standard_output_file.hpp"
#include "platform/text_file.hpp"

namespace {

enum class Search { more, none, found };

const char* from(const TextWindow& w, std::uint64_t p) { return w.bytes + (p - w.base); }

// The first line feed at or after `p` (not before the window's start), or
// the end of the window.
std::uint64_t lineFeedIn(const TextWindow& w, std::uint64_t p) {
  return w.base + lineFeedFrom(w.bytes, w.end - w.base, p - w.base);
}

// The end of the line that holds `resume`, as far as the text goes: behind
// its line feed, or the end of the text when none follows.
Search lineEndFrom(HeaderSearch& search, const TextWindow& w, bool last, std::uint64_t& end) {
  const std::uint64_t count = w.end;
  const std::uint64_t lineFeed = lineFeedIn(w, search.resume);
  if (lineFeed < count) {
    end = lineFeed + 1;
    return Search::found;
  }
  if (!last) {
    search.resume = count;
    return Search::more;
  }
  end = count;
  return Search::found;
}

// Goes on with the current rule over the text so far and tells when it needs
// more of the text.
//   text rule: the first occurrence of the text at or after the header so
//     far ends the header with the line it stands in;
//   line-start rule: the first line behind a line feed at or after the
//     header so far that begins with the text ends the header with its line
//     (the end of the line is looked for from the text's last byte on).
Search searchRule(HeaderSearch& search, const TextWindow& w, bool last, std::uint64_t& end) {
  const std::uint64_t count = w.end;
  const std::string_view t = search.texts[search.rule];
  if (search.lineEnd) return lineEndFrom(search, w, last, end);
  switch (search.rules[search.rule]) {
    case HeaderSearch::Rule::text: {
      if (count - search.h < t.size()) return last ? Search::none : Search::more;
      std::uint64_t found = search.h;
      if (!t.empty()) {
        const void* match =
            count - search.resume < t.size()
                ? nullptr
                : memmem(from(w, search.resume), static_cast<std::size_t>(count - search.resume),
                         t.data(), t.size());
        if (match == nullptr) {
          if (last) return Search::none;
          if (count - t.size() + 1 > search.resume) search.resume = count - t.size() + 1;
          return Search::more;
        }
        found = w.base + static_cast<std::uint64_t>(static_cast<const char*>(match) - w.bytes);
      }
      search.lineEnd = true;
      search.resume = found + t.size();
      return lineEndFrom(search, w, last, end);
    }
    case HeaderSearch::Rule::lineStart:
      for (;;) {
        const std::uint64_t p = lineFeedIn(w, search.resume);
        if (p == count) {
          if (!last) {
            search.resume = count;
            return Search::more;
          }
          return Search::none;
        }
        if (p + 1 + t.size() > count) {
          if (!last) {
            search.resume = p;
            return Search::more;
          }
        } else if (std::memcmp(from(w, p + 1), t.data(), t.size()) == 0) {
          search.lineEnd = true;
          search.resume = p + t.size();
          return lineEndFrom(search, w, last, end);
        }
        search.resume = p + 1;
      }
  }
  return Search::none;
}

}  // namespace

HeaderSearch startHeaderSearch(const HeaderRules& rules) {
  HeaderSearch search;
  auto add = [&](HeaderSearch::Rule rule, std::string_view text) {
    search.rules[search.ruleCount] = rule;
    search.texts[search.ruleCount] = text;
    ++search.ruleCount;
  };
  if (rules.emptyLine) add(HeaderSearch::Rule::lineStart, "\n");
  if (rules.text) add(HeaderSearch::Rule::text, *rules.text);
  if (rules.lineStart) add(HeaderSearch::Rule::lineStart, *rules.lineStart);
  return search;
}

std::uint64_t headerNeededFrom(const HeaderSearch& search) {
  return search.searching ? search.resume : search.h;
}

bool searchHeader(HeaderSearch& search, const TextWindow& w, bool last) {
  const std::uint64_t count = w.end;
  while (search.rule < search.ruleCount) {
    if (!search.searching) {
      // A rule runs only while at least two bytes follow the header so far.
      if (search.h + 1 >= count) {
        if (!last) return false;
        ++search.rule;
        continue;
      }
      search.searching = true;
      search.lineEnd = false;
      search.resume = search.h;
    }
    if (search.resume < w.base) return false;
    std::uint64_t end = 0;
    const Search found = searchRule(search, w, last, end);
    if (found == Search::more) return false;
    search.h = found == Search::found ? end : 0;
    search.searching = false;
    ++search.rule;
  }
  search.known = true;
  search.offset = search.h;
  return true;
}

std::uint64_t headerEnd(const char* text, std::uint64_t count, const HeaderRules& rules) {
  HeaderSearch search = startHeaderSearch(rules);
  searchHeader(search, TextWindow{text, 0, count}, true);
  return search.offset;
}

void skipHeader(const HeaderRules& rules, InputText& text) {
  text.headerOffset = headerEnd(text.bytes, text.byteCount, rules);
}

Failure writeHeaderFile(Console& console, const InputText& text, const FileRequest& request) {
  TextFile file;
  if (!createResultText(console, file, request.name, mayReplace(request))) {
    return Failure(FailureKind::headerFile, errno);
  }
  writeText(file, text.bytes, static_cast<std::size_t>(text.headerOffset));
  if (!closeTextFile(file)) return Failure(FailureKind::headerFile, errno);
  return {};
}
