#include "input/file_loading.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "run/message_catalogue.hpp"
#include "run/run_state.hpp"
#include "platform/file_system.hpp"
#include "platform/memory.hpp"
#include "platform/memory_budget.hpp"
#include "platform/text_file.hpp"
#include "platform/workers.hpp"

std::uint64_t cutAtCtrlZ(char* bytes, std::uint64_t count) {
  if (count == 0) return 0;
  char* ctrlZ = static_cast<char*>(std::memchr(bytes, 0x1A, count));
  if (ctrlZ == nullptr) return count;
  *ctrlZ = '\0';
  // Only a Ctrl-Z that ends the text ends it one byte early; one elsewhere
  // leaves the bytes behind it in the count.
  return ctrlZ == bytes + count - 1 ? count - 1 : count;
}

void reportOpenFailure(RunState& run, int error) {
  printMessage(run, kMessageCannotOpen);
  consolePrintf(run.console, kTextErrorNumber, error);
  endRun(run, kStatusOpenFailed);
}

void reportEmptyInput(RunState& run, InputRole role, const char* name) {
  const bool fresh = role == InputRole::fresh;
  if (run.language.language == Language::german) {
    printMessage(run, kMessageEmptyFile);
    consolePrintf(run.console, " Die Datei %s ist leer\n", name);
  } else if (fresh) {
    consolePrintf(run.console, "File %s is empty\n", name);
  } else {
    consolePrintf(run.console, "file %s is empty \n", name);
  }
  if (fresh) waitForKey(run.console);
  endRun(run, kStatusFailure);
}

void reportTextBufferFailure(RunState& run, int error) {
  printMessage(run, kMessageNoMemory);
  consolePrintf(run.console, kTextErrorNumberPlain, error);
  waitForKey(run.console);
  endRun(run, kStatusFailure);
}

void checkInputNames(RunState& run, InputRole role) {
  if (role == InputRole::reference &&
      (!argumentPresent(run.arguments, 1) || !argumentPresent(run.arguments, 2))) {
    printMessage(run, kMessageBadArguments);
    endRun(run, kStatusBadArguments);
  }
}

namespace {

[[noreturn]] void reportEmptyInsert(RunState& run, const std::string& path) {
  printMessage(run, kMessageEmptyFile);
  consolePrintf(run.console, kTextEmptyFile, path.c_str());
  waitForKey(run.console);
  endRun(run, kStatusFailure);
}

[[noreturn]] void reportInsertBufferFailure(RunState& run) {
  printMessage(run, kMessageNoMemory);
  consoleWrite(run.console, kTextNoMemory);
  waitForKey(run.console);
  endRun(run, kStatusNoMemory);
}

// A block of `bytes` for an input text, if it fits within `limit`.
char* allocateWithin(std::uint64_t bytes, std::uint64_t limit) {
  if (bytes > limit) {
    errno = ENOMEM;
    return nullptr;
  }
  return static_cast<char*>(allocateBulk(bytes));
}

}  // namespace

void loadInsertFile(RunState& run) {
  const std::int32_t index = run.options.insertArg;
  if (index == 0 || !argumentPresent(run.arguments, index)) return;
  const char* name = argumentText(run.arguments, index);
  // A missing or unreadable insert file is passed over without a word.
  if (!canReadFile(name)) return;
  std::string path;
  try {
    path = fullPath(name);
  } catch (const std::bad_alloc&) {
    reportInsertBufferFailure(run);
  }
  const FileFacts facts = queryFile(path.c_str());
  const std::uint64_t limit = memoryBudget();

  ReadingFile file;
  StreamContents contents;
  if (facts.regular && facts.size > 0) {
    contents.capacity = facts.size + 2;
    contents.bytes = allocateWithin(contents.capacity, limit);
    if (contents.bytes == nullptr) reportInsertBufferFailure(run);
    if (!openForReading(file, name)) {
      const int error = errno;
      releaseBulk(contents.bytes, contents.capacity);
      reportOpenFailure(run, error);
    }
    const std::int64_t got = readUpTo(file, contents.bytes + 1, facts.size);
    if (got < 0) {
      const int error = errno;
      releaseBulk(contents.bytes, contents.capacity);
      reportOpenFailure(run, error);
    }
    contents.size = static_cast<std::uint64_t>(got);
    // The file is read to its end, whatever its size said.
    if (contents.size == facts.size && readOnToEnd(file, contents, 1, limit) < 0) {
      if (errno == ENOMEM) reportInsertBufferFailure(run);
      reportOpenFailure(run, errno);
    }
  } else {
    // A stream, or a regular file whose size says nothing (the files of
    // /proc report 0): read to its end.
    if (!openForReading(file, name)) {
      if (facts.regular) reportEmptyInsert(run, path);
      reportOpenFailure(run, errno);
    }
    contents = readStreamToEnd(file, 1, limit);
    if (!contents.ok) reportInsertBufferFailure(run);
    if (contents.size == 0) reportEmptyInsert(run, path);
  }
  char* bytes = contents.bytes;
  std::uint64_t read = dropCarriageReturns(bytes + 1, contents.size);
  bytes[0] = '\n';
  bytes[read + 1] = '\0';
  run.insert.bytes = bytes;
  run.insert.length = cutAtCtrlZ(bytes, read + 1);
}

