#include "report/message_catalogue.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/console.hpp"
#include "platform/file_system.hpp"
#include "platform/memory.hpp"
#include "platform/reading_file.hpp"
#include "report/report.hpp"

void printErrorNumber(Report& report) { consolePrintf(report.console, kTextErrorNumber, errno); }

void printGerman(Report& report, std::string_view utf8Text) {
  consoleWrite(report.console, consoleText(utf8Text, report.language.utf8));
}

namespace {

Failure printLines(Report& report, unsigned n, unsigned k) {
  const char* name = report.language.language == Language::german ? "message" : "messageEN";
  std::string path = fullPath(name);
  FileFacts facts = queryFile(path.c_str());
  if (!facts.found && errno == ENOENT) {
    // Not in the working directory: the catalogue installed with the program.
    std::string installed = std::string(TARVEX_DATA_DIR "/") + name;
    const FileFacts installedFacts = queryFile(installed.c_str());
    if (installedFacts.found) {
      path = std::move(installed);
      facts = installedFacts;
    }
  }
  if (!canReadFile(path.c_str())) printErrorNumber(report);

  ReadingFile file;
  if (!openForReading(file, path.c_str())) {
    printErrorNumber(report);
    return {};
  }
  char* text = nullptr;
  std::uint64_t size = 0;
  // The catalogue is read anew for every message and given back after it.
  Bulk held;
  // A catalogue that opens but cannot be read (a directory, a file of /proc
  // that refuses reads) is reported like one that does not open. It is
  // empty only once a read found nothing in it.
  if (facts.regular && facts.size > 0) {
    if (!held.allocate(facts.size + 1)) return Failure(FailureKind::catalogueBuffer);
    text = held.as<char>();
    const std::int64_t got = readUpTo(file, text, facts.size);
    if (got < 0) {
      const int error = errno;
      consolePrintf(report.console, kTextErrorNumber, error);
      return {};
    }
    size = static_cast<std::uint64_t>(got);
  } else {
    const StreamContents contents = readStreamToEnd(file, 0, report.memoryBudget);
    if (contents.readError != 0) {
      consolePrintf(report.console, kTextErrorNumber, contents.readError);
      return {};
    }
    if (!contents.ok) return Failure(FailureKind::catalogueBuffer);
    held.block = contents.bytes;
    held.bytes = contents.capacity;
    text = contents.bytes;
    size = contents.size;
  }
  if (size == 0) return Failure(FailureKind::emptyCatalogue, 0, std::move(path));
  size = dropCarriageReturns(text, size);

  if (n == 0) return {};
  if (k == 0) k = 1;
  const unsigned last = n + k - 1;
  unsigned line = 1;
  const char* at = text;
  const char* const end = text + size;
  while (at < end && line <= last) {
    const char* lineFeed =
        static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    const char* stop = lineFeed == nullptr ? end : lineFeed;
    if (line >= n) {
      consoleWrite(report.console, std::string_view(at, static_cast<std::size_t>(stop - at)));
      consoleWrite(report.console, "\n");
    }
    if (lineFeed == nullptr) break;
    at = lineFeed + 1;
    ++line;
  }
  return {};
}

}  // namespace

Failure printMessage(Report& report, unsigned n, unsigned k) {
  // Whatever memory the catalogue cannot get (its path, its text) fails
  // like its buffer.
  try {
    return printLines(report, n, k);
  } catch (const std::bad_alloc&) {
    return Failure(FailureKind::catalogueBuffer);
  }
}
