#include "input/header_skip.hpp"

#include <string.h>

#include <cerrno>
#include <cstring>

#include "input/file_loading.hpp"
#include "platform/text_file.hpp"
#include "report/message_catalogue.hpp"
#include "report/report.hpp"

namespace {

// Index of the first line feed at or after `from`, or `count`.
std::uint64_t lineFeedFrom(const char* text, std::uint64_t count, std::uint64_t from) {
  if (from >= count) return count;
  const void* found = std::memchr(text + from, '\n', count - from);
  return found == nullptr ? count : static_cast<std::uint64_t>(static_cast<const char*>(found) - text);
}

// The position behind the line feed that ends the line holding `at`, or
// `count` when no line feed follows.
std::uint64_t behindLine(const char* text, std::uint64_t count, std::uint64_t at) {
  const std::uint64_t lineFeed = lineFeedFrom(text, count, at);
  return lineFeed == count ? count : lineFeed + 1;
}

std::uint64_t emptyLineRule(const char* text, std::uint64_t count, std::uint64_t h) {
  for (std::uint64_t p = lineFeedFrom(text, count, h); p < count; p = lineFeedFrom(text, count, p + 1)) {
    if (p + 1 < count && text[p + 1] == '\n') return p + 2;
  }
  return 0;
}

std::uint64_t textRule(const char* text, std::uint64_t count, std::uint64_t h, std::string_view t) {
  if (count - h < t.size()) return 0;
  const void* found = t.empty() ? text + h : memmem(text + h, count - h, t.data(), t.size());
  if (found == nullptr) return 0;
  const std::uint64_t q = static_cast<std::uint64_t>(static_cast<const char*>(found) - text);
  return behindLine(text, count, q + t.size());
}

std::uint64_t lineStartRule(const char* text, std::uint64_t count, std::uint64_t h,
                            std::string_view t) {
  for (std::uint64_t p = lineFeedFrom(text, count, h); p < count; p = lineFeedFrom(text, count, p + 1)) {
    if (count - (p + 1) >= t.size() && std::memcmp(text + p + 1, t.data(), t.size()) == 0) {
      return behindLine(text, count, p + t.size());
    }
  }
  return 0;
}

// A rule runs only while at least two bytes follow the header found so far.
bool roomFor(std::uint64_t h, std::uint64_t count) { return h + 1 < count; }

}  // namespace

std::uint64_t headerEnd(const char* text, std::uint64_t count, const HeaderRules& rules) {
  std::uint64_t h = 0;
  if (rules.emptyLine && roomFor(h, count)) h = emptyLineRule(text, count, h);
  if (rules.text && roomFor(h, count)) h = textRule(text, count, h, *rules.text);
  if (rules.lineStart && roomFor(h, count)) h = lineStartRule(text, count, h, *rules.lineStart);
  return h;
}

void skipHeader(const HeaderRules& rules, InputText& text) {
  text.headerOffset = headerEnd(text.bytes, text.byteCount, rules);
}

void writeHeaderFile(Report& report, const InputText& text, const FileRequest& request) {
  TextFile file;
  if (!createTextFile(file, request.name, mayReplace(request))) {
    const int error = errno;
    printMessage(report, kMessageCannotOpen);
    consolePrintf(report.console, kTextErrorNumber, error);
    report.failureReported = true;
    return;
  }
  writeText(file, text.bytes, static_cast<std::size_t>(text.headerOffset));
  if (!closeTextFile(file)) {
    const int error = errno;
    printMessage(report, kMessageCannotOpen);
    consolePrintf(report.console, kTextErrorNumber, error);
    report.failureReported = true;
  }
}
