/*
 * Turns a line number into console output for one run. The path is settled first, then the content
 * is loaded in one of two ways, stripped of carriage returns and scanned from the top until the
 * last wanted line. Failures split in two: a catalogue that cannot be opened prints errno and lets
 * the caller go on, while an empty one or a lack of memory leaves through endRun.
 */
#include "run/message_catalogue.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "run/run_state.hpp"
#include "platform/console.hpp"
#include "platform/file_system.hpp"
#include "platform/memory.hpp"
#include "platform/memory_budget.hpp"
#include "platform/text_file.hpp"

void printErrorNumber(RunState& run) { consolePrintf(run.console, kTextErrorNumber, errno); }

void printGerman(RunState& run, std::string_view utf8Text) {
  consoleWrite(run.console, consoleText(utf8Text, run.language.utf8));
}

namespace {

[[noreturn]] void reportCatalogueBuffer(RunState& run) {
  consoleWrite(run.console, kTextNoMemory);
  waitForKey(run.console);
  endRun(run, kStatusNoMemory);
}

void printLines(RunState& run, unsigned n, unsigned k) {
  const char* name = run.language.language == Language::german ? "message" : "messageEN";
  std::string path = fullPath(name);
  FileFacts facts = queryFile(path.c_str());
  // ENOENT alone leads to the installed copy; any other query error keeps the working-directory
  // path.
  if (!facts.found && errno == ENOENT) {
    // Not in the working directory: the catalogue installed with the program.
    std::string installed = std::string(TARVEX_DATA_DIR "/") + name;
    const FileFacts installedFacts = queryFile(installed.c_str());
    if (installedFacts.found) {
      path = std::move(installed);
      facts = installedFacts;
    }
  }
  if (!canReadFile(path.c_str())) printErrorNumber(run);

  ReadingFile file;
  if (!openForReading(file, path.c_str())) {
    printErrorNumber(run);
    return;
  }
  char* text = nullptr;
  std::uint64_t size = 0;
  // A regular file tells its size beforehand; a pipe or device does not, so it is read to its end
  // within the memory budget.
  if (facts.regular) {
    if (facts.size == 0) {
      consolePrintf(run.console, kTextEmptyFile, path.c_str());
      waitForKey(run.console);
      endRun(run, kStatusFailure);
    }
    text = static_cast<char*>(allocateBulk(facts.size + 1));
    if (text == nullptr) reportCatalogueBuffer(run);
    const std::int64_t got = readUpTo(file, text, facts.size);
    size = got < 0 ? 0 : static_cast<std::uint64_t>(got);
  } else {
    const StreamContents contents = readStreamToEnd(file, 0, memoryBudget());
    if (!contents.ok) reportCatalogueBuffer(run);
    if (contents.size == 0) {
      consolePrintf(run.console, kTextEmptyFile, path.c_str());
      waitForKey(run.console);
      endRun(run, kStatusFailure);
    }
    text = contents.bytes;
    size = contents.size;
  }
  // Has to come before the line scan, or a file with "\r\n" line ends would send a carriage return
  // to the console with each line.
  size = dropCarriageReturns(text, size);

  if (n == 0) return;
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
      consoleWrite(run.console, std::string_view(at, static_cast<std::size_t>(stop - at)));
      consoleWrite(run.console, "\n");
    }
    if (lineFeed == nullptr) break;
    at = lineFeed + 1;
    ++line;
  }
}

}  // namespace

void printMessage(RunState& run, unsigned n, unsigned k) {
  // Whatever memory the catalogue cannot get (its path, its text) ends the
  // run like its buffer.
  try {
    // The RunEnd thrown by endRun passes the handler below, which takes std::bad_alloc alone, so
    // the status chosen inside is kept.
    printLines(run, n, k);
  } catch (const std::bad_alloc&) {
    reportCatalogueBuffer(run);
  }
}
