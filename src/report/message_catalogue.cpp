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
#include "platform/small_file.hpp"
#include "report/report.hpp"

void printErrorNumber(Report& report) { consolePrintf(report.console, kTextErrorNumber, errno); }

void printGerman(Report& report, std::string_view utf8Text) {
  consoleWrite(report.console, consoleText(utf8Text, report.language.utf8));
}

namespace {

Failure printLines(Report& report, unsigned n, unsigned k) {
  const char* name = report.language.language == Language::german ? "message" : "messageEN";
  std::string path = fullPath(name);
  if (!queryFile(path.c_str()).found && errno == ENOENT) {
    // Not in the working directory: the catalogue installed with the program.
    std::string installed = std::string(TARVEX_DATA_DIR "/") + name;
    if (queryFile(installed.c_str()).found) path = std::move(installed);
  }
  if (!canReadFile(path.c_str())) printErrorNumber(report);

  // The catalogue is read anew for every message and given back after it.
  // One that does not open or cannot be read (a directory, a file of /proc
  // that refuses reads) is reported by its error number alone. It is empty
  // only once a read found nothing in it.
  Bulk held;
  SmallFileLimits limits;
  limits.limit = report.memoryBudget;
  const SmallFileOutcome outcome = readSmallFile(path.c_str(), held, limits);
  switch (outcome.what) {
    case SmallFileRead::openFailed:
    case SmallFileRead::readFailed:
      consolePrintf(report.console, kTextErrorNumber, outcome.error);
      return {};
    case SmallFileRead::noBuffer: return Failure(FailureKind::catalogueBuffer);
    case SmallFileRead::read: break;
  }
  if (outcome.size == 0) return Failure(FailureKind::emptyCatalogue, 0, std::move(path));
  char* const text = outcome.text;
  const std::uint64_t size = dropCarriageReturns(text, outcome.size);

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