void loadInputFile(RunState& run, InputRole role) {
  checkInputNames(run, role);
  const bool fresh = role == InputRole::fresh;
  const char* name = argumentText(run.arguments, fresh ? 2 : 1);
  InputText& text = fresh ? run.newText : run.referenceText;
  LineTable& table = fresh ? run.newTable : run.referenceTable;

  const FileFacts facts = queryFile(name);
  if (!facts.found) reportOpenFailure(run, errno);
  // The two texts together stay within the memory the run may use.
  const std::uint64_t budget = memoryBudget();
  const std::uint64_t held = fresh ? run.referenceText.allocated : 0;
  const std::uint64_t limit = budget > held ? budget - held : 0;
  ReadingFile file;
  StreamContents contents;
  ByteFacts bytes;  // a stream's bytes are not scanned as they arrive
  if (facts.regular && facts.size > 0) {
    contents.capacity = facts.size + 1;
    contents.bytes = allocateWithin(contents.capacity, limit);
    if (contents.bytes == nullptr) reportTextBufferFailure(run, errno);
    if (!openForReading(file, name)) {
      const int error = errno;
      releaseBulk(contents.bytes, contents.capacity);
      reportOpenFailure(run, error);
    }
    const std::int64_t got = readAndScan(file, contents.bytes, facts.size, run.workers, bytes);
    if (got < 0) reportOpenFailure(run, errno);
    contents.size = static_cast<std::uint64_t>(got);
    // The file is read to its end, whatever its size said; the bytes that
    // came beyond it are not scanned.
    if (contents.size == facts.size) {
      const std::int64_t more = readOnToEnd(file, contents, 0, limit);
      if (more < 0) {
        if (errno == ENOMEM) reportTextBufferFailure(run, errno);
        reportOpenFailure(run, errno);
      }
      if (more > 0) bytes = ByteFacts{};
    }
  } else {
    // A pipe or device, or a regular file whose size says nothing (the files
    // of /proc report 0): read to its end; its size is what it delivered.
    if (!openForReading(file, name)) {
      if (facts.regular) reportEmptyInput(run, role, name);
      reportOpenFailure(run, errno);
    }
    contents = readStreamToEnd(file, 0, limit);
    if (!contents.ok) reportTextBufferFailure(run, errno);
    if (contents.size == 0) reportEmptyInput(run, role, name);
  }
  text.bytes = contents.bytes;
  text.allocated = contents.capacity;
  const std::uint64_t size = std::max(facts.size, contents.size);
  std::uint64_t read = contents.size;
  if (bytes.carriageReturn) read = dropCarriageReturns(text.bytes, read);
  text.bytes[read] = '\0';
  text.byteCount = read;
  // The filters put no zero byte inside the text; only the file's own and
  // the one that replaces a Ctrl-Z can be there.
  text.mayHoldZeroBytes = bytes.zeroByte || bytes.ctrlZ;
  text.readShortfall = size + 1 - read;
  if (!allocateLineTable(table, text.readShortfall)) {
    const int error = errno;
    printMessage(run, kMessageNoMemory);
    consolePrintf(run.console, kTextErrorNumber, error);
    endRun(run, kStatusFailure);
  }
  if (bytes.ctrlZ) text.byteCount = cutAtCtrlZ(text.bytes, text.byteCount);
}
