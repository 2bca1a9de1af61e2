#include "input/file_loading.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "run/message_catalogue.hpp"
#include "run/run_state.hpp"
#include "platform/file_system.hpp"
#include "platform/memory.hpp"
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

namespace {

[[noreturn]] void reportOpenFailure(RunState& run, int error) {
  printMessage(run, kMessageCannotOpen);
  consolePrintf(run.console, kTextErrorNumber, error);
  endRun(run, kStatusOpenFailed);
}

[[noreturn]] void reportEmptyInput(RunState& run, InputRole role, const char* name) {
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

[[noreturn]] void reportEmptyInsert(RunState& run, const std::string& path) {
  printMessage(run, kMessageEmptyFile);
  consolePrintf(run.console, kTextEmptyFile, path.c_str());
  waitForKey(run.console);
  endRun(run, kStatusFailure);
}

}  // namespace

void loadInsertFile(RunState& run) {
  const std::int32_t index = run.options.insertArg;
  if (index == 0 || !argumentPresent(run.arguments, index)) return;
  const char* name = argumentText(run.arguments, index);
  // A missing or unreadable insert file is passed over without a word.
  if (!canReadFile(name)) return;
  const std::string path = fullPath(name);
  const FileFacts facts = queryFile(path.c_str());

  ReadingFile file;
  char* bytes = nullptr;
  std::uint64_t read = 0;
  if (facts.regular) {
    if (facts.size == 0) reportEmptyInsert(run, path);
    bytes = static_cast<char*>(allocateBulk(facts.size + 2));
    if (bytes == nullptr) {
      printMessage(run, kMessageNoMemory);
      consoleWrite(run.console, kTextNoMemory);
      waitForKey(run.console);
      endRun(run, kStatusNoMemory);
    }
    if (!openForReading(file, name)) {
      const int error = errno;
      releaseBulk(bytes, facts.size + 2);
      reportOpenFailure(run, error);
    }
    const std::int64_t got = readUpTo(file, bytes + 1, facts.size);
    if (got < 0) {
      const int error = errno;
      releaseBulk(bytes, facts.size + 2);
      reportOpenFailure(run, error);
    }
    read = static_cast<std::uint64_t>(got);
  } else {
    if (!openForReading(file, name)) reportOpenFailure(run, errno);
    const StreamContents contents = readStreamToEnd(file, 1);
    if (!contents.ok) {
      printMessage(run, kMessageNoMemory);
      consoleWrite(run.console, kTextNoMemory);
      waitForKey(run.console);
      endRun(run, kStatusNoMemory);
    }
    if (contents.size == 0) reportEmptyInsert(run, path);
    bytes = contents.bytes;
    read = contents.size;
  }
  read = dropCarriageReturns(bytes + 1, read);
  bytes[0] = '\n';
  bytes[read + 1] = '\0';
  run.insert.bytes = bytes;
  run.insert.length = cutAtCtrlZ(bytes, read + 1);
}

void loadInputFile(RunState& run, InputRole role) {
  if (role == InputRole::reference &&
      (!argumentPresent(run.arguments, 1) || !argumentPresent(run.arguments, 2))) {
    printMessage(run, kMessageBadArguments);
    endRun(run, kStatusBadArguments);
  }
  const bool fresh = role == InputRole::fresh;
  const char* name = argumentText(run.arguments, fresh ? 2 : 1);
  InputText& text = fresh ? run.newText : run.referenceText;
  LineTable& table = fresh ? run.newTable : run.referenceTable;

  const FileFacts facts = queryFile(name);
  if (!facts.found) reportOpenFailure(run, errno);
  ReadingFile file;
  std::uint64_t size = 0;
  std::uint64_t read = 0;
  ByteFacts bytes;  // a stream's bytes are not scanned as they arrive
  if (facts.regular) {
    size = facts.size;
    if (size == 0) reportEmptyInput(run, role, name);
    text.allocated = size + 1;
    text.bytes = static_cast<char*>(allocateBulk(text.allocated));
    if (text.bytes == nullptr) {
      const int error = errno;
      printMessage(run, kMessageNoMemory);
      consolePrintf(run.console, kTextErrorNumberPlain, error);
      waitForKey(run.console);
      endRun(run, kStatusFailure);
    }
    if (!openForReading(file, name)) {
      const int error = errno;
      releaseBulk(text.bytes, text.allocated);
      text.bytes = nullptr;
      reportOpenFailure(run, error);
    }
    const std::int64_t got = readAndScan(file, text.bytes, size, run.workers, bytes);
    if (got < 0) reportOpenFailure(run, errno);
    read = static_cast<std::uint64_t>(got);
  } else {
    // A pipe or device: read to its end; its size is what it delivered.
    if (!openForReading(file, name)) reportOpenFailure(run, errno);
    const StreamContents contents = readStreamToEnd(file, 0);
    if (!contents.ok) {
      const int error = errno;
      printMessage(run, kMessageNoMemory);
      consolePrintf(run.console, kTextErrorNumberPlain, error);
      waitForKey(run.console);
      endRun(run, kStatusFailure);
    }
    if (contents.size == 0) reportEmptyInput(run, role, name);
    text.bytes = contents.bytes;
    text.allocated = contents.capacity;
    size = contents.size;
    read = contents.size;
  }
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
